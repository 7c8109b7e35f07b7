// The emulated PC: the software interrupts the door issues (DOS, multitasker
// probes and releases, the video BIOS) and the BIOS timer tick count, in
// place of the real machine the door was written for.
#pragma once

#include <cstdint>

// The 8086 registers as the DOS register calls take and give them back.
struct Regs {
    uint16_t ax, bx, cx, dx, si, di, cflag;
};
inline uint8_t regHigh(uint16_t r) { return static_cast<uint8_t>(r >> 8); }
inline uint8_t regLow(uint16_t r) { return static_cast<uint8_t>(r & 0xFF); }
inline uint16_t regPair(uint8_t high, uint8_t low) {
    return static_cast<uint16_t>((high << 8) | low);
}

// Issues software interrupt number with the registers in; the answer in out.
void int86(int number, const Regs* in, Regs* out);

// A DOS function call (interrupt 21h).
void intdos(const Regs* in, Regs* out);

// The BIOS timer tick count at 0040:006C: ticks since local midnight at
// 18.2 per second, 0 again at midnight.
uint32_t biosTickCount();

// Ticks in one day: the count wraps to 0 when it reaches this.
enum : uint32_t { kTicksPerDay = 1573040 };

// Ticks since midnight for a time of day in milliseconds.
uint32_t ticksForMillisecondOfDay(uint32_t ms);

// What a host tells the emulated PC about the world around it.
struct PcEnvironment {
    // Milliseconds since local midnight, from the host's clock.
    uint32_t (*millisecond_of_day)();
    // Called by every release interrupt: wait until caller input arrives or
    // the next timer tick passes, whichever comes first.
    void (*idle_wait)();
};

// Sets the environment; a host does this before it calls the door.
void pcSetEnvironment(const PcEnvironment& environment);
