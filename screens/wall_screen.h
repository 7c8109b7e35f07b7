// The wall screen: the wall's lines under the title box, as a caller sees
// them.
#pragma once

// Shows lines 1 to the wall's size, each line's codes filled in for the
// caller when expand. A data directory that may not be searched shows no
// lines, as a missing one does, and is reported in the BBS log once per run.
void showWall(bool expand);

// Puts the wall screen's run state back to its value at load.
void resetWallScreen();
