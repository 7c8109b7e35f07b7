// The note that a batch of lines taken in at once (wall/wall_batch.h)
// leaves in the lock file, with the wall as it is to be, the lines' ids
// and the history entries' bytes; and the batch's last steps, which whoever
// holds the lock can take from the note alone: the wall lines put in place,
// the program that shares the wall told. Whoever takes the lock after a
// crash settles the note (through wall/wall_notes.h): with the entries in
// the history the batch is finished, with only their start in it undone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "wall/wall_store.h"

// One wall line as the batch leaves it.
struct WallBatchFile {
    bool present;  // the file is to be there
    int32_t length;
    char bytes[kWallReadLimit];
    bool timeKnown;    // an old line's time of writing, which its file keeps
    DosFileTime time;  // wherever it moves; a new line's is its writing's
};

// A batch as its note tells it.
struct WallBatch {
    int wallSize;
    int64_t historyBefore;
    int64_t historyAfter;
    std::vector<WallBatchFile> wall;  // lines 1 to wallSize as they are to be
    std::vector<uint64_t> ids;        // the lines' ids, oldest first
    std::string entries;              // the history entries, historyAfter - historyBefore bytes
    bool entriesKnown = true;         // false for a note that gives only their length
};

// Writes the note of b at the start of the lock file open as lock and
// commits it; false when it may not be on the disk.
bool writeWallBatchNote(int lock, const WallBatch& b);

// Finishes a batch whose history entries are in: every wall line as the
// note says, then the program that shares the wall is told, *told getting
// whether that worked (a failure goes to the BBS log, with that the next
// holder of the lock tries again when tryAgain). False when a wall line
// could not be put in place.
bool finishWallBatch(const WallBatch& b, bool tryAgain, bool* told);

// Whether the lock file's bytes begin a batch's note.
bool isWallBatchNote(const char* bytes, size_t length);

// Settles the batch whose note the lock file open as lock holds (see above);
// false when the note stays.
bool settleWallBatch(int lock);
