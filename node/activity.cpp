#include "node/activity.h"

#include <cstdio>
#include <cstring>

#include "node/node_memory.h"
#include "platform/bbs_host.h"
#include "platform/dos_file.h"
#include "platform/refused_files.h"

namespace {

// The longest text the door writes, with room to tell a longer file apart.
constexpr size_t kLongestText = 64;

// Whether the file at name holds exactly text (no more) already. Whoever
// reads the file sees the same bytes either way, so the door leaves it as
// it is: a file cut to nothing and written again costs a truncation that
// frees a block on a disk, and readers would see it empty meanwhile.
bool holdsText(const char* name, const char* text) {
    size_t length = std::strlen(text);
    if (length > kLongestText) return false;
    char bytes[kLongestText + 1];
    int32_t got = dosReadFile(name, bytes, static_cast<uint32_t>(length + 1));
    return got == static_cast<int32_t>(length) && std::memcmp(bytes, text, length) == 0;
}

}  // namespace

void setNodeActivity(const char* text) {
    if (text == nullptr) return;
    // The name is sized from the system path and the node number as they
    // are, so that no length of either can overflow it.
    const char* systemPath = bbs.system_path != nullptr ? bbs.system_path : "";
    int length = std::snprintf(nullptr, 0, "%sUSERDOES.%i", systemPath, bbs.node_number);
    if (length < 0) return;
    size_t size = static_cast<size_t>(length) + 1;
    char* name = static_cast<char*>(nodeMemory.allocate(size));
    if (name == nullptr) return;
    std::snprintf(name, size, "%sUSERDOES.%i", systemPath, bbs.node_number);

    if (text[0] == '\0') {
        dosDelete(name);
    } else if (!holdsText(name, text)) {
        // Truncated and rewritten in one open: another node reading the file
        // meanwhile sees it empty at worst, never half of two texts.
        int handle = dosCreate(name);
        if (handle >= 0) {
            dosWrite(handle, text, static_cast<uint32_t>(std::strlen(text)));
            dosClose(handle);
        } else {
            logRefusedFile();  // a link there would have cut its target
        }
    }
    nodeMemory.release(name);
}
