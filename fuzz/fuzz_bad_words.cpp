// Any bytes as TAVI_BAD.TXT and as the line and the name judged against it
// (the input split at its first NUL): the filter reads and compares within
// its buffers. (The folding table, which no input changes, is held whole by
// BadWords.FoldingIsCodePage437sCaseMapping on cp437ToLower.)
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "door/door_main.h"
#include "filter/bad_words.h"
#include "tests/support/scripted_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScriptedHost* host = [] {
        auto* h = new ScriptedHost;
        h->install();
        loadDoor();
        return h;
    }();
    const char* bytes = reinterpret_cast<const char*>(data);
    const void* nul = std::memchr(bytes, '\0', size);
    size_t words = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : size;
    writeFileBytes(host->systemPath("TAVI_BAD.TXT"), std::string(bytes, words));
    std::string judged = nul != nullptr ? std::string(bytes + words + 1, size - words - 1) : std::string(bytes, size);
    judged = judged.substr(0, judged.find('\0'));
    resetBadWords();
    bool line = lineHoldsBadWord(judged.c_str());
    bool name = nameHoldsBadWord(judged.c_str());
    // A text that holds a word as typed holds it as a name too (names are
    // judged as typed only).
    if (name && !line) std::abort();
    return 0;
}
