#include "wall/data_files.h"

#include <cstring>

#include "platform/dos_file.h"
#include "platform/text_scan.h"
#include "wall/wall_place.h"

const char kWallLinePrefix[] = "TAVI_1LN.";
const char kHistoryName[] = "TAVI_HST.LOG";
const char kWallLockName[] = "TAVI.LCK";
// Only the lock's holder uses it, so one name does for every node.
const char kNewLineName[] = "TAVI_1LN.NEW";
const char kLockSwapName[] = "TAVI_LCK.SWP";
const char kLockNewName[] = "TAVI_LCK.NEW";
const char kHistoryCutName[] = "TAVI_HST.NEW";
const char kHistoryCutJournalName[] = "TAVI_HST.CUT";

namespace {

// The data directory, the machine's separator (none when the directory
// ends in one) and the length bytes of name in out; false when they do not
// fit. Put together by hand: a wall of many lines builds one name a line.
bool joinDataPath(const char* name, size_t length, char* out, size_t size) {
    if (!wallPlace().dataDirUsable) return false;
    size_t dir = std::strlen(wallPlace().dataDir);
    bool ends = dir > 0 && (wallPlace().dataDir[dir - 1] == '/' || wallPlace().dataDir[dir - 1] == '\\');
    size_t at = ends ? dir : dir + 1;
    if (at + length >= size) return false;
    std::memcpy(out, wallPlace().dataDir, dir);
    if (!ends) out[dir] = '/';
    std::memcpy(out + at, name, length);
    out[at + length] = '\0';
    return true;
}

}  // namespace

bool dataFilePath(const char* name, char* out, size_t size) {
    return joinDataPath(name, std::strlen(name), out, size);
}

size_t wallLineName(int n, char out[kWallLineNameSize]) {
    // The prefix, then n in decimal without leading zeros, as "%d" has it.
    size_t length = sizeof kWallLinePrefix - 1;
    std::memcpy(out, kWallLinePrefix, length);
    if (n < 0) out[length++] = '-';
    char digits[12];
    size_t count = 0;
    unsigned magnitude = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count > 0) out[length++] = digits[--count];
    out[length] = '\0';
    return length;
}

bool wallLinePath(int n, char* out, size_t size) {
    char name[kWallLineNameSize];
    size_t length = wallLineName(n, name);
    return joinDataPath(name, length, out, size);
}

bool historyPath(char* out, size_t size) {
    out[0] = '\0';
    return dataFilePath(kHistoryName, out, size);
}

bool wallLockPath(char* out, size_t size) { return dataFilePath(kWallLockName, out, size); }

void blankLayoutBytes(char* text, size_t length, bool keepLineEnds) {
    // Stored text seldom holds a control byte at all: find the first one
    // fast, and look at each byte only from there.
    for (size_t i = firstControlByte(text, length); i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool lineEnd = c == '\r' || c == '\n';
        if (((c >= 0x08 && c < 0x20) || c == 0x7F) && !(keepLineEnds && lineEnd)) text[i] = ' ';
    }
}

void blankLineEnds(char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\r' || text[i] == '\n') text[i] = ' ';
    }
}
