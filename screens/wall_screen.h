// The wall screen: the wall's lines under the title box, as a caller sees
// them.
#pragma once

// Shows lines 1 to the wall's size, each line's codes filled in for the
// caller when expand, its pipe codes shown as colours when pipeCodes. A
// data directory that may not be searched shows no lines, as a missing one
// does, and is reported in the BBS log once per run.
void showWall(bool expand, bool pipeCodes);

// Shows one line of the wall, its name and text as showableLine
// (wall/wall_store.h) gives them.
void showWallLine(const char* name, const char* text, bool pipeCodes);

// Puts the wall screen's run state back to its value at load.
void resetWallScreen();
