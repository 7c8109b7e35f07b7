// The wall: one file per line in the data directory, newest first, as it is
// read. Changing it is wall/wall_add.h's, showing it screens/wall_screen.h's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos_file.h"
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

// Copies the bytes of a wall file's data[from, end) up to the first NUL into
// out, at most limit of them and never more than out (size bytes, at least
// one) holds; returns their count.
size_t copyWallField(const char* data, size_t from, size_t end, size_t limit, char* out, size_t size);

// The name (at most 36 bytes) and text (its codes filled in for the reader
// when expand, cut after 60 columns, of which pipe codes take none when
// pipeCodes) of a wall line as the wall shows them, from the first length
// bytes of its file (at most kWallReadLimit of them count).
void showableLine(const char* record, size_t length, bool expand, bool pipeCodes, char* name, size_t nameSize,
                  char* text, size_t textSize);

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


// When wall line n's file was last written: a line keeps the time of its
// writing through every move down the wall, a rename keeping it, and a file
// a DOS-era copy of the door wrote keeps its own. False when the file is
// missing or cannot be opened.
bool wallLineTime(int n, DosFileTime* time);

// The hash a note in the lock file keeps of a wall file's first length
// bytes, to know the line again (FNV-1a, platform/fnv1a.h).
uint64_t wallBytesHash(const char* bytes, int32_t length);

// Formats the 102-byte wall record of name and text into record.
void formatWallRecord(const char* name, const char* text, char record[kWallRecordSize]);
