// What the caller's terminal shows on the door's rows, as the door's text put
// it there: kept so that a notice drawn over a row (the menu bar, on a
// terminal of 24 rows) can put back what it covered. Only the door's own
// text and cursor moves are followed; output of any other kind (a help
// file's own escape sequences) leaves the rows unknown until the next clear
// screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The rows kept: the door's screen is 80 by 25.
enum : int { kCopiedRows = 25, kCopiedColumns = 80 };

struct ScreenCopy {
    int (*terminalRows)();  // the terminal's rows now, 0 when unknown (then
                            // 25): asked only at the bottom of the screen
    int row, column;        // the cursor, from 1; row 0 when it is unknown
    bool wrapPending;       // the last column was written: the next
                            // character starts the next row
    uint8_t colour;         // the colour code in force; 0 none yet
    bool known[kCopiedRows];  // each row's cells are known
    // What each row shows, a plane of the cells' characters and one of their
    // colours, so that a run of text is one copy and one fill:
    uint8_t characters[kCopiedRows][kCopiedColumns];  // the CP437 byte shown; 0 for a cell never written
    uint8_t colours[kCopiedRows][kCopiedColumns];     // the door's colour code it was written in; 0 none
};

// Starts a copy of a terminal that shows nothing known yet.
void screenCopyStart(ScreenCopy* copy, int (*terminalRows)());

// Follows the door's text (colour codes 1 to 7, "\f", "\n" as CR LF, "\r",
// printable bytes, and DEL when delShown; every other control byte is
// dropped on its way to the terminal and moves nothing).
void screenCopyText(ScreenCopy* copy, const char* text, size_t n, bool delShown);

// Follows a cursor move to column, row (from 1) and a backspace.
void screenCopyMove(ScreenCopy* copy, int column, int row);
void screenCopyBackspace(ScreenCopy* copy);

// Output the copy cannot follow went out: nothing on the screen is known.
void screenCopyLost(ScreenCopy* copy);

// The door's text that draws row (from 1) from its first column, in its
// colours (each cell's code where it changes, blanks for cells never
// written, nothing after the last written one); false when the row is not
// known.
bool screenCopyRow(const ScreenCopy& copy, int row, std::string* doorText);
