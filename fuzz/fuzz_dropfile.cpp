// Any bytes as each kind of dropfile: the reader fills a record whose
// strings all end inside their fields, or refuses the file.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "hosts/native/dropfile.h"

namespace {
template <size_t N>
void mustEndInside(const char (&field)[N]) {
    if (std::memchr(field, '\0', N) == nullptr) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const char* name : {"DOOR32.SYS", "door.sys", "DORINFO1.DEF", "drop.txt"}) {
        Dropfile d;
        if (!parseDropfile(name, reinterpret_cast<const char*>(data), size, &d)) continue;
        mustEndInside(d.caller.name);
        mustEndInside(d.caller.handle);
        mustEndInside(d.caller.city);
        mustEndInside(d.caller.country);
        mustEndInside(d.caller.voicePhone);
        mustEndInside(d.caller.dataPhone);
        mustEndInside(d.system.sysopName);
        mustEndInside(d.system.systemName);
        mustEndInside(d.system.location);
    }
    return 0;
}
