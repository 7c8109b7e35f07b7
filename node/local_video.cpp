#include "node/local_video.h"

#include "platform/pc.h"

namespace {
constexpr int kVideoBios = 0x10;

Regs videoCall(const Regs& in) {
    Regs out{};
    int86(kVideoBios, &in, &out);
    return out;
}
}  // namespace

void moveLocalCursor(int16_t column, int16_t row) {
    Regs r{};
    r.ax = regPair(0x02, 0);
    r.bx = regPair(0, 0);
    r.dx = regPair(static_cast<uint8_t>(row - 1), static_cast<uint8_t>(column - 1));
    videoCall(r);
}

int16_t getLocalCursorColumn() {
    Regs r{};
    r.ax = regPair(0x03, 0);
    return static_cast<int16_t>(regLow(videoCall(r).dx) + 1);
}

int16_t getLocalCursorRow() {
    Regs r{};
    r.ax = regPair(0x03, 0);
    return static_cast<int16_t>(regHigh(videoCall(r).dx) + 1);
}

uint8_t getLocalCursorStart() {
    Regs r{};
    r.ax = regPair(0x03, 0);
    return regHigh(videoCall(r).cx);
}

uint8_t getLocalCursorEnd() {
    Regs r{};
    r.ax = regPair(0x03, 0);
    return regLow(videoCall(r).cx);
}

void setLocalCursorShape(uint8_t start, uint8_t end) {
    Regs r{};
    r.ax = regPair(0x01, 0);
    r.cx = regPair(start, end);
    videoCall(r);
}

uint16_t readLocalCell() {
    Regs r{};
    r.ax = regPair(0x08, 0);
    return videoCall(r).ax;
}

void writeLocalCell(uint8_t character, uint8_t attribute) {
    Regs r{};
    r.ax = regPair(0x09, character);
    r.bx = regPair(0, attribute);
    r.cx = 1;
    videoCall(r);
}

bool localDisplayAttached() {
    Regs r{};
    r.ax = 0x1A00;
    Regs out = videoCall(r);
    // AL = 1Ah when the BIOS knows the call; BL is the active display's
    // code, 0 for none. A BIOS without the call is an old PC with a screen.
    return regLow(out.ax) != 0x1A || regLow(out.bx) != 0;
}
