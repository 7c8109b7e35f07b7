#include "wall/data_files.h"

#include <cstdio>

#include "door/door_options.h"
#include "host/dos_file.h"

const char kWallLinePrefix[] = "TAVI_1LN.";
const char kHistoryName[] = "TAVI_HST.LOG";
const char kWallLockName[] = "TAVI.LCK";
// Only the lock's holder uses it, so one name does for every node.
const char kNewLineName[] = "TAVI_1LN.NEW";
const char kLockSwapName[] = "TAVI_LCK.SWP";

bool dataFilePath(const char* name, char* out, size_t size) {
    return options.dataDirUsable && dosJoinPath(options.dataDir, name, out, size);
}

bool wallLinePath(int n, char* out, size_t size) {
    char name[24];
    std::snprintf(name, sizeof name, "%s%d", kWallLinePrefix, n);
    return dataFilePath(name, out, size);
}

bool historyPath(char* out, size_t size) {
    out[0] = '\0';
    return dataFilePath(kHistoryName, out, size);
}

bool wallLockPath(char* out, size_t size) { return dataFilePath(kWallLockName, out, size); }

void blankLayoutBytes(char* text, size_t length, bool keepLineEnds) {
    for (size_t i = 0; i < length; ++i) {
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
