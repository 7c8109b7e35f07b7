// The three-row frame that heads the wall, the entry screen and each page of
// the history viewer.
#pragma once

// Sends the title box, preceded by a clear screen, to the caller; the
// board's own art in its place when the sysop put one in the system
// directory (screens/title_art.h).
void showTitleBox();

// The bytes showTitleBox sends.
const char* titleBoxText();
