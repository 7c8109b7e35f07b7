// Adding a line to the wall: the one pipeline that a caller's line, the
// sysop's tool and lines from other systems all go through, under the wall
// lock and safe against a crash at any moment.
//
// An add, under the lock: a rotation that a crashed process left half done
// is settled (wall/wall_lock.h); the oldest line goes to the history and
// leaves the wall (a note in the lock file makes that pair safe to repeat);
// every other line moves down by one, under a note that lets the next
// holder close a gap a crash left; the new record is written under a
// temporary name and renamed into place as line 1, so that line 1 is a
// whole record or absent. A free line 1 is room enough: nothing leaves or
// moves. A line that cannot be stored leaves the wall as it was and says
// why.
#pragma once

#include <cstdint>

#include "platform/dos_file.h"

// What an add came to.
enum WallAddResult {
    kWallAddStored,            // the line is on the wall (or already in the history)
    kWallAddNotStored,         // the data directory cannot be used
    kWallAddLockTimedOut,      // another process held the wall lock for the whole wait
    kWallAddLockFailed,        // the lock file could not be opened or locked
    kWallAddOldestUnreadable,  // the oldest line could not be read
    kWallAddOldestStuck,       // the oldest line could not be removed
    kWallAddHistoryFailed,     // the history log could not be opened or written
    kWallAddDiskFull,          // the disk had no room for the entry or the line
    kWallAddLineOneFailed,     // line 1 could not be written or put in place
    kWallAddNotDurable,        // the disk did not confirm the change: a power cut may undo it
};

// Adds text as line 1, signed name: the oldest line to the history, every
// other line down by one. Name and text are stored as given (cut to their
// columns); the caller has checked their bytes. When the lock is not free at
// once, notice (unless null) is called before the wait. A program that
// shares the wall (wall/wall_sharing.h) hears of the stored line as one of
// this system's own.
WallAddResult addWallLine(const char* name, const char* text, void (*notice)() = nullptr);

// The same for a line taken in from another system, which the program that
// shares the wall hears of as imported, called id.
WallAddResult addImportedWallLine(const char* name, const char* text, uint64_t id);

// What an add comes to when a step of it that fails as step stopped on the
// DOS error error: a full disk is kWallAddDiskFull, whatever the step.
WallAddResult wallAddFailure(WallAddResult step, DosError error);

// A short text for the BBS log saying why an add came to result.
const char* wallAddReason(WallAddResult result);

// The file behind the last add's failure (door form), "" when none.
const char* wallAddFailedFile();

// Puts the add pipeline's and the lock's run state back to their values at
// load.
void resetWallAdd();
