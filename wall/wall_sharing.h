// The seam through which a program that shares its wall with other systems
// hears of every line the wall stores, without the wall knowing who listens:
// a table of function pointers that the program fills once before the door
// runs, as a host fills `bbs`.
//
// The wall calls it under the wall lock, once the line is stored. A crash
// between the store and the call is covered by a note in the lock file
// (wall/wall_notes.h), written before the line is put in place: the next
// holder of the lock finds it, sees whether the line got stored, and makes
// the call then. So the call may come twice for one line, never not at all;
// the program's record of a line (named by its id) makes a second call
// change nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wall/wall_store.h"

// Where a line comes from.
enum WallLineOrigin : int {
    kWallLineOwn = 1,       // added on this system, by a caller or the sysop: to be sent out
    kWallLineImported = 2,  // taken in from another system: never sent out again
};

struct WallSharing {
    // Whether this system's own lines are shared now; asked before the lock
    // is taken for each add of an own line.
    bool (*sharesOwnLines)();
    // A number for an own line that no other add takes; never 0.
    uint64_t (*newLineId)();
    // Records that the line of origin called id is stored, with its name and
    // text as the wall record holds them (blanks at the end cut off). False
    // with the reason in why. Called under the wall lock; a second call for
    // the same origin and id changes nothing.
    bool (*lineStored)(WallLineOrigin origin, uint64_t id, const char* name, const char* text, char* why,
                       size_t whySize);
    // The same for count lines of a batch (wall/wall_batch.h) at once, by
    // their ids, oldest first; null when the program takes them one by one.
    bool (*linesStored)(WallLineOrigin origin, const uint64_t* ids, size_t count, char* why, size_t whySize);
};

// Sets the program's table; null shares nothing (the value at load).
void setWallSharing(const WallSharing* sharing);

// The table, or null.
const WallSharing* wallSharing();

// How many of wall lines 1 to wallSize hold exactly the bytes of record.
int wallLinesHolding(const char (&record)[kWallRecordSize]);

// Calls lineStored for the line whose wall record is record; a failure goes
// to the BBS log with the line, the reason and, when tryAgain, that the next
// holder of the wall lock tries again. Returns what lineStored did (true
// when no table is set).
bool tellLineStored(WallLineOrigin origin, uint64_t id, const char (&record)[kWallRecordSize],
                    bool tryAgain);

// Calls linesStored for a batch's lines; a failure goes to the BBS log, as
// with tellLineStored. True when no table (or no linesStored) is set.
bool tellLinesStored(WallLineOrigin origin, const uint64_t* ids, size_t count, bool tryAgain);

// Why the last add's call failed; "" when it did not (or none was made).
const char* wallSharingFailure();

// Forgets the last failure, as an add begins.
void clearWallSharingFailure();
