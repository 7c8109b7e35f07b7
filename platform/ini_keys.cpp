#include "platform/ini_keys.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "platform/cold_storage.h"
#include "platform/dos_file.h"
#include "platform/ini_file.h"

namespace {

// Every key TAVI.INI may set, by the part that reads it. A program that
// reads a new key lists it here, or the sysop is told it is unknown.
const char* const kTaviIniKeys[] = {
    // the door's switches: door/ini_options.cpp (PIPE_CODES also
    // admin/wall_rows.cpp and interbbs/ibol_config.cpp)
    "FREE_ALIAS",
    "USE_CURSKEYS",
    "PIPE_CODES",
    "HOTKEYS",
    "NUMBERED_MENU",
    "CONFIRM_LINE",
    "MAX_OWN_LINES",
    // the board's names, for the hosts and the sysop's tool: hosts/native/launch.cpp
    "BBS_NAME",
    "SYSOP",
    "LOCATION",
    // the InterBBS exchange: interbbs/ibol_config.cpp
    "INTERBBS",
    "IBOL_ADDRESS",
    "IBOL_SOURCE",
    "IBOL_AREA",
    "IBOL_BASE",
    "IBOL_OUTBOUND",
};

// Unknown keys named one line each; past them, one line says how many more.
constexpr int kMostNamed = 5;

// The longest key shown; a longer one is cut, with "..." after it.
constexpr size_t kShownKeyLength = 40;

// A key as the sysop reads it: printable ASCII as it is, every other byte a
// "?", so that no byte of the file drives the log's reader's terminal.
struct ShownKey {
    char text[kShownKeyLength + 4];
};

ShownKey showKey(const char* key, size_t length) {
    ShownKey shown;
    size_t n = length < kShownKeyLength ? length : kShownKeyLength;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(key[i]);
        shown.text[i] = c > 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    std::strcpy(shown.text + n, length > n ? "..." : "");
    return shown;
}

// What a look at the file's keys found.
struct KeyCheck {
    const char* path;
    void (*say)(const char* text);
    ShownKey named[kMostNamed];  // the unknown keys said so far
    int namedCount;
    int more;                    // unknown keys past those, not named
};

void checkKey(const char* key, size_t length, void* context) {
    KeyCheck& check = *static_cast<KeyCheck*>(context);
    if (isTaviIniKey(key, length)) return;
    ShownKey shown = showKey(key, length);
    for (int i = 0; i < check.namedCount; ++i) {
        if (strcasecmp(check.named[i].text, shown.text) == 0) return;  // said already
    }
    if (check.namedCount == kMostNamed) {
        ++check.more;
        return;
    }
    check.named[check.namedCount++] = shown;
    char text[1200];
    std::snprintf(text, sizeof text, "%s sets %s, which is no setting of TAVI's; that line is ignored",
                  check.path, shown.text);
    check.say(text);
}

}  // namespace

bool isTaviIniKey(const char* key, size_t length) {
    for (const char* known : kTaviIniKeys) {
        if (std::strlen(known) == length && strncasecmp(known, key, length) == 0) return true;
    }
    return false;
}

void checkTaviIni(const char* path, void (*say)(const char* text)) {
    char why[128];
    KeyCheck check = {path, say, {}, 0, 0};
    IniFileLook look = listIniFileKeys(path, checkKey, &check, why, sizeof why);
    char text[1200];
    if (look == kIniFileUnreadable) {
        std::snprintf(text, sizeof text, "%s cannot be read (%s): none of its settings are used", path, why);
        say(text);
    } else if (check.more > 0) {
        std::snprintf(text, sizeof text, "%s sets %d more key%s that are no settings of TAVI's; those lines are ignored",
                      path, check.more, check.more == 1 ? "" : "s");
        say(text);
    }
}

void checkDoorIni(void (*say)(const char* text)) {
    // Made native in place: in the frame when it is as short as paths
    // usually are, else in static storage (room for the longest in the
    // frame would push every call below it a page further down the stack).
    char usual[256];
    static char longest[PATH_MAX] TAVI_COLD_STORAGE;
    char* path = usual;
    size_t size = sizeof usual;
    if (!doorIniPath(usual, sizeof usual)) {
        path = longest;
        size = sizeof longest;
        if (!doorIniPath(longest, sizeof longest)) return;
    }
    if (dosNativePath(path, path, size)) checkTaviIni(path, say);
}
