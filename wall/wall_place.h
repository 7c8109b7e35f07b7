// Where the run's wall is: the data directory and how many lines the wall
// shows, given to the wall once at the start of a run.
#pragma once

#include <cstddef>
#include <cstdint>

// Room for the data directory, NUL included; a longer one is refused as a
// missing path would be.
enum : int { kDataDirSize = 4096 };

// Room for a path of the door's: a directory of at most kDataDirSize bytes, a
// backslash and a file name.
constexpr size_t kDoorPathSize = kDataDirSize + 32;

// The wall's size when nothing sets another.
constexpr int16_t kDefaultWallSize = 15;

struct WallPlace {
    bool dataDirUsable;          // false when the data directory did not fit:
                                 // every data file is then missing
    int16_t wallSize;            // lines on the wall: 5 to 999
    bool dataDirIsForeignLink;   // it was not held for being another user's
                                 // symbolic link
    bool dataDirHeld;            // it is held open for the run
    const char* dataDir;         // the data directory, less one trailing
                                 // backslash; "" when there is none
};

// Gives the wall its place for the run: the data directory dataDir, less
// one trailing backslash, and wallSize lines. The directory is held open
// from now on, and every file of the wall is reached through that open, so
// that a directory put in its place during the run (a link to another
// one, say) changes nothing the run does. Returns false, every data file
// then missing, when the directory does not fit or cannot be held
// (another user's symbolic link is refused: see dosHoldDirectory).
bool placeWall(const char* dataDir, int16_t wallSize);

// The wall's place for this run.
const WallPlace& wallPlace();

// Puts the place back to its value at load: no data directory (the one
// held let go), 15 lines.
void resetWallPlace();
