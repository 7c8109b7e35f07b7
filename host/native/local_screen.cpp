#include "host/native/local_screen.h"

#include "host/native/output.h"
#include "host/pc.h"

namespace {

// The mirror of the local screen.
struct LocalScreenState {
    bool cleared;  // the terminal was cleared to match the blank screen model
};
LocalScreenState local = {false};

void mirrorCell(int column, int row, ScreenCell cell) {
    // Cleared with the first cell, so that the clear goes out in the same
    // write as the drawing.
    if (!local.cleared) outputString("\f");
    local.cleared = true;
    outputLocalCell(column, row, cell.character, cell.attribute);
}

}  // namespace

void localScreenStart(bool mirror) {
    local.cleared = false;
    if (!mirror) {
        pcSetScreenObserver(nullptr);
        return;
    }
    // Later door text is not entered into the model: the door reads the
    // local screen back only under its box, which it draws before any text.
    pcFillScreen(ScreenCell{' ', 0x07});
    pcSetScreenObserver(mirrorCell);
}
