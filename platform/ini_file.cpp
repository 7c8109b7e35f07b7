#include "platform/ini_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/bbs_host.h"
#include "platform/dos_file.h"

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

// Room of at least size bytes at *buffer (*room of them now), on the heap:
// a switch file is a few lines, and room for the most that is read would be
// pages of the run's touched for them. False when there is no more memory.
bool roomFor(size_t size, char** buffer, size_t* room) {
    if (*room >= size) return true;
    char* more = static_cast<char*>(std::realloc(*buffer, size));
    if (more == nullptr) return false;
    *buffer = more;
    *room = size;
    return true;
}

// Reads the first kIniReadLimit bytes of the regular file at path (a link to
// one will do: sysops share one configuration) into *buffer (*room bytes,
// made more as needed), and what fstat says of it into *st; returns their
// count, or -1 with *err the errno (0 when it is no regular file: *st says
// what it is).
ssize_t readHead(const char* path, char** buffer, size_t* room, struct stat* st, int* err) {
    // O_NONBLOCK: a FIFO under the name must not hang the door. In a
    // directory the DOS layer holds, through it.
    // The directory first: the order in which a call's arguments are worked
    // out is the compiler's, and name is only the name in it once it is known.
    const char* name = path;
    int dir = dosDirectoryFor(path, &name);
    int fd = openat(dir, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return *err = errno, -1;
    ssize_t total = -1;
    *err = 0;
    if (fstat(fd, st) != 0) {
        *err = errno;
    } else if (S_ISREG(st->st_mode)) {
        // To the length fstat gave (a file that grows meanwhile is read as it
        // was a moment before), or to the end when it gave none.
        const size_t most = st->st_size == 0 || static_cast<size_t>(st->st_size) > kIniReadLimit
                                ? kIniReadLimit
                                : static_cast<size_t>(st->st_size);
        if (roomFor(most, buffer, room)) {
            total = 0;
        } else {
            *err = ENOMEM;
        }
        while (total >= 0 && static_cast<size_t>(total) < most) {
            ssize_t got = read(fd, *buffer + total, most - static_cast<size_t>(total));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && total == 0) {
                *err = errno;
                total = -1;
            }
            if (got <= 0) break;
            total += got;
        }
    }
    close(fd);
    return total;
}

// ---- the file read last ----
//
// The door and the host read several keys of one file in a row (the board's
// three names at start-up, the door's two switches on every screen), so the
// file read last is kept, and a stat tells whether it is still the same
// file with the same bytes: its device, inode, length, and the times of its
// last change. A file changed in the last few seconds before it was read
// is not kept: a file system may keep those times so coarsely (a clock tick
// on older Linux, two seconds on FAT) that a change just after the read
// would leave them as they were.

constexpr int64_t kSettleNs = 3 * 1000000000LL;

// The longest path of a file that is kept; a longer one is read every time.
constexpr size_t kCachedPathSize = 1024;

// The entries of a file that are found without reading its lines again:
// a switch file holds a few dozen at most.
constexpr int kIndexedEntries = 64;

// Where one KEY=VALUE entry of head lies: offsets and lengths in its bytes,
// which are fewer than 65536.
struct IniIndexEntry {
    uint16_t key, keyLength;
    uint16_t value, valueLength;
};
static_assert(kIniReadLimit <= 65536, "an entry's offsets fit 16 bits");

// The file read last. Its bytes and path are on the heap, as long as they are.
struct IniFileCache {
    struct timespec lookAt;        // when the latest look at a file began
    struct stat st;                // what fstat said of the file kept then
    ssize_t length;                // the bytes of it in head; -1 when it could not be read
    int error;                     // then the errno, 0 when it was no regular file
    char* path;                    // the path it was read by; null when it is not kept
    char* head;                    // its first bytes (headRoom of room)
    size_t headRoom;
    bool indexWhole;               // index holds every entry of head's bytes
    int indexed;                   // the entries in index
    IniIndexEntry index[kIndexedEntries];  // head's entries, in the file's order
};
IniFileCache cache;

// The clock the cache is judged by; apart from the cache, whose page is
// first touched by a write.
struct IniFileClock {
    int (*now)(clockid_t, struct timespec*);  // a test's clock; null for clock_gettime
};
IniFileClock iniClock;

int64_t nanoseconds(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether the file at path is still the one kept, unchanged. The door's
// existence test of the file, when it was the DOS layer's last call, is the
// look this takes: the screen's reads of the file then cost no stat of
// their own, and the next screen's test looks again.
bool cacheHolds(const char* path) {
    if (cache.path == nullptr || std::strcmp(cache.path, path) != 0) return false;
    struct stat now;
    const struct stat& kept = cache.st;
    if (!dosLookJustTaken(path, &now)) {
        const char* name = path;
        int dir = dosDirectoryFor(path, &name);
        if (fstatat(dir, name, &now, 0) != 0) return false;
    }
    return now.st_dev == kept.st_dev && now.st_ino == kept.st_ino && now.st_size == kept.st_size &&
           sameTime(now.st_mtim, kept.st_mtim) && sameTime(now.st_ctim, kept.st_ctim);
}

void indexHead();

// The first kIniReadLimit bytes of the regular file at path in *head;
// returns their count, or -1 when it cannot be read or is no regular file.
ssize_t iniFileHead(const char* path, const char** head) {
    (iniClock.now != nullptr ? iniClock.now : clock_gettime)(CLOCK_REALTIME, &cache.lookAt);
    if (cacheHolds(path)) return *head = cache.head, cache.length;
    std::free(cache.path);
    cache.path = nullptr;
    cache.length = readHead(path, &cache.head, &cache.headRoom, &cache.st, &cache.error);
    *head = cache.head;
    indexHead();
    size_t pathLength = std::strlen(path);
    if (cache.length >= 0 && pathLength < kCachedPathSize &&
        nanoseconds(cache.st.st_mtim) < nanoseconds(cache.lookAt) - kSettleNs &&
        nanoseconds(cache.st.st_ctim) < nanoseconds(cache.lookAt) - kSettleNs) {
        cache.path = static_cast<char*>(std::malloc(pathLength + 1));
        if (cache.path != nullptr) std::memcpy(cache.path, path, pathLength + 1);
    }
    return cache.length;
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

namespace {

// The byte-order mark some editors put before UTF-8 text.
const char kUtf8Mark[] = "\xEF\xBB\xBF";

// One KEY=VALUE line, as ranges of the file's bytes: the key and the value
// trimmed, the value without its comment.
struct IniEntry {
    const char* key;
    size_t keyLength;
    const char* value;
    size_t valueLength;
};

// Finds the next entry from *at to end, moving *at past its line; false when
// no line is left. A line ends at LF, CR or CR LF, as editors on every
// system write them; blank lines, comments, [sections] and lines without "="
// are passed over.
bool nextIniEntry(const char** at, const char* end, IniEntry* entry) {
    while (*at < end) {
        const char* line = *at;
        const char* lineEnd = line;
        while (lineEnd < end && *lineEnd != '\n' && *lineEnd != '\r') ++lineEnd;
        *at = lineEnd < end ? lineEnd + 1 : end;
        const char* begin = trim(line, &lineEnd);
        if (begin == lineEnd || *begin == ';' || *begin == '#' || *begin == '[') continue;
        const char* equals = static_cast<const char*>(std::memchr(begin, '=', static_cast<size_t>(lineEnd - begin)));
        if (equals == nullptr) continue;
        const char* keyEnd = equals;
        entry->key = trim(begin, &keyEnd);
        entry->keyLength = static_cast<size_t>(keyEnd - entry->key);
        const char* valueEnd = equals + 1 + iniValueLength(equals + 1, static_cast<size_t>(lineEnd - equals - 1));
        entry->value = trim(equals + 1, &valueEnd);
        entry->valueLength = static_cast<size_t>(valueEnd - entry->value);
        return true;
    }
    return false;
}

// Where the entries of the length bytes of head begin: after a UTF-8
// byte-order mark, when the file starts with one.
const char* firstLine(const char* head, ssize_t length) {
    bool marked = length >= 3 && std::memcmp(head, kUtf8Mark, 3) == 0;
    return marked ? head + 3 : head;
}

// Lists the entries of the bytes the cache holds in its index, each line read
// once however many keys are looked up in them; a file of more entries than
// fit is read line by line at each lookup.
void indexHead() {
    cache.indexed = 0;
    cache.indexWhole = cache.length >= 0;
    if (!cache.indexWhole) return;
    const char* const fileEnd = cache.head + cache.length;
    IniEntry entry;
    for (const char* at = firstLine(cache.head, cache.length); nextIniEntry(&at, fileEnd, &entry);) {
        if (cache.indexed == kIndexedEntries) {
            cache.indexWhole = false;
            return;
        }
        cache.index[cache.indexed++] = {static_cast<uint16_t>(entry.key - cache.head),
                                        static_cast<uint16_t>(entry.keyLength),
                                        static_cast<uint16_t>(entry.value - cache.head),
                                        static_cast<uint16_t>(entry.valueLength)};
    }
}

// The value of an entry into value (size bytes, cut to fit); returns 1.
int takeIniValue(const char* text, size_t n, char* value, int size) {
    if (size <= 0) return 1;
    if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
    std::memcpy(value, text, n);
    value[n] = '\0';
    return 1;
}

// Finds key in the length bytes of head and puts its value into value (size
// bytes, cut to fit); returns 1 when found, else 0 with value empty. The
// first entry of the key counts.
int findIniValue(const char* head, ssize_t length, const char* key, char* value, int size) {
    if (size > 0) value[0] = '\0';
    if (length < 0) return 0;
    const size_t keyWanted = std::strlen(key);
    if (head == cache.head && cache.indexWhole) {
        for (int i = 0; i < cache.indexed; ++i) {
            const IniIndexEntry& e = cache.index[i];
            if (e.keyLength != keyWanted || strncasecmp(head + e.key, key, keyWanted) != 0) continue;
            return takeIniValue(head + e.value, e.valueLength, value, size);
        }
        return 0;
    }
    const char* const fileEnd = head + length;
    IniEntry entry;
    for (const char* at = firstLine(head, length); nextIniEntry(&at, fileEnd, &entry);) {
        if (entry.keyLength != keyWanted || strncasecmp(entry.key, key, keyWanted) != 0) continue;
        return takeIniValue(entry.value, entry.valueLength, value, size);
    }
    return 0;
}

}  // namespace

int readIniFileValue(const char* path, const char* key, char* value, int size) {
    const char* head;
    ssize_t length = iniFileHead(path, &head);
    return findIniValue(head, length, key, value, size);
}

void readIniFileValues(const char* path, const IniLookup* lookups, int count) {
    const char* head;
    ssize_t length = iniFileHead(path, &head);
    for (int i = 0; i < count; ++i) {
        findIniValue(head, length, lookups[i].key, lookups[i].value, lookups[i].size);
    }
}

IniFileLook listIniFileKeys(const char* path, void (*visit)(const char* key, size_t length, void* context),
                            void* context, char* why, size_t whySize) {
    if (whySize > 0) why[0] = '\0';
    const char* head;
    ssize_t length = iniFileHead(path, &head);
    if (length < 0) {
        const int err = cache.error;
        struct stat st;
        const char* name = path;
        int dir = dosDirectoryFor(path, &name);
        if ((err == ENOENT || err == ENOTDIR) && fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return kIniFileMissing;
        }
        // A link to nothing is a sysop's mistake, not a missing file.
        const char* text = err == ENOENT              ? "it is a link to nothing"
                           : err != 0                  ? std::strerror(err)
                           : S_ISDIR(cache.st.st_mode) ? "it is a directory"
                                                       : "it is not a regular file";
        std::snprintf(why, whySize, "%s", text);
        return kIniFileUnreadable;
    }
    const char* const fileEnd = head + length;
    IniEntry entry;
    for (const char* at = firstLine(head, length); nextIniEntry(&at, fileEnd, &entry);) {
        visit(entry.key, entry.keyLength, context);
    }
    return kIniFileRead;
}

void setIniFileClock(int (*now)(clockid_t, struct timespec*)) { iniClock.now = now; }

bool iniPathIn(const char* wex, const char* systemPath, char* out, size_t size) {
    if (wex != nullptr) return dosJoinPath(wex, "TAVI.INI", out, size);
    int n = std::snprintf(out, size, "%sTAVI.INI", systemPath ? systemPath : "");
    return n >= 0 && static_cast<size_t>(n) < size;
}

bool doorIniPath(char* out, size_t size) {
    return iniPathIn(bbs.get_env ? bbs.get_env("WEX") : nullptr, bbs.system_path, out, size);
}
