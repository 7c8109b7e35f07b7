/*
 * Sorts file names by their part in the wall and takes stored lines apart, keeping no state
 * between calls. A line read from disk passes from storedWallLine to storedWallFields, which cuts
 * name and text out by fixed offsets and accepts a short record. wholeWallRecord is the strict
 * counterpart: it checks the exact layout and copies nothing.
 */
#include "wall/wall_read.h"

#include <cstring>
#include <strings.h>

#include "wall/data_files.h"

namespace {

// copyWallField, with the trailing blanks cut off.
void copyTrimmed(const char* data, size_t from, size_t end, size_t limit, char* out, size_t size) {
    size_t n = copyWallField(data, from, end, limit, out, size);
    while (n > 0 && out[n - 1] == ' ') --n;
    // Ends the string at the trimmed length, so a field of nothing but blanks comes out empty.
    out[n] = '\0';
}

// The position a line file's suffix names, as wallLinePath writes it; 0 when
// it names none. A suffix too long for any wall counts as far above one.
int linePosition(const char* suffix) {
    size_t length = std::strlen(suffix);
    // Only the spelling without leading zeros counts: "12" gives 12, while "012", "0", "1a" and an
    // empty suffix give 0.
    if (length == 0 || suffix[0] == '0' || std::strspn(suffix, "0123456789") != length) return 0;
    // Stops before the sum could overflow an int; six digits reach at most 999999, so the value
    // returned here stays above them.
    if (length > 6) return 1000000;
    int n = 0;
    for (const char* p = suffix; *p != '\0'; ++p) n = n * 10 + (*p - '0');
    return n;
}

// Whether name holds no lower-case letter.
bool upperCase(const char* name) {
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p >= 'a' && *p <= 'z') return false;
    }
    return true;
}

}  // namespace

WallFileName classifyWallFileName(const char* name) {
    const size_t prefixLength = std::strlen(kWallLinePrefix);
    WallFileName result = {kNotWallFile, 0, upperCase(name)};
    // Tested before the prefix, which this name shares; the other way round it would pass for a
    // wall line with position 0.
    if (strcasecmp(name, kNewLineName) == 0) {
        result.kind = kNewLineFile;
    } else if (strncasecmp(name, kWallLinePrefix, prefixLength) == 0) {
        result.kind = kWallLineFile;
        result.line = linePosition(name + prefixLength);
    } else if (strcasecmp(name, kHistoryName) == 0) {
        result.kind = kHistoryFile;
    } else if (strcasecmp(name, kWallLockName) == 0) {
        result.kind = kLockFile;
    } else if (strcasecmp(name, kLockSwapName) == 0) {
        result.kind = kLockSwapFile;
    } else if (strcasecmp(name, kLockNewName) == 0) {
        result.kind = kLockNewFile;
    } else if (strcasecmp(name, kHistoryCutName) == 0 || strcasecmp(name, kHistoryCutJournalName) == 0) {
        result.kind = kHistoryCutFile;
    }
    return result;
}

void storedWallFields(const char* record, size_t length, char* name, size_t nameSize, char* text,
                      size_t textSize) {
    if (length > kWallReadLimit) length = kWallReadLimit;
    copyTrimmed(record, 0, length, kWallNameColumns, name, nameSize);
    copyTrimmed(record, kWallTextOffset, length, kWallReadLimit, text, textSize);
}

bool storedWallLine(int n, char (&name)[kWallNameColumns + 1], char (&text)[kWallReadLimit + 1]) {
    name[0] = text[0] = '\0';
    char record[kWallReadLimit];
    int32_t length = 0;
    // An empty file reads without error but holds no line, so its length is checked too.
    if (readWallFile(n, record, &length) != kWallLineRead || length == 0) return false;
    storedWallFields(record, static_cast<size_t>(length), name, sizeof name, text, sizeof text);
    return true;
}

bool wholeWallRecord(const char* bytes, size_t length) {
    // Comes first because the checks below read at fixed offsets up to the record's full size.
    if (length != kWallRecordSize) return false;
    if (std::memchr(bytes, '\0', kWallNameColumns) != nullptr) return false;
    if (std::memcmp(bytes + kWallNameColumns, "   ", kWallTextOffset - kWallNameColumns) != 0) {
        return false;
    }
    const size_t textEnd = kWallTextOffset + kWallTextColumns;
    if (std::memchr(bytes + kWallTextOffset, '\0', kWallTextColumns) != nullptr) return false;
    for (size_t i = textEnd; i < kWallRecordSize; ++i) {
        if (bytes[i] != '\0') return false;
    }
    return true;
}
