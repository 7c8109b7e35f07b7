#include "node/multitasker.h"

#include <cstring>

#include "node/popup.h"
#include "platform/pc.h"

namespace {

// The multitasker state of the run.
struct MultitaskerState {
    MultitaskerKind kind;  // detected once at start; 0 until then
};
MultitaskerState mt = {kMultitaskerNone};

// Display names of kinds 1 to 7, then the name of every other value.
const char* const kDisplayNames[] = {
    "General", "Windows", "OS/2", "DesqView", "TopView", "TaskView", "DoubleDOS", "No",
};

const char kNoticeSuffix[] = " Multitasker detected";

Regs interrupt(int number, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    Regs in{};
    in.ax = ax;
    in.bx = bx;
    in.cx = cx;
    in.dx = dx;
    Regs out{};
    if (number == 0x21) {
        intdos(&in, &out);
    } else {
        int86(number, &in, &out);
    }
    return out;
}

MultitaskerKind probe() {
    if (regLow(interrupt(0x21, 0x3001).ax) == 20) return kMultitaskerOs2;
    if (regLow(interrupt(0x2F, 0x160A).ax) == 0) return kMultitaskerWindows;
    // A set-date call whose date spells D, E, S, Q: only DESQview accepts it.
    if (regLow(interrupt(0x21, 0x2B01, 0, 0x4445, 0x5351).ax) != 0xFF) return kMultitaskerDesqView;
    uint16_t bx = interrupt(0x15, 0x1022, 0).bx;
    if (bx == 1) return kMultitaskerTaskView;
    if (bx != 0 && bx != 0x0A01) return kMultitaskerTopView;
    uint8_t doubleDos = regLow(interrupt(0x21, 0xE400).ax);
    if (doubleDos == 1 || doubleDos == 2) return kMultitaskerDoubleDos;
    if (regLow(interrupt(0x2F, 0x1680).ax) == 0) return kMultitaskerGeneral;
    return kMultitaskerNone;
}

}  // namespace

void detectMultitasker() { mt.kind = probe(); }

void announceMultitasker() {
    int index = mt.kind >= 1 && mt.kind <= 7 ? mt.kind - 1 : 7;
    char notice[40];
    std::strcpy(notice, kDisplayNames[index]);
    std::strcat(notice, kNoticeSuffix);
    showPopupBox(20, 8, 500, notice);
}

void releaseTimeSlice() {
    switch (mt.kind) {
        case kMultitaskerGeneral:
        case kMultitaskerWindows:
        case kMultitaskerOs2:
            interrupt(0x2F, 0x1680);
            break;
        case kMultitaskerDesqView:
        case kMultitaskerTopView:
            interrupt(0x15, 0x1000);
            break;
        case kMultitaskerDoubleDos:
            interrupt(0x21, 0xEE01);
            break;
        default:
            // None, and TaskView, which has no release call of its own: the
            // DOS idle interrupt, which every DOS multitasker honours.
            interrupt(0x28, 0);
            break;
    }
}

MultitaskerKind multitaskerKind() { return mt.kind; }

void resetMultitasker() { mt.kind = kMultitaskerNone; }
