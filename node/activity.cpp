#include "node/activity.h"

void setNodeActivity(const char*) {}
