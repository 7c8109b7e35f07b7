// Any bytes from the caller's terminal through the key reader: every byte
// comes out as some key code, nothing hangs and nothing overflows.
#include <cstdint>
#include <string>

#include "door/door_main.h"
#include "screens/keys.h"
#include "tests/support/scripted_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ScriptedHost host;
    // The first byte decides whether an ESC may start a sequence; the rest
    // arrive a few at a time, some of them after a pause.
    host.escapeExpected = size > 0 && (data[0] & 1);
    uint64_t at = 0;
    for (size_t i = 1; i < size; i += 3) {
        host.keys(std::string(reinterpret_cast<const char*>(data) + i, size - i < 3 ? size - i : 3), at);
        at += data[i] & 0x80 ? 200 : 0;
    }
    host.call([&] {
        loadDoor();
        for (size_t quiet = 0, guard = 0; quiet < 20 && guard < 4 * size + 100; ++guard) {
            quiet = readKey() == 0 ? quiet + 1 : 0;
            if (quiet > 0) waitTicks(1);
        }
    });
    return 0;
}
