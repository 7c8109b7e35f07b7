#include "wall/wall_store.h"

#include <cstdio>
#include <cstring>
#include <string.h>

#include "macros/expand.h"
#include "platform/cold_storage.h"
#include "platform/dos_file.h"
#include "platform/fnv1a.h"
#include "platform/pipe_codes.h"
#include "platform/refused_files.h"
#include "wall/data_files.h"
#include "wall/history.h"
#include "wall/wall_place.h"

size_t copyWallField(const char* data, size_t from, size_t end, size_t limit, char* out, size_t size) {
    size_t n = from < end ? end - from : 0;
    if (n > limit) n = limit;
    if (n > size - 1) n = size - 1;
    const void* nul = std::memchr(data + from, '\0', n);
    if (nul != nullptr) n = static_cast<size_t>(static_cast<const char*>(nul) - (data + from));
    std::memcpy(out, data + from, n);
    out[n] = '\0';
    return n;
}

namespace {

// What a read of a wall line's file found, from the read's result.
WallLineState lineStateOf(int32_t got, int32_t* length) {
    if (got >= 0) {
        *length = got;
        return kWallLineRead;
    }
    if (dosNotFound(dosLastError())) return kWallLineMissing;
    // A directory is no file at all, as DOS's search for a file sees it.
    if (dosLastRefusal() == kDosRefusedDirectory) return kWallLineMissing;
    logRefusedFile();
    return kWallLineUnreadable;
}

}  // namespace

void showableLine(const char* record, size_t length, bool expand, bool pipeCodes, char* name, size_t nameSize,
                  char* text, size_t textSize) {
    if (length > kWallReadLimit) length = kWallReadLimit;
    size_t nameLength = copyWallField(record, 0, length, kWallNameColumns, name, nameSize);
    // The text runs to the first NUL or the end of the data; expansion may
    // lengthen it before the wall cuts it to its 60 columns. Every code
    // starts with '%': a text without one is cut at once. Pipe codes take
    // none of the columns.
    size_t whole = length > kWallTextOffset ? length - kWallTextOffset : 0;
    const char* from = record + kWallTextOffset;
    size_t cut = pipeCodes ? pipeTextLength(from, strnlen(from, whole), kWallTextColumns)
                         : static_cast<size_t>(kWallTextColumns);
    size_t textLength = copyWallField(record, kWallTextOffset, length, cut, text, textSize);
    if (expand && std::memchr(from, '%', whole) != nullptr) {
        static char expanded[macroBufferSize(kWallReadLimit)] TAVI_COLD_STORAGE;
        copyWallField(record, kWallTextOffset, length, kWallReadLimit, expanded, sizeof expanded);
        expandMacroCodes(expanded);
        size_t n = std::strlen(expanded);
        cut = pipeCodes ? pipeTextLength(expanded, n, kWallTextColumns)
                         : static_cast<size_t>(kWallTextColumns);
        textLength = copyWallField(expanded, 0, sizeof expanded, cut, text, textSize);
    }
    blankLayoutBytes(name, nameLength, false);
    blankLayoutBytes(text, textLength, false);
}

void storedHistoryEntry(const char* record, size_t length, char out[kHistoryEntrySize + 1]) {
    if (length > kWallReadLimit) length = kWallReadLimit;
    char name[kWallNameColumns + 1];
    char text[kWallTextColumns + 1];
    copyWallField(record, 0, length, kWallNameColumns, name, sizeof name);
    copyWallField(record, kWallTextOffset, length, kWallTextColumns, text, sizeof text);
    blankLineEnds(name, std::strlen(name));
    blankLineEnds(text, std::strlen(text));
    makeHistoryEntry(name, text, out);
}

namespace {

// readWallFile by a path longer than paths usually are. Out of line, so that
// its room takes no stack below the screen that reads every line.
[[gnu::noinline]] WallLineState readWallFileByLongPath(int n, char (&record)[kWallReadLimit], int32_t* length) {
    char path[kDoorPathSize];
    if (!wallLinePath(n, path, sizeof path)) return kWallLineMissing;
    return lineStateOf(dosReadFile(path, record, kWallReadLimit), length);
}

}  // namespace

WallLineState readWallFile(int n, char (&record)[kWallReadLimit], int32_t* length) {
    *length = 0;
    char path[256];
    if (!wallLinePath(n, path, sizeof path)) return readWallFileByLongPath(n, record, length);
    // The open tells a missing file apart: no look-up before it. No open of
    // a wall line denies reading, and a line is never seen half written (see
    // the Handles division of platform/dos_file.cpp), so the read keeps out
    // of the sharing modes.
    return lineStateOf(dosReadFile(path, record, kWallReadLimit), length);
}

bool wallLineTime(int n, DosFileTime* time) {
    char path[kDoorPathSize];
    if (!wallLinePath(n, path, sizeof path)) return false;
    int handle = dosOpen(path, kDosRead, kDosDenyNone);
    if (handle < 0) return false;
    bool known = dosFileTime(handle, time);
    dosClose(handle);
    return known;
}

void formatWallRecord(const char* name, const char* text, char record[kWallRecordSize]) {
    std::memset(record, 0, kWallRecordSize);
    std::snprintf(record, kWallRecordSize, "%-36.36s   %-60.60s", name, text);
}

uint64_t wallBytesHash(const char* bytes, int32_t length) {
    return fnv1a(bytes, length > 0 ? static_cast<size_t>(length) : 0);
}
