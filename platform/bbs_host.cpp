#include "platform/bbs_host.h"

#include <cstring>

BbsHost bbs;

void copyText(char* to, size_t size, const char* text) {
    size_t length = std::strlen(text);
    if (length >= size) length = size - 1;
    std::memcpy(to, text, length);
    to[length] = '\0';
}

bool hasVisibleText(const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; ++p) {
        if (*p > 0x20 && *p != 0x7F) return true;
    }
    return false;
}
