#include "hosts/native/local_screen.h"

#include "hosts/native/output.h"
#include "platform/pc.h"

namespace {

// The mirror of the local screen.
struct LocalScreenState {
    bool cleared;       // the terminal was cleared to match the blank screen model
    bool cursorHidden;  // the terminal's cursor is hidden, as the local one is
};
LocalScreenState local = {false, false};

// Bit 5 of the first scan line hides a PC's cursor.
constexpr uint8_t kCursorOff = 0x20;

void mirrorCell(int column, int row, ScreenCell cell) {
    // Cleared with the first cell, so that the clear goes out in the same
    // write as the drawing.
    if (!local.cleared) outputString("\f");
    local.cleared = true;
    outputLocalCell(column, row, cell.character, cell.attribute);
}

void showCursor(bool shown) {
    if (shown == !local.cursorHidden) return;
    local.cursorHidden = !shown;
    outputRaw(shown ? "\x1b[?25h" : "\x1b[?25l", 6);
}

void mirrorCursor(ScreenCursor cursor) { showCursor((cursor.start & kCursorOff) == 0); }

}  // namespace

void localScreenStart(bool mirror) {
    local = LocalScreenState{false, false};
    pcSetDisplayAttached(mirror);
    if (!mirror) {
        pcSetScreenObserver(nullptr);
        pcSetCursorObserver(nullptr);
        return;
    }
    // Later door text is not entered into the model: the door reads the
    // local screen back only under its box, which it draws before any text.
    pcFillScreen(ScreenCell{' ', 0x07});
    pcSetScreenObserver(mirrorCell);
    pcSetCursorObserver(mirrorCursor);
}

void localScreenEnd() { showCursor(true); }
