// add: posts a line as the sysop, through the add pipeline that callers'
// lines go through, with the limits and byte rules of a caller's line.
#include <cstdio>
#include <string>

#include "admin/commands.h"
#include "admin/escape.h"
#include "admin/sysop_text.h"
#include "platform/bbs_host.h"
#include "platform/dos_file.h"
#include "wall/wall_add.h"
#include "wall/wall_place.h"
#include "wall/wall_store.h"

namespace {

// The longest name and line the door stores: a line as a caller types it,
// a name as the record holds it.
constexpr size_t kLineMax = kWallTextColumns;
constexpr size_t kNameMax = kWallNameColumns;

// Takes one typed argument as the door would store it; false with a message
// (and status 2 to give) when the door would refuse it. what names it.
bool takeTyped(const char* typed, const char* what, size_t most, std::string* bytes, std::string* error) {
    std::string problem;
    std::string prefix = std::string("tavi-admin: add: the ") + what;
    if (!cp437FromTyped(typed, bytes, &problem)) {
        *error = prefix + " " + problem;
    } else if (bytes->empty()) {
        *error = prefix + " is empty (control characters are dropped, as the door drops them)";
    } else if ((*bytes)[0] == ' ') {
        *error = prefix + " begins with a blank, which the door takes for leaving without a line";
    } else if (bytes->size() > most) {
        *error = prefix + " has " + std::to_string(bytes->size()) + " characters; the door stores at most " +
                 std::to_string(most);
    } else {
        return true;
    }
    return false;
}

}  // namespace

int runAdd(const AdminRun& run) {
    const char* typedName = optionValue(*run.args, "name");
    if (typedName == nullptr) return badArgument("tavi-admin: add: --name NAME is needed (try 'tavi-admin --help')");
    std::string name;
    std::string text;
    std::string error;
    if (!takeTyped(typedName, "name", kNameMax, &name, &error) ||
        !takeTyped(run.args->positional[0], "text", kLineMax, &text, &error)) {
        return badArgument(error);
    }

    WallAddResult result = addWallLine(name.c_str(), text.c_str(), noteWallBusy);
    std::string shown;
    appendTerminalText(name.data(), name.size(), &shown);
    shown += ": ";
    appendTerminalText(text.data(), text.size(), &shown);
    if (result != kWallAddStored) {
        char file[kDoorPathSize];
        if (!dosNativePath(wallAddFailedFile(), file, sizeof file)) file[0] = '\0';
        std::fprintf(stderr, "tavi-admin: add: the line was not stored: %s%s%s\n", wallAddReason(result),
                     file[0] != '\0' ? ": " : "", file);
        return kStatusProblem;
    }
    bbs.log_printf(0, "TAVI: %s added a line with tavi-admin, signed %s: %s", unixUserName().c_str(), name.c_str(),
                   text.c_str());
    std::printf("stored as line 1: %s\n", shown.c_str());
    return kStatusOk;
}
