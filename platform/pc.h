// The emulated PC: the software interrupts the door issues (DOS, multitasker
// probes and releases, the video BIOS) and the BIOS timer tick count, in
// place of the real machine the door was written for.
//
// What the machine answers:
//   10h       the video BIOS on a model of the node's local text screen
//             (80 x 25 cells of character and attribute, page 0 only):
//             AH = 01h set cursor shape, 02h set cursor position, 03h read
//             position and shape, 08h read the cell at the cursor, 09h write
//             CX cells from the cursor without moving it; AX = 1A00h the
//             display combination: BL = 08h (colour VGA) while a display is
//             attached, 00h (none) when no one can see the screen.
//   21h, 2Fh, 15h
//             the six multitasker probes, answered from PcMultitasker.
//   28h, 2Fh AX=1680h, 15h AX=1000h, 21h AX=EE01h
//             the time-slice releases: each one calls the host's idle_wait,
//             whatever multitasker the machine claims to be, so that no
//             release the door picks ever spins.
// Every other interrupt or function gives the registers back unchanged.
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

// ---- the timer ----

// The BIOS timer tick count at 0040:006C: ticks since local midnight at
// 18.2 per second, 0 again at midnight.
uint32_t biosTickCount();

// Ticks in one day: the count wraps to 0 when it reaches this.
enum : uint32_t { kTicksPerDay = 1573040 };

// Ticks since midnight for a time of day in milliseconds; a time of a day or
// more wraps around midnight.
uint32_t ticksForMillisecondOfDay(uint32_t ms);

// ---- the host's side ----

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

// ---- the multitasker the machine claims to run under ----

// The answers to the multitasker probes, one field per probe, each the
// register the probe looks at.
struct PcMultitasker {
    uint8_t dosMajor;     // AL of 21h AX=3001h (DOS version); 20 under OS/2
    uint8_t dosMinor;     // AH of the same call
    uint8_t windowsAl;    // AL of 2Fh AX=160Ah; 0 under Windows, else 0Ah (AX unchanged)
    uint8_t desqViewAl;   // AL of 21h AX=2B01h CX=4445h DX=5351h; FFh (a bad date) unless DESQview
    uint16_t topViewBx;   // BX of 15h AX=1022h BX=0; 0 unless TopView or a kin answers
    uint8_t doubleDosAl;  // AL of 21h AX=E400h; 1 or 2 under DoubleDOS, else 0
    uint8_t releaseAl;    // AL of 2Fh AX=1680h; 0 when the generic release is
                          // supported, 80h (AL unchanged) when not
};

// The answers of a machine under no specific multitasker that supports the
// generic release call: DOS 5.0, nothing but 1680h answering. It is what a
// Linux host is: the host's idle wait gives the processor away.
PcMultitasker pcDefaultMultitasker();

// Sets the probe answers; they stay until set again.
void pcSetMultitasker(const PcMultitasker& answers);

// ---- the local text screen ----

enum : int { kScreenColumns = 80, kScreenRows = 25 };

// One cell of the text screen, as in PC text mode.
struct ScreenCell {
    uint8_t character;
    uint8_t attribute;
};

// The cursor of page 0: position counted from 0 as the BIOS counts, and the
// shape as first and last scan line (bit 5 of start hides it).
struct ScreenCursor {
    uint8_t column, row;
    uint8_t start, end;
};

// The cell at column, row (from 0); a blank in attribute 07h off the screen.
ScreenCell pcScreenCell(int column, int row);

// Sets a cell from the host's side (no observer call); ignored off the screen.
void pcSetScreenCell(int column, int row, ScreenCell cell);

// Fills every cell with cell.
void pcFillScreen(ScreenCell cell);

// Reads or sets page 0's cursor from the host's side.
ScreenCursor pcScreenCursor();
void pcSetScreenCursor(const ScreenCursor& cursor);

// Called after every cell the video BIOS writes, so that a host can mirror
// the local screen (for a sysop watching in local mode); null for none.
typedef void (*ScreenCellObserver)(int column, int row, ScreenCell cell);
void pcSetScreenObserver(ScreenCellObserver observer);

// Called after every change of the cursor's shape through the video BIOS,
// for the same mirror; null for none.
typedef void (*ScreenCursorObserver)(ScreenCursor cursor);
void pcSetCursorObserver(ScreenCursorObserver observer);

// Whether a display shows the local screen (as on a PC, the start); a host
// whose local screen no one sees says so, and the BIOS reports no display.
void pcSetDisplayAttached(bool attached);

// ---- the interrupt log ----

enum : int { kPcLogSize = 64 };

// One interrupt the door issued: its number and AX.
struct PcInterrupt {
    uint8_t number;
    uint16_t ax;
};

// Interrupts issued since the log was last cleared.
uint32_t pcInterruptCount();

// The back-th most recent interrupt (0 the latest); {0, 0} when there is no
// such entry (never issued, or more than kPcLogSize back).
PcInterrupt pcRecentInterrupt(uint32_t back);

// Empties the log and sets the count to 0.
void pcClearInterruptLog();

// Puts the machine back as it starts: a blank screen in attribute 07h, the
// cursor at the top left with the shape 06h-07h, a display attached, the
// default multitasker, no observers, an empty log. The environment is kept.
void pcResetMachine();
