// Any bytes as a wall file: the reader never reads or writes out of bounds,
// and what it shows fits its columns.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "door/door_main.h"
#include "platform/pipe_codes.h"
#include "tests/support/scripted_host.h"
#include "wall/wall_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScriptedHost* host = [] {
        auto* h = new ScriptedHost;
        h->install();
        loadDoor();
        return h;
    }();
    (void)host;
    bool expand = size > 0 && (data[0] & 1);
    bool pipeCodes = size > 0 && (data[0] & 2);
    char name[kWallNameColumns + 1];
    char text[kWallReadLimit + 1];
    showableLine(reinterpret_cast<const char*>(data), size, expand, pipeCodes, name, sizeof name, text, sizeof text);
    if (std::strlen(name) > kWallNameColumns) std::abort();
    // Pipe codes take none of the 60 columns; what shows never passes them.
    std::string shown = text;
    shown.resize(pipeCodes ? removePipeCodes(&shown[0], shown.size()) : shown.size());
    if (shown.size() > kWallTextColumns) std::abort();
    return 0;
}
