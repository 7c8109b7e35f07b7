#include "filter/own_lines.h"

#include <cstring>

#include "platform/cp437.h"
#include "wall/wall_place.h"
#include "wall/wall_read.h"
#include "wall/wall_store.h"

namespace {

// name without its filling blanks: its length.
size_t trimmedLength(const char* name) {
    size_t n = std::strlen(name);
    while (n > 0 && name[n - 1] == ' ') --n;
    return n;
}

bool sameName(const char* a, size_t n, const char* b, size_t m) {
    if (n != m) return false;
    for (size_t i = 0; i < n; ++i) {
        if (cp437ToLower(static_cast<uint8_t>(a[i])) != cp437ToLower(static_cast<uint8_t>(b[i]))) return false;
    }
    return true;
}

}  // namespace

int wallLinesSignedBy(const char* const* names, int count) {
    int signedLines = 0;
    for (int n = 1; n <= wallPlace().wallSize; ++n) {
        char name[kWallNameColumns + 1];
        char text[kWallReadLimit + 1];
        if (!storedWallLine(n, name, text)) continue;
        size_t stored = trimmedLength(name);
        for (int i = 0; i < count && stored > 0; ++i) {
            if (sameName(name, stored, names[i], trimmedLength(names[i]))) {
                ++signedLines;
                break;
            }
        }
    }
    return signedLines;
}
