// Any bytes as an INI file: the reader finds or misses the key and never
// writes past the value buffer.
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/ini_file.h"
#include "tests/support/temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TempDir* dir = new TempDir;
    const std::string path = dir->path() + "/TAVI.INI";
    writeFileBytes(path, std::string(reinterpret_cast<const char*>(data), size));
    for (const char* key : {"FREE_ALIAS", "USE_CURSKEYS", "X"}) {
        for (int room : {1, 2, 6, 64}) {
            char* value = new char[room];
            readIniFileValue(path.c_str(), key, value, room);
            if (std::strlen(value) >= static_cast<size_t>(room)) __builtin_trap();
            delete[] value;
        }
    }
    return 0;
}
