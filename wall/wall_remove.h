// Removing a line from the wall, as the sysop does: under the wall lock, the
// line leaves (logged in the history as if it had fallen off, when asked)
// and the lines below it move up, so that no gap is left. A note in the lock
// file (wall/wall_notes.h) makes every step safe against a crash: whoever
// takes the lock next finishes a removal cut short.
#pragma once

#include <cstdint>

#include "wall/wall_store.h"

// What a removal came to.
enum WallRemoveResult {
    kWallRemoved,              // the line is gone, the lines below moved up
    kWallRemovedGapLeft,       // the line is gone, but a line below could not move up
    kWallRemoveNoLine,         // no line stands at that position
    kWallRemoveCallersPlace,   // an empty line a door holds: the place of a caller
                               // who is choosing a name, whose line goes into it
    kWallRemoveUnreadable,     // the line could not be read
    kWallRemoveNotDone,        // the data directory cannot be used
    kWallRemoveLockTimedOut,   // another process held the wall lock for the whole wait
    kWallRemoveLockFailed,     // the lock file could not be opened, locked or noted in
    kWallRemoveHistoryFailed,  // the history log could not be opened or written
    kWallRemoveDiskFull,       // the disk had no room for the note or the entry
    kWallRemoveStuck,          // the line could not be deleted
    kWallRemoveUndone,         // the files changed under the removal (a program
                               // that takes no lock): the line stays
    kWallRemoveUnsettled,      // the removal was noted but could not be carried
                               // out; the next holder of the lock finishes it
};

// The line a removal took off the wall, as its file held it.
struct RemovedLine {
    char record[kWallReadLimit];
    int32_t length;
    int stuckLine;  // for kWallRemovedGapLeft: the line that could not move up
};

// Removes wall line position (1 to the wall size): the line leaves, to the
// history when toHistory (an empty placeholder leaves no entry), and every
// line below it moves up by one; an empty line that a door holds (see
// wallLineHeld) stays. When the lock is not free at once, notice
// (unless null) is called before the wait. The line's bytes go to *removed.
WallRemoveResult removeWallLine(int position, bool toHistory, void (*notice)(), RemovedLine* removed);

// A short text saying what a removal came to.
const char* wallRemoveReason(WallRemoveResult result);

// Whether a door holds wall line position with a region lock on its
// record's bytes, as an older version of the door holds the empty
// placeholder of a caller who is choosing a name until the line is in it:
// that is the caller's place on the wall, not a leftover. A file that
// cannot be asked counts as held.
bool wallLineHeld(int position);

// What such a line is, as the sysop is told.
extern const char kCallersPlace[];

// Moves wall line from to the position to, which must be free (a rename that
// never replaces); false when it did not move.
bool moveWallLine(int from, int to);
