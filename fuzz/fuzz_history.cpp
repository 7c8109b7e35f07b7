// Any bytes as the history log through the viewer, paging to the end, and
// through the sysop tool's reader, which must cut the viewer's pieces.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "door/door_main.h"
#include "door/door_options.h"
#include "tests/support/scripted_host.h"
#include "host/dos_file.h"
#include "wall/data_files.h"
#include "wall/history.h"
#include "wall/history_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ScriptedHost host;
    host.writeDataFile("TAVI_HST.LOG", std::string(reinterpret_cast<const char*>(data), size));
    host.keys(std::string(size / 16 + 2, '\r'));
    host.call([&] {
        loadDoor();
        std::string dir = host.dataDir();
        snprintf(options.dataDir, sizeof options.dataDir, "%s", dir.c_str());
        options.dataDirUsable = true;
        viewHistory();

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
    return 0;
}
