// Any bytes as the history log through the viewer, paging to the end with
// the codes expanded for a caller whose details are long: no page may take
// the caller's 80x25 screen past its last row or a row past 80 columns; and
// through the sysop tool's reader, which must cut the viewer's pieces.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "door/door_main.h"
#include "platform/dos_file.h"
#include "screens/history_viewer.h"
#include "tests/support/scripted_host.h"
#include "wall/data_files.h"
#include "wall/history.h"
#include "wall/history_read.h"
#include "wall/wall_place.h"

namespace {

// Aborts when a screen (from one clear to the next) of what the caller was
// sent moves the cursor more than 24 rows down from the top, or fills a row
// past its 80th column, as an 80x25 terminal would show it. Counted here on
// its own, not with the viewer's count of rows, so that a fault in that
// count shows.
void checkScreens(const std::string& sent) {
    int row = 0;
    int column = 0;
    for (unsigned char c : sent) {
        if (c == '\f') {
            row = 0;
            column = 0;
        } else if (c == '\n') {
            ++row;
            column = 0;
        } else if (c == '\r') {
            column = 0;
        } else if (c >= 0x20) {
            ++column;
        }
        if (row > 24 || column > 80) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ScriptedHost host;
    host.writeDataFile("TAVI_HST.LOG", std::string(reinterpret_cast<const char*>(data), size));
    // Short pieces make short pages: an Enter for every one.
    host.keys(std::string(size + 2, '\r'));
    std::snprintf(host.caller.city, sizeof host.caller.city, "%s", std::string(60, 'C').c_str());
    std::snprintf(host.system.location, sizeof host.system.location, "%s", std::string(60, 'L').c_str());
    host.call([&] {
        loadDoor();
        std::string dir = host.dataDir();
        placeWall(dir.c_str(), kDefaultWallSize);
        viewHistory(true, false);

        char path[kDoorPathSize];
        if (!historyPath(path, sizeof path)) return;
        char piece[kHistoryEntrySize + 1];
        std::vector<std::string> viewer;
        DosStream* stream = dosStreamOpen(path);
        for (size_t got; stream != nullptr && (got = dosStreamGets(piece, sizeof piece, stream)) > 0;) {
            viewer.emplace_back(piece, got);
        }
        dosStreamClose(stream);
        HistoryReader* reader = openHistoryForReading();
        size_t n = 0;
        for (size_t got; reader != nullptr && (got = readHistoryPiece(reader, piece)) > 0; ++n) {
            if (n >= viewer.size() || viewer[n] != std::string(piece, got)) std::abort();
            HistoryEntryFields f = historyEntryFields(piece, got);
            if (f.nameLength > got || f.textOffset + f.textLength > got) std::abort();
            historyEntryShape(piece, got);
        }
        closeHistoryReader(reader);
        if (n != viewer.size()) std::abort();
    });
    checkScreens(host.output);
    return 0;
}
