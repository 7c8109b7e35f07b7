// Adding many lines at once, as the InterBBS import takes them in: the
// wall and the history end up byte for byte as if each line had been added
// on its own, oldest first, in one pass over the wall instead of one a line.
//
// Under the wall lock: the wall's lines are read; what adding the lines one
// by one would leave is worked out (an add fills a free line 1 and pushes
// nothing off; the lines that fall off the wall, the old ones and those new
// ones that would only pass through it, go to the history in that order;
// the newest lines and the old ones still in room stand on the wall); a
// note in the lock file names the history's length before and after, every
// wall line's record as it is to be, the lines' ids and the history
// entries' bytes and the old lines' times of writing; the entries are
// appended in one write; each wall line that changes is written, from the
// bottom up, under a temporary name with the time of writing of the line it
// holds (so that a line moved down keeps its time, as a rename keeps it),
// and put in place; the program that shares the wall hears of every line at
// once; the note goes. Whoever takes the lock next after a crash settles
// the note (wall/batch_note.h): with the entries in the history the batch
// is finished, with only their start in it undone, and told by their bytes,
// so that another writer's entry (a DOS copy of the door appends without
// the lock) is neither cut off nor taken for them.
//
// A wall this cannot rewrite exactly (a file it refuses or cannot read, a
// directory in a line's place, a file longer than a record) gets the lines
// one at a time instead.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wall/wall_add.h"

// One line of a batch.
struct WallBatchLine {
    const char* name;  // as for addImportedWallLine
    const char* text;
    uint64_t id;       // its id for the program that shares the wall
};

// Adds count lines, oldest first, each as addImportedWallLine would. A
// failure before the history entries are in leaves the wall and the history
// as they were; one after it (a wall line that cannot be put in place)
// leaves the note, and the next holder of the lock finishes the batch. A
// batch that fell back on single adds has stored the lines before the
// failing one. *stored (may be null) gets how many lines are stored.
WallAddResult addImportedWallLines(const WallBatchLine* lines, size_t count, size_t* stored);
