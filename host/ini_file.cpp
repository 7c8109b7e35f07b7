#include "host/ini_file.h"

#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only this much of a file is read: a switch file is a few lines, and a huge
// one must not be read to its end twice on every screen.
constexpr size_t kIniReadLimit = 64 * 1024;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Trims blanks at both ends of [begin, end) in place; returns the new begin.
const char* trim(const char* begin, const char** end) {
    while (begin < *end && isBlank(*begin)) ++begin;
    while (*end > begin && isBlank((*end)[-1])) --*end;
    return begin;
}

// Reads the first kIniReadLimit bytes of the regular file at path (a link to
// one will do: sysops share one configuration) into buffer; returns their
// count, or -1.
ssize_t readHead(const char* path, char* buffer) {
    // O_NONBLOCK: a FIFO under the name must not hang the door.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    ssize_t total = -1;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        total = 0;
        while (static_cast<size_t>(total) < kIniReadLimit) {
            ssize_t got = read(fd, buffer + total, kIniReadLimit - static_cast<size_t>(total));
            if (got <= 0) break;
            total += got;
        }
    }
    close(fd);
    return total;
}

}  // namespace

size_t iniValueLength(const char* text, size_t length) {
    size_t end = 0;
    for (size_t i = 0; i < length; ++i) {
        bool commentMark = text[i] == ';' || text[i] == '#';
        if (commentMark && i > 0 && (text[i - 1] == ' ' || text[i - 1] == '\t')) break;
        if (!isBlank(text[i])) end = i + 1;
    }
    return end;
}

int readIniFileValue(const char* path, const char* key, char* value, int size) {
    if (size > 0) value[0] = '\0';
    static char head[kIniReadLimit];
    ssize_t length = readHead(path, head);
    if (length < 0) return 0;
    const char* const fileEnd = head + length;
    size_t keyWanted = std::strlen(key);
    for (const char* line = head; line < fileEnd;) {
        const char* lf = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(fileEnd - line)));
        const char* end = lf != nullptr ? lf : fileEnd;
        const char* next = lf != nullptr ? lf + 1 : fileEnd;
        const char* begin = trim(line, &end);
        line = next;
        if (begin == end || *begin == ';' || *begin == '#' || *begin == '[') continue;
        const char* equals = static_cast<const char*>(std::memchr(begin, '=', static_cast<size_t>(end - begin)));
        if (equals == nullptr) continue;
        const char* keyEnd = equals;
        const char* keyBegin = trim(begin, &keyEnd);
        size_t keyLength = static_cast<size_t>(keyEnd - keyBegin);
        if (keyLength != keyWanted || strncasecmp(keyBegin, key, keyLength) != 0) continue;
        const char* valueEnd = equals + 1 + iniValueLength(equals + 1, static_cast<size_t>(end - equals - 1));
        const char* valueBegin = trim(equals + 1, &valueEnd);
        size_t n = static_cast<size_t>(valueEnd - valueBegin);
        if (size <= 0) return 1;
        if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
        std::memcpy(value, valueBegin, n);
        value[n] = '\0';
        return 1;
    }
    return 0;
}
