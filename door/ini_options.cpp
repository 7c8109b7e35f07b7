#include "door/ini_options.h"

#include <cstdio>
#include <cstring>

#include "door/door_options.h"
#include "platform/bbs_host.h"
#include "platform/cold_storage.h"
#include "platform/dos_file.h"
#include "platform/ini_file.h"
#include "wall/wall_place.h"

namespace {

// A value as the door reads it: only its first character counts.
constexpr int kIniValueSize = 6;

// Key's value in the file at path, as far as the door reads it, into
// value; empty when the key gives nothing. The buffer starts empty so that a
// host which leaves it untouched never hands back an earlier value.
void readValue(const char* path, const char* key, char (&value)[kIniValueSize]) {
    std::memset(value, 0, sizeof value);
    bbs.read_ini_value(path, key, value, sizeof value);
}

// The first character of key's value, or NUL when the key gives nothing.
char firstValueCharacter(const char* path, const char* key) {
    char value[kIniValueSize];
    readValue(path, key, value);
    return value[0];
}

bool isYes(char first) { return first == 'Y' || first == 'y'; }

// The whole number key's value begins with, at most 999 (the largest wall);
// 0 when it begins with no digit.
int valueNumber(const char* path, const char* key) {
    char value[kIniValueSize];
    readValue(path, key, value);
    int n = 0;
    for (const char* c = value; *c >= '0' && *c <= '9' && n <= 999; ++c) n = n * 10 + (*c - '0');
    return n <= 999 ? n : 0;
}

}  // namespace

void readIniOptions() {
    // A path as long as paths usually are in this frame, a longer one in
    // static storage: room for the longest in the frame would push every
    // call below it a page further down the stack.
    char usual[256];
    static char longest[kDoorPathSize] TAVI_COLD_STORAGE;
    const char* path = usual;
    if (!doorIniPath(usual, sizeof usual)) {
        if (!doorIniPath(longest, sizeof longest)) return;
        path = longest;
    }
    // A missing file sets nothing.
    if (!dosExists(path)) return;
    // Each switch only moves away from its default; nothing moves it back
    // before the run ends.
    char freeAlias = firstValueCharacter(path, "FREE_ALIAS");
    if (isYes(freeAlias)) options.freeAlias = true;
    char useCursKeys = firstValueCharacter(path, "USE_CURSKEYS");
    if (useCursKeys == 'N' || useCursKeys == 'n') options.useCursKeys = false;
    // The switches the classic door lacks: off, as it was, unless Y.
    if (isYes(firstValueCharacter(path, "PIPE_CODES"))) options.pipeCodes = true;
    if (isYes(firstValueCharacter(path, "HOTKEYS"))) options.hotKeys = true;
    if (isYes(firstValueCharacter(path, "NUMBERED_MENU"))) options.numberedMenu = true;
    if (isYes(firstValueCharacter(path, "CONFIRM_LINE"))) options.confirmLine = true;
    if (int most = valueNumber(path, "MAX_OWN_LINES")) options.maxOwnLines = most;
}
