#include "wall/wall_store.h"

#include <cstdio>
#include <cstring>

#include "door/door_options.h"
#include "host/bbs_host.h"
#include "host/dos_file.h"
#include "macros/expand.h"
#include "wall/history.h"

namespace {

// Room for a wall path: the data directory, a backslash and the file name.
constexpr size_t kPathSize = kDataDirSize + 32;

// The wall store's run state.
struct WallState {
    char keptHistoryLine[kHistoryEntrySize + 1];  // oldest line as last shown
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

}  // namespace

bool dataFilePath(const char* name, char* out, size_t size) {
    if (!options.dataDirUsable) return false;
    int n = std::snprintf(out, size, "%s\\%s", options.dataDir, name);
    return n >= 0 && static_cast<size_t>(n) < size;
}

bool wallLinePath(int n, char* out, size_t size) {
    char name[24];
    std::snprintf(name, sizeof name, "TAVI_1LN.%d", n);
    return dataFilePath(name, out, size);
}

bool readWallLine(int n, char* name, size_t nameSize, char* text, size_t textSize) {
    name[0] = '\0';
    text[0] = '\0';
    char path[kPathSize];
    if (!wallLinePath(n, path, sizeof path) || !dosExists(path)) return false;

    int handle = dosOpen(path, kDosRead, kDosDenyNone);
    if (handle < 0) return true;
    char record[kWallReadLimit] = {};
    int32_t length = dosFileLength(handle);
    if (length > kWallReadLimit) length = kWallReadLimit;
    int32_t got = length < 0 ? -1 : dosRead(handle, record, static_cast<uint32_t>(length));
    dosClose(handle);
    if (got < 0) return true;

    size_t end = static_cast<size_t>(got);
    copyField(record, 0, end, kWallNameColumns, name, nameSize);
    // The text runs to the first NUL or the end of the data; expansion may
    // lengthen it before the wall cuts it to its 60 columns.
    static char expanded[macroBufferSize(kWallReadLimit)];
    copyField(record, kWallTextOffset, end, kWallReadLimit, expanded, sizeof expanded);
    if (options.expandMacros) expandMacroCodes(expanded);
    copyField(expanded, 0, sizeof expanded, kWallTextColumns, text, textSize);
    return true;
}

void showWall() {
    for (int n = 1; n <= options.wallSize; ++n) {
        char name[kWallNameColumns + 1];
        char text[kWallTextColumns + 1];
        if (!readWallLine(n, name, sizeof name, text, sizeof text)) continue;
        bbs.caller_printf("\x02%-17.17s\x03: \x07%-s\n", name, text);
        if (n == options.wallSize) makeHistoryEntry(name, text, wall.keptHistoryLine);
    }
}

int rotateWall() {
    char from[kPathSize];
    char to[kPathSize];
    for (int j = options.wallSize; j >= 1; --j) {
        if (!wallLinePath(j, from, sizeof from)) break;
        if (j == options.wallSize) {
            appendHistory(wall.keptHistoryLine);
            dosDelete(from);
        } else if (wallLinePath(j + 1, to, sizeof to)) {
            dosRename(from, to);
        }
    }
    // Line 1 is created only when its name is free: a line 1 that could not
    // move down is never cut to nothing.
    if (!wallLinePath(1, from, sizeof from)) return -1;
    return dosCreateNew(from);
}

void formatWallRecord(const char* name, const char* text, char record[kWallRecordSize]) {
    std::memset(record, 0, kWallRecordSize);
    std::snprintf(record, kWallRecordSize, "%-36.36s   %-60.60s", name, text);
}

void writeWallRecord(int handle, const char* name, const char* text) {
    char record[kWallRecordSize];
    formatWallRecord(name, text, record);
    dosWrite(handle, record, kWallRecordSize);
    dosClose(handle);
}

const char* keptHistoryLine() { return wall.keptHistoryLine; }

void resetWallStore() { wall = WallState{}; }
