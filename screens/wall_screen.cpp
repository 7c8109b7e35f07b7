#include "screens/wall_screen.h"

#include <cstring>
#include <string.h>

#include "platform/bbs_host.h"
#include "platform/dos_file.h"
#include "platform/pipe_codes.h"
#include "wall/data_files.h"
#include "wall/wall_place.h"
#include "wall/wall_store.h"

namespace {

// Room for a line of the wall's screen: its colour codes, 17 columns of
// the name, ": ", the text's 60 columns and the line end; with pipe codes,
// the colours the name's 36 bytes and the text's bytes may hold as well.
constexpr size_t kWallScreenLineSize = 1 + (kWallNameColumns + 1 + 17) + 4 + (kWallReadLimit + 1) + 2;

// The wall screen's run state.
struct WallScreenState {
    bool closedDirReported;  // the unsearchable data directory went to the log
};
WallScreenState screen;

// The wall's screen line of name and text, as the format
// "\x02%-17.17s\x03: \x07%-s\n" gives it, into out; put together by hand,
// since a wall of many lines shows one a line. With pipeCodes the codes of
// name and text are their colours, the columns count only what shows, and
// each ends in the wall's own colour.
void formatScreenLine(const char* name, const char* text, bool pipeCodes, char (&out)[kWallScreenLineSize]) {
    size_t at = 0;
    out[at++] = '\x02';
    size_t n = strnlen(name, pipeCodes ? kWallNameColumns : 17);
    size_t shown = n;
    if (pipeCodes) {
        PipeText t = colourPipeCodes(name, n, 17, '\x02', out + at, kWallNameColumns + 2);
        at += t.length;
        shown = t.columns;
    } else {
        std::memcpy(out + at, name, n);
        at += n;
    }
    std::memset(out + at, ' ', 17 - shown);
    at += 17 - shown;
    std::memcpy(out + at, "\x03: \x07", 4);
    at += 4;
    if (pipeCodes) {
        at += colourPipeCodes(text, std::strlen(text), kWallTextColumns, '\x07', out + at, sizeof out - at - 1).length;
    } else {
        n = strnlen(text, kWallTextColumns);
        std::memcpy(out + at, text, n);
        at += n;
    }
    out[at++] = '\n';
    out[at] = '\0';
}

// Whether the wall's lines cannot be looked at because the data directory
// may not be searched; reported once per run. Out of line: its path's room
// takes stack only when a line fails so.
[[gnu::noinline]] bool dataDirectoryClosed() {
    char dir[kDoorPathSize];
    if (!dataFilePath("", dir, sizeof dir)) return false;
    dir[std::strlen(dir) - 1] = '\0';  // the separator before the empty name
    if (dosCheckDirectory(dir) != kDosAccessDenied) return false;
    if (!screen.closedDirReported && bbs.log_printf != nullptr) {
        bbs.log_printf(0, "TAVI: the data directory %s may not be searched; the wall shows no lines", dir);
    }
    screen.closedDirReported = true;
    return true;
}

}  // namespace

void showWallLine(const char* name, const char* text, bool pipeCodes) {
    char line[kWallScreenLineSize];
    formatScreenLine(name, text, pipeCodes, line);
    bbs.caller_printf("%s", line);
}

void showWall(bool expand, bool pipeCodes) {
    // Each line is looked up by name in the data directory the run holds
    // (see placeWall), with no walk along the directory's path: a sysop who
    // puts another data directory in the place of this one (a backup
    // restored, a move to another disk) has it shown from the next run on.
    for (int n = 1; n <= wallPlace().wallSize; ++n) {
        char record[kWallReadLimit];
        int32_t length = 0;
        char name[kWallNameColumns + 1] = "";
        char text[kWallReadLimit + 1] = "";
        WallLineState state = readWallFile(n, record, &length);
        if (state == kWallLineMissing) continue;
        // A line that could not be opened for want of access to the whole
        // directory: every other line would fail alike.
        if (state == kWallLineUnreadable && dosLastError() == kDosAccessDenied &&
            dosLastRefusal() == nullptr && dataDirectoryClosed()) {
            break;
        }
        if (state == kWallLineRead) {
            showableLine(record, static_cast<size_t>(length), expand, pipeCodes, name, sizeof name, text,
                         sizeof text);
        }
        showWallLine(name, text, pipeCodes);
    }
}

void resetWallScreen() { screen = WallScreenState{}; }
