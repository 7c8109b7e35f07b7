#include "wall/wall_store.h"

#include <cstdio>
#include <cstring>

#include "door/door_options.h"
#include "host/bbs_host.h"
#include "host/dos_file.h"
#include "host/refused_files.h"
#include "macros/expand.h"
#include "wall/data_files.h"
#include "wall/history.h"

namespace {

// The wall store's run state.
struct WallState {
    char keptHistoryLine[kHistoryEntrySize + 1];  // oldest line's entry as last seen
    bool closedDirReported;  // the unsearchable data directory went to the log
};
WallState wall;

// Copies the bytes of data[from, end) up to the first NUL into out, at most
// limit of them and never more than out holds.
void copyField(const char* data, size_t from, size_t end, size_t limit, char* out, size_t size) {
    size_t n = 0;
    while (from + n < end && n < limit && n + 1 < size && data[from + n] != '\0') {
        out[n] = data[from + n];
        ++n;
    }
    out[n] = '\0';
}

// Whether the wall's lines cannot be looked at because the data directory
// may not be searched; reported once per run.
bool dataDirectoryClosed() {
    char dir[kDoorPathSize];
    if (!dataFilePath("", dir, sizeof dir)) return false;
    dir[std::strlen(dir) - 1] = '\0';  // the separator before the empty name
    if (dosCheckDirectory(dir) != kDosAccessDenied) return false;
    if (!wall.closedDirReported && bbs.log_printf != nullptr) {
        bbs.log_printf(0, "TAVI: the data directory %s may not be searched; the wall shows no lines", dir);
    }
    wall.closedDirReported = true;
    return true;
}

}  // namespace

void showableLine(const char* record, size_t length, char* name, size_t nameSize, char* text,
                  size_t textSize) {
    if (length > kWallReadLimit) length = kWallReadLimit;
    copyField(record, 0, length, kWallNameColumns, name, nameSize);
    // The text runs to the first NUL or the end of the data; expansion may
    // lengthen it before the wall cuts it to its 60 columns.
    static char expanded[macroBufferSize(kWallReadLimit)];
    copyField(record, kWallTextOffset, length, kWallReadLimit, expanded, sizeof expanded);
    if (options.expandMacros) expandMacroCodes(expanded);
    copyField(expanded, 0, sizeof expanded, kWallTextColumns, text, textSize);
    blankLayoutBytes(name, std::strlen(name), false);
    blankLayoutBytes(text, std::strlen(text), false);
}

void storedHistoryEntry(const char* record, size_t length, char out[kHistoryEntrySize + 1]) {
    if (length > kWallReadLimit) length = kWallReadLimit;
    char name[kWallNameColumns + 1];
    char text[kWallTextColumns + 1];
    copyField(record, 0, length, kWallNameColumns, name, sizeof name);
    copyField(record, kWallTextOffset, length, kWallTextColumns, text, sizeof text);
    blankLineEnds(name, std::strlen(name));
    blankLineEnds(text, std::strlen(text));
    makeHistoryEntry(name, text, out);
}

WallLineState readWallFile(int n, char (&record)[kWallReadLimit], int32_t* length) {
    *length = 0;
    char path[kDoorPathSize];
    if (!wallLinePath(n, path, sizeof path)) return kWallLineMissing;
    // The open tells a missing file apart: no look-up before it. No open of
    // a wall line denies reading, and a line is never seen half written (see
    // host/dos_file.cpp), so the read keeps out of the sharing modes.
    int32_t got = dosReadFile(path, record, kWallReadLimit);
    if (got < 0) {
        DosError e = dosLastError();
        if (e == kDosFileNotFound || e == kDosPathNotFound) return kWallLineMissing;
        // A directory is no file at all, as DOS's search for a file sees it.
        if (dosLastRefusal() == kDosRefusedDirectory) return kWallLineMissing;
        logRefusedFile();
        return kWallLineUnreadable;
    }
    *length = got;
    return kWallLineRead;
}

WallLineState loadWallLine(int n, char* name, size_t nameSize, char* text, size_t textSize) {
    name[0] = '\0';
    text[0] = '\0';
    char record[kWallReadLimit];
    int32_t length = 0;
    WallLineState state = readWallFile(n, record, &length);
    if (state == kWallLineRead) showableLine(record, static_cast<size_t>(length), name, nameSize, text, textSize);
    return state;
}

void showWall() {
    for (int n = 1; n <= options.wallSize; ++n) {
        char record[kWallReadLimit];
        int32_t length = 0;
        char name[kWallNameColumns + 1] = "";
        char text[kWallTextColumns + 1] = "";
        WallLineState state = readWallFile(n, record, &length);
        if (state == kWallLineMissing) continue;
        // A line that could not be opened for want of access to the whole
        // directory: every other line would fail alike.
        if (state == kWallLineUnreadable && dosLastError() == kDosAccessDenied &&
            dosLastRefusal() == nullptr && dataDirectoryClosed()) {
            return;
        }
        if (state == kWallLineRead) showableLine(record, static_cast<size_t>(length), name, sizeof name, text, sizeof text);
        bbs.caller_printf("\x02%-17.17s\x03: \x07%-s\n", name, text);
        if (n == options.wallSize) storedHistoryEntry(record, static_cast<size_t>(length), wall.keptHistoryLine);
    }
}

void formatWallRecord(const char* name, const char* text, char record[kWallRecordSize]) {
    std::memset(record, 0, kWallRecordSize);
    std::snprintf(record, kWallRecordSize, "%-36.36s   %-60.60s", name, text);
}

uint64_t wallBytesHash(const char* bytes, int32_t length) {
    uint64_t h = 14695981039346656037ull;
    for (int32_t i = 0; i < length; ++i) h = (h ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ull;
    return h;
}

const char* keptHistoryLine() { return wall.keptHistoryLine; }

void resetWallStore() { wall = WallState{}; }
