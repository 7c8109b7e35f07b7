#include "host/ini_file.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Trims blanks at both ends of [begin, end) in place; returns the new begin.
char* trim(char* begin, char** end) {
    while (begin < *end && isBlank(*begin)) ++begin;
    while (*end > begin && isBlank((*end)[-1])) --*end;
    return begin;
}

}  // namespace

int readIniFileValue(const char* path, const char* key, char* value, int size) {
    if (size > 0) value[0] = '\0';
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return 0;
    int found = 0;
    char line[1024];
    while (!found && std::fgets(line, sizeof line, file) != nullptr) {
        size_t length = std::strlen(line);
        // A line longer than the buffer: skip the rest of it.
        if (length == sizeof line - 1 && line[length - 1] != '\n') {
            int c;
            while ((c = std::fgetc(file)) != EOF && c != '\n') {
            }
        }
        char* end = line + length;
        char* begin = trim(line, &end);
        if (begin == end || *begin == ';' || *begin == '#' || *begin == '[') continue;
        char* equals = static_cast<char*>(std::memchr(begin, '=', static_cast<size_t>(end - begin)));
        if (equals == nullptr) continue;
        char* keyEnd = equals;
        char* keyBegin = trim(begin, &keyEnd);
        size_t keyLength = static_cast<size_t>(keyEnd - keyBegin);
        if (keyLength != std::strlen(key) || strncasecmp(keyBegin, key, keyLength) != 0) continue;
        char* valueEnd = end;
        char* valueBegin = trim(equals + 1, &valueEnd);
        size_t n = static_cast<size_t>(valueEnd - valueBegin);
        if (size <= 0) {
            n = 0;
        } else if (n > static_cast<size_t>(size - 1)) {
            n = static_cast<size_t>(size - 1);
        }
        if (size > 0) {
            std::memcpy(value, valueBegin, n);
            value[n] = '\0';
        }
        found = 1;
    }
    std::fclose(file);
    return found;
}
