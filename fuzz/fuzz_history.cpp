// Any bytes as the history log through the viewer, paging to the end.
#include <cstdint>
#include <string>

#include "door/door_main.h"
#include "door/door_options.h"
#include "tests/support/scripted_host.h"
#include "wall/history.h"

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
    });
    return 0;
}
