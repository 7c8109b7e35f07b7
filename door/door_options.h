// The run's settings and run state: everything the door keeps between its
// calls for one caller, in static storage.
#pragma once

#include <cstddef>
#include <cstdint>

// The lightbar menu's items, in the order of the menu line.
typedef int8_t MenuChoice;
enum : MenuChoice {
    kChoiceQuit = 1,
    kChoiceRealName = 2,
    kChoiceAlias = 3,
    kChoiceHelp = 4,
    kChoiceHistory = 5,
};

// Room for the data directory, NUL included; a longer argument is refused
// as a missing path would be.
enum : int { kDataDirSize = 4096 };

// Room for a path of the door's: a directory of at most kDataDirSize bytes, a
// backslash and a file name.
constexpr size_t kDoorPathSize = kDataDirSize + 32;

struct DoorOptions {
    bool dataDirUsable;          // false when argument 1 did not fit: every
                                 // data file is then missing
    int16_t wallSize;            // lines on the wall: 5 to 999
    bool expandMacros;           // wall lines shown with their macros expanded
    bool freeAlias;              // "Use Alias" lets the caller type an alias
    bool useCursKeys;            // the lightbar menu, else the yes/no question

    bool keepRunning;        // the main loop runs another pass
    MenuChoice menuChoice;   // the caller's last choice, kept between passes
    bool enterLine;          // the pass goes on to the entry screen
    bool useAlias;           // the new line is signed with an alias

    char dataDir[kDataDirSize];  // argument 1, less one trailing backslash
                                 // (last: a run writes only as much of it
                                 // as the argument takes)
};

// The one set of options of the run.
extern DoorOptions options;

// Puts the options and run state back to their values at load.
void resetDoorOptions();
