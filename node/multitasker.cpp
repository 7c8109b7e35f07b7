#include "node/multitasker.h"

void detectMultitasker() {}
void announceMultitasker() {}
void releaseTimeSlice() {}
MultitaskerKind multitaskerKind() { return kMultitaskerNone; }
void resetMultitasker() {}
