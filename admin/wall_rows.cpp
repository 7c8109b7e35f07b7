#include "admin/wall_rows.h"

#include <cstdio>

#include "admin/escape.h"
#include "platform/dos_file.h"
#include "platform/ini_file.h"
#include "platform/pipe_codes.h"
#include "wall/wall_place.h"
#include "wall/wall_read.h"
#include "wall/wall_store.h"

namespace {

std::string trimmed(const char* s) {
    std::string t = s;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

}  // namespace

void collectWallRows(WallRowForm form, bool pipeCodes, std::vector<WallRow>* rows, std::vector<int>* unreadable,
                     bool withTimes) {
    rows->clear();
    unreadable->clear();
    for (int n = 1; n <= wallPlace().wallSize; ++n) {
        char name[kWallNameColumns + 1];
        char text[kWallReadLimit + 1];
        char record[kWallReadLimit];
        int32_t length = 0;
        WallLineState state = readWallFile(n, record, &length);
        if (state == kWallLineUnreadable) unreadable->push_back(n);
        if (state != kWallLineRead) continue;
        if (form == kRowsStored) {
            storedWallFields(record, static_cast<size_t>(length), name, sizeof name, text, sizeof text);
        } else {
            showableLine(record, static_cast<size_t>(length), form == kRowsShownExpanded, pipeCodes, name, sizeof name,
                         text, sizeof text);
        }
        rows->push_back({n, trimmed(name), trimmed(text), false, {}});
        // An empty placeholder holds no line, so it was written at no time.
        DosFileTime written;
        struct tm local;
        if (withTimes && length > 0 && wallLineTime(n, &written) && localTimeOf(written.seconds, &local)) {
            rows->back().timeKnown = true;
            rows->back().written = timeTexts(local);
        }
    }
}

bool noteUnreadable(const std::vector<int>& unreadable) {
    for (int n : unreadable) {
        std::fprintf(stderr, "tavi-admin: wall line %d could not be read (see 'check')\n", n);
    }
    return !unreadable.empty();
}

bool pipeCodesSwitchedOn() {
    char door[kDoorPathSize];
    char native[kDoorPathSize];
    if (!doorIniPath(door, sizeof door) || !dosNativePath(door, native, sizeof native)) return false;
    char value[8];
    readIniFileValue(native, "PIPE_CODES", value, sizeof value);
    return value[0] == 'Y' || value[0] == 'y';
}

std::string wallRowsJson(const std::vector<WallRow>& rows, bool pipeCodes, bool withTimes) {
    std::string out = "[";
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string name = rows[i].name;
        std::string text = rows[i].text;
        if (pipeCodes) {
            name.resize(removePipeCodes(&name[0], name.size()));
            text.resize(removePipeCodes(&text[0], text.size()));
        }
        out += i == 0 ? "\n" : ",\n";
        out += "  {\"position\": " + std::to_string(rows[i].position) + ", \"name\": ";
        appendJsonString(name.data(), name.size(), &out);
        out += ", \"text\": ";
        appendJsonString(text.data(), text.size(), &out);
        if (withTimes) out += rows[i].timeKnown ? ", \"time\": \"" + rows[i].written.machine + "\"" : ", \"time\": null";
        out += "}";
    }
    out += rows.empty() ? "]\n" : "\n]\n";
    return out;
}
