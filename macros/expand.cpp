#include "macros/expand.h"

char* expandMacroCodes(char* text) { return text; }
