// The wall: one file per line in the data directory, newest first, as it is
// read and shown. Changing it is wall/wall_add.h's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wall/history.h"

// A wall file: the writer's name in 36 columns, three blanks, the line in 60
// columns, a NUL and two zero bytes.
enum : int {
    kWallRecordSize = 102,
    kWallNameColumns = 36,
    kWallTextOffset = 39,
    kWallTextColumns = 60,
    kWallReadLimit = 120,  // a reader takes at most this much of a file
};

// The name (at most 36 bytes) and text (expanded when macros are on, cut
// after 60) of a wall line as the wall shows them, from the first length
// bytes of its file (at most kWallReadLimit of them count).
void showableLine(const char* record, size_t length, char* name, size_t nameSize, char* text,
                  size_t textSize);

// The history entry of a wall line, from the first length bytes of its file:
// its name and its 60 columns of text as stored, the codes as typed, for each
// reader of the history to expand for themselves; only CR and LF become
// blanks, which would break the entry's one line.
void storedHistoryEntry(const char* record, size_t length, char out[kHistoryEntrySize + 1]);

// What reading a wall line found.
enum WallLineState { kWallLineMissing, kWallLineRead, kWallLineUnreadable };

// Reads the first kWallReadLimit bytes of wall line n into record, their
// count into *length. A file that is refused (a symbolic link, not a regular
// file) or cannot be read is unreadable, and a refusal goes to the BBS log
// once per run.
WallLineState readWallFile(int n, char (&record)[kWallReadLimit], int32_t* length);

// Reads wall line n as the wall shows it into name (at most 36 bytes) and
// text (expanded when macros are on, cut after 60); both stay empty unless
// the line was read. An unreadable line shows as an empty one.
WallLineState loadWallLine(int n, char* name, size_t nameSize, char* text, size_t textSize);

// Shows lines 1 to wallSize and keeps the history entry of the oldest. A data
// directory that may not be searched shows no lines, as a missing one does,
// and is reported in the BBS log once per run.
void showWall();

// The hash a note in the lock file keeps of a wall file's first length
// bytes, to know the line again.
uint64_t wallBytesHash(const char* bytes, int32_t length);

// Formats the 102-byte wall record of name and text into record.
void formatWallRecord(const char* name, const char* text, char record[kWallRecordSize]);

// The history entry of the oldest line when this caller last saw the wall.
// The rotation logs the line as it is when it leaves, which is the same
// unless another node added a line meanwhile.
const char* keptHistoryLine();

// Puts the wall store's run state back to its value at load.
void resetWallStore();
