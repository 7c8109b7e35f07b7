// Any bytes as a wall file: the reader never reads or writes out of bounds,
// and what it shows fits its columns.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "door/door_main.h"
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
    char name[kWallNameColumns + 1];
    char text[kWallTextColumns + 1];
    showableLine(reinterpret_cast<const char*>(data), size, expand, name, sizeof name, text, sizeof text);
    if (std::strlen(name) > kWallNameColumns || std::strlen(text) > kWallTextColumns) std::abort();
    return 0;
}
