#include "admin/sysop_text.h"

#include <cstdint>
#include <cstdio>
#include <unistd.h>

#include "hosts/native/user_names.h"
#include "platform/cp437.h"

namespace {

// The code point of a well-formed UTF-8 sequence of length bytes.
uint32_t codePoint(const unsigned char* p, size_t length) {
    uint32_t c = p[0] & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) c = (c << 6) | (p[k] & 0x3F);
    return c;
}

}  // namespace

bool cp437FromTyped(const char* typed, std::string* bytes, std::string* problem) {
    bytes->clear();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(typed);
    size_t n = 0;
    while (p[n] != '\0') ++n;
    for (size_t at = 0; at < n;) {
        TypedCharacter c = decodeTypedCharacter(p + at, n - at, true, false);
        if (c.status == kTypedNone) {
            // Controls never enter a line, as at the door's prompt.
            if (p[at] >= 0x20 && p[at] != 0x7F) bytes->push_back(static_cast<char>(p[at]));
            ++at;
            continue;
        }
        char reason[96];
        if (c.cp437 < 0 && c.length == 1) {
            std::snprintf(reason, sizeof reason, "holds the byte 0x%02X, which is no UTF-8", p[at]);
        } else if (c.cp437 < 0) {
            unsigned long code = codePoint(p + at, c.length);
            // C1 controls are dropped as the C0 ones are.
            if (code >= 0x80 && code < 0xA0) {
                at += c.length;
                continue;
            }
            std::snprintf(reason, sizeof reason, "holds U+%04lX, which code page 437 lacks", code);
        } else {
            bytes->push_back(static_cast<char>(c.cp437));
            at += c.length;
            continue;
        }
        *problem = reason;
        return false;
    }
    return true;
}

std::string unixUserName() {
    UserNames names;
    if (findUserNames(getuid(), &names) && !names.login.empty()) return names.login;
    return "uid " + std::to_string(static_cast<unsigned long>(getuid()));
}
