// Any bytes as a packet in the outbound and as TAVI_IBI.DAT: the export's
// look for this board's own lines and the import's read of what it
// remembers give a sound result and never read past what they were given.
#include <cstdint>
#include <cstdio>
#include <string>

#include "interbbs/import_state.h"
#include "interbbs/sent_lines.h"
#include "tests/support/temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TempDir* dir = new TempDir;
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    writeFileBytes(dir->path() + "/00000001.pkt", bytes);
    IbolConfig config = {};
    config.enabled = true;
    parseFtnAddress("21:1/100", &config.address);
    std::snprintf(config.outbound, sizeof config.outbound, "%s", dir->path().c_str());
    std::snprintf(config.base, sizeof config.base, "%s/no_base", dir->path().c_str());
    std::snprintf(config.source, sizeof config.source, "System A");
    SentLinesLook look = {0, 0};
    SentLines sent;
    if (!findSentLines(config, 1798000000, &look, &sent, nullptr, 0)) __builtin_trap();
    for (const auto& s : sent.bySerial) {
        if (s.first > sent.highest) __builtin_trap();
    }

    const std::string state = dir->path() + "/TAVI_IBI.DAT";
    writeFileBytes(state, bytes);
    ImportKeySet among;
    for (size_t at = 0; at + 8 <= size && at < 256; at += 8) {
        uint64_t key = 0;
        for (int i = 7; i >= 0; --i) key = (key << 8) | data[at + static_cast<size_t>(i)];
        addImportKey(&among, key);
    }
    ImportState read;
    if (!readImportState(state.c_str(), &read, &among, nullptr, 0)) __builtin_trap();
    // A mark only from a whole header of a known version.
    if (read.mark.set && read.form != kImportStateCurrent && read.form != kImportStateOld) __builtin_trap();
    if (read.keysInFile < 0 || read.keys.count > among.count) __builtin_trap();
    return 0;
}
