#include "platform/pc.h"

#include <cstring>

#include "platform/cold_storage.h"

namespace {

// The emulated machine's state.
struct PcState {
    PcEnvironment env;                        // the host's clock and idle wait
    PcMultitasker multitasker;                // what the probes answer
    ScreenCursor cursor;                      // page 0's cursor
    ScreenCellObserver observer;              // told of every cell the BIOS writes
    ScreenCursorObserver cursorObserver;      // told of every cursor shape set
    bool displayAttached;                     // a display shows the screen
    bool screenFilled;                        // screen holds the cells; before, every
                                              // cell is blank
    uint32_t logCount;                        // interrupts since the log was cleared
    PcInterrupt log[kPcLogSize];              // ring of the latest interrupts
};

constexpr ScreenCell kBlankCell = {0x20, 0x07};
constexpr ScreenCursor kStartCursor = {0, 0, 0x06, 0x07};
constexpr PcMultitasker kDefaultMultitasker = {5, 0, 0x0A, 0xFF, 0, 0, 0};

// Set while the program is built: the state is data in the program's file,
// and nothing runs at start-up to set it.
constexpr PcState startState() {
    PcState s = {};
    s.multitasker = kDefaultMultitasker;
    s.cursor = kStartCursor;
    s.displayAttached = true;
    return s;
}

PcState pc = startState();

// Page 0 of the text screen, apart from the rest: only a local display
// shows it, so its 4000 bytes are filled blank only when a cell is first
// written, and read as blank until then.
ScreenCell screen[kScreenRows][kScreenColumns] TAVI_COLD_STORAGE;

// The cell at column, row of the screen to write, the screen filled blank
// first if it is not yet.
ScreenCell& cellToWrite(int column, int row) {
    if (!pc.screenFilled) pcFillScreen(kBlankCell);
    return screen[row][column];
}

bool onScreen(int column, int row) {
    return column >= 0 && column < kScreenColumns && row >= 0 && row < kScreenRows;
}

void idle() {
    if (pc.env.idle_wait != nullptr) pc.env.idle_wait();
}

void setLow(Regs& r, uint8_t value) { r.ax = regPair(regHigh(r.ax), value); }

// ---- the video BIOS ----

void videoBios(Regs& r) {
    uint8_t page = regHigh(r.bx);
    switch (regHigh(r.ax)) {
        case 0x01:  // set cursor shape
            pc.cursor.start = regHigh(r.cx);
            pc.cursor.end = regLow(r.cx);
            if (pc.cursorObserver != nullptr) pc.cursorObserver(pc.cursor);
            break;
        case 0x02:  // set cursor position
            if (page != 0) break;
            pc.cursor.row = regHigh(r.dx);
            pc.cursor.column = regLow(r.dx);
            break;
        case 0x03:  // read cursor position and shape
            r.cx = regPair(pc.cursor.start, pc.cursor.end);
            r.dx = page == 0 ? regPair(pc.cursor.row, pc.cursor.column) : 0;
            break;
        case 0x08: {  // read character and attribute at the cursor
            ScreenCell cell = page == 0 ? pcScreenCell(pc.cursor.column, pc.cursor.row) : kBlankCell;
            r.ax = regPair(cell.attribute, cell.character);
            break;
        }
        case 0x09: {  // write character and attribute CX times from the cursor
            if (page != 0) break;
            ScreenCell cell = {regLow(r.ax), regLow(r.bx)};
            // The cells run on along the row and into the next ones; the
            // cursor stays where it is.
            int at = pc.cursor.row * kScreenColumns + pc.cursor.column;
            if (!onScreen(pc.cursor.column, pc.cursor.row)) break;
            for (uint32_t i = 0; i < r.cx && at < kScreenRows * kScreenColumns; ++i, ++at) {
                int column = at % kScreenColumns;
                int row = at / kScreenColumns;
                cellToWrite(column, row) = cell;
                if (pc.observer != nullptr) pc.observer(column, row, cell);
            }
            break;
        }
        case 0x1A:  // display combination
            if (regLow(r.ax) != 0x00) break;
            setLow(r, 0x1A);  // the function is supported
            r.bx = regPair(0, pc.displayAttached ? 0x08 : 0x00);
            break;
        default:
            break;
    }
}

// ---- DOS and the multitaskers ----

void dosCall(Regs& r) {
    const PcMultitasker& m = pc.multitasker;
    switch (r.ax) {
        case 0x3001:  // DOS version
            r.ax = regPair(m.dosMinor, m.dosMajor);
            r.bx = 0;
            r.cx = 0;
            return;
        case 0xE400:  // DoubleDOS presence
            setLow(r, m.doubleDosAl);
            return;
        case 0xEE01:  // DoubleDOS: give away a time slice
            idle();
            return;
        default:
            break;
    }
    if (regHigh(r.ax) == 0x2B) {
        // Set date: the emulated machine never lets the door set the clock,
        // so every date is refused, except DESQview's presence call.
        bool desq = regLow(r.ax) == 0x01 && r.cx == 0x4445 && r.dx == 0x5351;
        setLow(r, desq ? m.desqViewAl : 0xFF);
    }
}

void multiplex(Regs& r) {
    switch (r.ax) {
        case 0x160A:  // Windows version
            setLow(r, pc.multitasker.windowsAl);
            break;
        case 0x1680:  // release the time slice
            setLow(r, pc.multitasker.releaseAl);
            idle();
            break;
        default:
            break;
    }
}

void systemServices(Regs& r) {
    switch (r.ax) {
        case 0x1022:  // TopView version
            r.bx = pc.multitasker.topViewBx;
            break;
        case 0x1000:  // TopView / DESQview: pause
            idle();
            break;
        default:
            break;
    }
}

void logInterrupt(int number, uint16_t ax) {
    pc.log[pc.logCount % kPcLogSize] = PcInterrupt{static_cast<uint8_t>(number), ax};
    ++pc.logCount;
}

}  // namespace

// ---- the timer ----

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

// ---- interrupts ----

void int86(int number, const Regs* in, Regs* out) {
    Regs r = *in;
    logInterrupt(number, r.ax);
    switch (number) {
        case 0x10:
            videoBios(r);
            break;
        case 0x15:
            systemServices(r);
            break;
        case 0x21:
            dosCall(r);
            break;
        case 0x28:  // DOS idle
            idle();
            break;
        case 0x2F:
            multiplex(r);
            break;
        default:
            break;
    }
    *out = r;
}

void intdos(const Regs* in, Regs* out) { int86(0x21, in, out); }

// ---- the multitasker ----

PcMultitasker pcDefaultMultitasker() { return kDefaultMultitasker; }

void pcSetMultitasker(const PcMultitasker& answers) { pc.multitasker = answers; }

// ---- the local text screen ----

ScreenCell pcScreenCell(int column, int row) {
    if (!onScreen(column, row) || !pc.screenFilled) return kBlankCell;
    return screen[row][column];
}

void pcSetScreenCell(int column, int row, ScreenCell cell) {
    if (onScreen(column, row)) cellToWrite(column, row) = cell;
}

void pcFillScreen(ScreenCell cell) {
    for (auto& row : screen) {
        for (auto& c : row) c = cell;
    }
    pc.screenFilled = true;
}

ScreenCursor pcScreenCursor() { return pc.cursor; }
void pcSetScreenCursor(const ScreenCursor& cursor) { pc.cursor = cursor; }
void pcSetScreenObserver(ScreenCellObserver observer) { pc.observer = observer; }
void pcSetCursorObserver(ScreenCursorObserver observer) { pc.cursorObserver = observer; }
void pcSetDisplayAttached(bool attached) { pc.displayAttached = attached; }

// ---- the interrupt log ----

uint32_t pcInterruptCount() { return pc.logCount; }

PcInterrupt pcRecentInterrupt(uint32_t back) {
    if (back >= pc.logCount || back >= static_cast<uint32_t>(kPcLogSize)) return PcInterrupt{0, 0};
    return pc.log[(pc.logCount - 1 - back) % kPcLogSize];
}

void pcClearInterruptLog() { pc.logCount = 0; }

void pcResetMachine() {
    pc.multitasker = kDefaultMultitasker;
    pc.screenFilled = false;
    pc.cursor = kStartCursor;
    pc.observer = nullptr;
    pc.cursorObserver = nullptr;
    pc.displayAttached = true;
    pc.logCount = 0;
}
