// Any bytes as an INI file: the reader finds or misses the key and never
// writes past the value buffer; no key it lists holds a line end or "=",
// and what the sysop is told of them is printable text.
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/ini_file.h"
#include "platform/ini_keys.h"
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
    char why[64];
    listIniFileKeys(
        path.c_str(),
        [](const char* key, size_t length, void*) {
            for (size_t i = 0; i < length; ++i) {
                if (key[i] == '\n' || key[i] == '\r' || key[i] == '=') __builtin_trap();
            }
        },
        nullptr, why, sizeof why);
    checkTaviIni(path.c_str(), [](const char* text) {
        for (const char* p = text; *p != '\0'; ++p) {
            if (static_cast<unsigned char>(*p) < 0x20 || static_cast<unsigned char>(*p) == 0x7F) __builtin_trap();
        }
    });
    return 0;
}
