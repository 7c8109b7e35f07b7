// remove: takes a line off the wall; the lines below it move up, and the BBS
// log keeps who removed what.
#include <cstdio>
#include <string>

#include "admin/commands.h"
#include "admin/escape.h"
#include "admin/sysop_text.h"
#include "platform/bbs_host.h"
#include "wall/wall_place.h"
#include "wall/wall_read.h"
#include "wall/wall_remove.h"

int runRemove(const AdminRun& run) {
    const int wallSize = run.options->wallSize;
    const char* typedPosition = run.args->positional[0];
    long position = 0;
    if (!parseWholeNumber(typedPosition, 1, wallSize, &position)) {
        return badArgument(std::string("tavi-admin: remove: bad position '") + typedPosition + "' (1 to " +
                           std::to_string(wallSize) + ")");
    }
    const char* typedReason = optionValue(*run.args, "reason");
    std::string reason;
    std::string problem;
    if (typedReason != nullptr && !cp437FromTyped(typedReason, &reason, &problem)) {
        return badArgument("tavi-admin: remove: the reason " + problem);
    }
    bool toHistory = optionValue(*run.args, "to-history") != nullptr;

    RemovedLine removed;
    WallRemoveResult result = removeWallLine(static_cast<int>(position), toHistory, noteWallBusy, &removed);
    if (result != kWallRemoved && result != kWallRemovedGapLeft) {
        std::fprintf(stderr, "tavi-admin: remove: line %ld was not removed: %s\n", position,
                     wallRemoveReason(result));
        return kStatusProblem;
    }
    char name[kWallNameColumns + 1];
    char text[kWallReadLimit + 1];
    storedWallFields(removed.record, static_cast<size_t>(removed.length), name, sizeof name, text, sizeof text);
    // An empty placeholder holds no line, and leaves no history entry.
    bool empty = removed.length == 0;
    const char* where = toHistory && !empty ? ", to the history" : "";
    std::string line = empty ? "an empty placeholder" : std::string(name) + ": " + text;
    bbs.log_printf(0, "TAVI: %s removed line %ld with tavi-admin%s (%s)%s%s", unixUserName().c_str(), position,
                   where, line.c_str(), reason.empty() ? "" : ": ", reason.c_str());
    std::string shown;
    appendTerminalText(line.data(), line.size(), &shown);
    std::printf("removed line %ld%s: %s\n", position, where, shown.c_str());
    if (result == kWallRemovedGapLeft) {
        std::fprintf(stderr, "tavi-admin: remove: line %d could not move up, so a gap is left (see 'check')\n",
                     removed.stuckLine);
        return kStatusProblem;
    }
    return kStatusOk;
}
