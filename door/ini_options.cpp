#include "door/ini_options.h"

void readIniOptions() {}
