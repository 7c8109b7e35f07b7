#include "screens/wall_screen.h"

#include <cstring>
#include <string.h>

#include "platform/bbs_host.h"
#include "platform/dos_file.h"
#include "wall/data_files.h"
#include "wall/wall_place.h"
#include "wall/wall_store.h"

namespace {

// Room for a line of the wall's screen: its colour codes, 17 columns of
// the name, ": ", the text's 60 columns and the line end.
constexpr size_t kWallScreenLineSize = 1 + 17 + 4 + kWallTextColumns + 2;

// The wall screen's run state.
struct WallScreenState {
    bool closedDirReported;  // the unsearchable data directory went to the log
};
WallScreenState screen;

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
    if (!screen.closedDirReported && bbs.log_printf != nullptr) {
        bbs.log_printf(0, "TAVI: the data directory %s may not be searched; the wall shows no lines", dir);
    }
    screen.closedDirReported = true;
    return true;
}

}  // namespace

void showWall(bool expand) {
    // The data directory is opened once for the screen, and each line is
    // looked up in it by name: no walk along the directory's path for every
    // line. Once per screen, not per run: a sysop who puts another data
    // directory in the place of this one (a backup restored, a move to
    // another disk) has it shown from the next screen on. Where the
    // directory cannot be opened so, each line is read by its path.
    int directory = wallPlace().dataDirUsable ? dosOpenDirectory(wallPlace().dataDir) : -1;
    for (int n = 1; n <= wallPlace().wallSize; ++n) {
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
        if (state == kWallLineRead) {
            showableLine(record, static_cast<size_t>(length), expand, name, sizeof name, text, sizeof text);
        }
        char line[kWallScreenLineSize];
        formatScreenLine(name, text, line);
        bbs.caller_printf("%s", line);
    }
    if (directory >= 0) dosClose(directory);
}

void resetWallScreen() { screen = WallScreenState{}; }
