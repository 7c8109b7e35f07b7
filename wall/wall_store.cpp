#include "wall/wall_store.h"

#include <cstdio>
#include <cstring>
#include <string.h>

#include "door/door_options.h"
#include "host/bbs_host.h"
#include "host/dos_file.h"
#include "host/refused_files.h"
#include "macros/expand.h"
#include "wall/data_files.h"
#include "wall/history.h"

namespace {

// Room for a line of the wall's screen: its colour codes, 17 columns of
// the name, ": ", the text's 60 columns and the line end.
constexpr size_t kWallScreenLineSize = 1 + 17 + 4 + kWallTextColumns + 2;

// The wall store's run state.
struct WallState {
    char keptHistoryLine[kHistoryEntrySize + 1];  // oldest line's entry as last seen
    bool closedDirReported;  // the unsearchable data directory went to the log
};
WallState wall;

// Copies the bytes of data[from, end) up to the first NUL into out, at most
// limit of them and never more than out holds; returns their count.
size_t copyField(const char* data, size_t from, size_t end, size_t limit, char* out, size_t size) {
    size_t n = from < end ? end - from : 0;
    if (n > limit) n = limit;
    if (n > size - 1) n = size - 1;
    const void* nul = std::memchr(data + from, '\0', n);
    if (nul != nullptr) n = static_cast<size_t>(static_cast<const char*>(nul) - (data + from));
    std::memcpy(out, data + from, n);
    out[n] = '\0';
    return n;
}

// What a read of a wall line's file found, from the read's result.
WallLineState lineStateOf(int32_t got, int32_t* length) {
    if (got >= 0) {
        *length = got;
        return kWallLineRead;
    }
    DosError e = dosLastError();
    if (e == kDosFileNotFound || e == kDosPathNotFound) return kWallLineMissing;
    // A directory is no file at all, as DOS's search for a file sees it.
    if (dosLastRefusal() == kDosRefusedDirectory) return kWallLineMissing;
    logRefusedFile();
    return kWallLineUnreadable;
}

// readWallFile for the data directory open as directory: the line's name is
// looked up there, without a walk along the directory's path.
WallLineState readWallFileIn(int directory, int n, char (&record)[kWallReadLimit], int32_t* length) {
    *length = 0;
    char name[kWallLineNameSize];
    wallLineName(n, name);
    return lineStateOf(dosReadFileIn(directory, options.dataDir, name, record, kWallReadLimit), length);
}

// The wall's screen line of name and text, as the format
// "\x02%-17.17s\x03: \x07%-s\n" gives it, into out; put together by hand,
// since a wall of many lines shows one a line.
void formatScreenLine(const char* name, const char* text, char (&out)[kWallScreenLineSize]) {
    size_t at = 0;
    out[at++] = '\x02';
    size_t n = strnlen(name, 17);
    std::memcpy(out + at, name, n);
    std::memset(out + at + n, ' ', 17 - n);
    at += 17;
    std::memcpy(out + at, "\x03: \x07", 4);
    at += 4;
    n = strnlen(text, kWallTextColumns);
    std::memcpy(out + at, text, n);
    at += n;
    out[at++] = '\n';
    out[at] = '\0';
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
    size_t nameLength = copyField(record, 0, length, kWallNameColumns, name, nameSize);
    // The text runs to the first NUL or the end of the data; expansion may
    // lengthen it before the wall cuts it to its 60 columns. Every code
    // starts with '%': a text without one is cut at once.
    size_t textLength = copyField(record, kWallTextOffset, length, kWallTextColumns, text, textSize);
    size_t whole = length > kWallTextOffset ? length - kWallTextOffset : 0;
    if (options.expandMacros && std::memchr(record + kWallTextOffset, '%', whole) != nullptr) {
        static char expanded[macroBufferSize(kWallReadLimit)];
        copyField(record, kWallTextOffset, length, kWallReadLimit, expanded, sizeof expanded);
        expandMacroCodes(expanded);
        textLength = copyField(expanded, 0, sizeof expanded, kWallTextColumns, text, textSize);
    }
    blankLayoutBytes(name, nameLength, false);
    blankLayoutBytes(text, textLength, false);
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
    return lineStateOf(dosReadFile(path, record, kWallReadLimit), length);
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
    // The data directory is opened once for the screen, and each line is
    // looked up in it by name: no walk along the directory's path for every
    // line. Once per screen, not per run: a sysop who puts another data
    // directory in the place of this one (a backup restored, a move to
    // another disk) has it shown from the next screen on. Where the
    // directory cannot be opened so, each line is read by its path.
    int directory = options.dataDirUsable ? dosOpenDirectory(options.dataDir) : -1;
    for (int n = 1; n <= options.wallSize; ++n) {
        char record[kWallReadLimit];
        int32_t length = 0;
        char name[kWallNameColumns + 1] = "";
        char text[kWallTextColumns + 1] = "";
        WallLineState state = directory >= 0 ? readWallFileIn(directory, n, record, &length)
                                             : readWallFile(n, record, &length);
        if (state == kWallLineMissing) continue;
        // A line that could not be opened for want of access to the whole
        // directory: every other line would fail alike.
        if (state == kWallLineUnreadable && dosLastError() == kDosAccessDenied &&
            dosLastRefusal() == nullptr && dataDirectoryClosed()) {
            break;
        }
        if (state == kWallLineRead) showableLine(record, static_cast<size_t>(length), name, sizeof name, text, sizeof text);
        char line[kWallScreenLineSize];
        formatScreenLine(name, text, line);
        bbs.caller_printf("%s", line);
        if (n == options.wallSize) storedHistoryEntry(record, static_cast<size_t>(length), wall.keptHistoryLine);
    }
    if (directory >= 0) dosClose(directory);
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
