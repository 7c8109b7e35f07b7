#include "host/pc.h"

#include <cstring>

namespace {
// The emulated machine's state.
struct PcState {
    PcEnvironment env;  // the host's clock and idle wait
};
PcState pc = {{nullptr, nullptr}};
}  // namespace

uint32_t ticksForMillisecondOfDay(uint32_t ms) {
    // 18.2065 ticks a second: 1,573,040 ticks in 86,400,000 ms.
    uint64_t ticks = static_cast<uint64_t>(ms) * kTicksPerDay / 86400000u;
    return static_cast<uint32_t>(ticks % kTicksPerDay);
}

uint32_t biosTickCount() {
    if (pc.env.millisecond_of_day == nullptr) return 0;
    return ticksForMillisecondOfDay(pc.env.millisecond_of_day());
}

void pcSetEnvironment(const PcEnvironment& environment) { pc.env = environment; }

void int86(int number, const Regs* in, Regs* out) {
    Regs r = *in;
    switch (number) {
        case 0x28:
        case 0x2F:
        case 0x15:
        case 0x21:
            if (pc.env.idle_wait != nullptr) pc.env.idle_wait();
            break;
        default:
            break;
    }
    *out = r;
}

void intdos(const Regs* in, Regs* out) { int86(0x21, in, out); }
