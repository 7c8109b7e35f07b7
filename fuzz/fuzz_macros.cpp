// Any text through the macro expander, with host strings at their longest:
// the result stays within the working buffer the wall gives it.
#include <cstdint>
#include <cstring>
#include <vector>

#include "door/door_main.h"
#include "macros/expand.h"
#include "tests/support/scripted_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScriptedHost* host = [] {
        auto* h = new ScriptedHost;
        for (char* field : {h->caller.country, h->caller.city, h->caller.voicePhone, h->caller.dataPhone,
                            h->system.sysopName, h->system.systemName, h->system.location}) {
            std::memset(field, 'x', kRecordTextSize - 1);
            field[kRecordTextSize / 2] = ' ';
        }
        std::memset(h->caller.name, 'n', kNameSize - 1);
        h->install();
        loadDoor();
        return h;
    }();
    (void)host;
    std::vector<char> text(macroBufferSize(size));
    std::memcpy(text.data(), data, size);
    text[size] = '\0';
    expandMacroCodes(text.data());
    if (std::strlen(text.data()) >= text.size()) __builtin_trap();
    return 0;
}
