// The board's own art in place of the title box: TAVI_TOP.ANS for callers
// with ANSI, TAVI_TOP.ASC for the others, in the BBS system directory, where
// the sysop's copies of the help texts go.
#pragma once

#include <cstddef>

// Rows of an 80x25 screen above the menu's row that the art and the wall's
// lines share: the title box's four and the 19 lines the screen holds
// beside them.
enum : int { kRowsAboveMenu = 23 };

// What sanitizeArt made of an art file.
struct ArtText {
    size_t length;  // bytes of the door's text written, the NUL not counted
    int rows;       // screen rows the art takes on 80 columns
    bool fits;      // all of it fitted the room given
};

// Turns the bytes of an art file into the door's text in out (size bytes,
// a NUL after them): characters as they are, line ends as "\n", with ansi
// the colours of its SGR sequences as pipe colours (platform/pipe_codes.h)
// and its cursor-forward sequences as blanks up to the row's end. Every
// other sequence and control byte (a clear screen, a cursor move to another
// row or column, a mode change, a colour code of the door's own) is left
// out, so that the art can never move the cursor off its own rows. The text
// ends at a DOS end-of-file byte (a SAUCE record may follow it), at the
// start of a row, and in the door's colour 7.
ArtText sanitizeArt(const char* bytes, size_t n, bool ansi, char* out, size_t size);

// The art to show in place of the title box, for a terminal with ansi or
// without: the door's text with its clear screen, or null when there is
// none or it cannot be shown (unreadable, too large, or too tall to leave
// the wall's lines and the menu their rows). Read once per run; why it is
// not shown goes to the BBS log once.
const char* titleArt(bool ansi);

// Forgets the art read, as at load.
void resetTitleArt();
