// The history viewer: the log of lines that fell off the wall, a page at a
// time, for the caller.
#pragma once

// The screen rows that the viewer's line of piece (an entry as the viewer
// read it, up to its first NUL) takes on the caller's 80-column screen.
int historyEntryRows(const char* piece, bool pipeCodes);

// Pages through the history log for the caller, each entry's codes filled
// in for them when expand, its pipe codes shown as colours when pipeCodes:
// a page at most 16 entries and never more than the 80x25 screen holds
// under the title box.
void viewHistory(bool expand, bool pipeCodes);
