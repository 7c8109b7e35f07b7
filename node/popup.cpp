#include "node/popup.h"

void showPopupBox(int16_t, int16_t, int32_t, const char*) {}
