#include "node/multitasker.h"

#include "host/pc.h"

void detectMultitasker() {}
void announceMultitasker() {}
void releaseTimeSlice() {
    Regs r{};
    int86(0x28, &r, &r);
}
MultitaskerKind multitaskerKind() { return kMultitaskerNone; }
void resetMultitasker() {}
