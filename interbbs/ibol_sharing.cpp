#include "interbbs/ibol_sharing.h"

#include <ctime>
#include <unistd.h>

#include "interbbs/failure_reason.h"
#include "interbbs/ftn_time.h"
#include "interbbs/import_state.h"
#include "interbbs/outbox.h"
#include "platform/dos_file.h"
#include "platform/ini_file.h"
#include "wall/data_files.h"
#include "wall/wall_place.h"
#include "wall/wall_sharing.h"

namespace {

// The seam's run state.
struct LineIds {
    uint64_t lastId;  // the last id given out by this process
} lineIds;

// Lines are noted while INTERBBS=Y, also when another setting is bad: the
// export says so, and sends them once the sysop has mended it.
bool echoIsOn() {
    IbolConfig config;
    return readWallIbolConfig(&config, nullptr, 0) != kIbolOff;
}

// The time in nanoseconds with the process id over its top bits: no two
// processes that add lines at the same moment get the same id, and one
// process counts up.
uint64_t newEchoLineId() {
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t id = (static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec)) ^
                  (static_cast<uint64_t>(getpid()) << 44);
    if (id <= lineIds.lastId) id = lineIds.lastId + 1;
    if (id == 0) id = 1;
    lineIds.lastId = id;
    return id;
}

// An own line goes into the journal of lines to export; an imported one's
// key is remembered, so that the import never takes it in again.
bool noteLineForEcho(WallLineOrigin origin, uint64_t id, const char* name, const char* text, char* why,
                     size_t whySize) {
    char path[kDoorPathSize];
    if (origin == kWallLineImported) {
        if (!dataFilePath(kImportStateFileName, path, sizeof path)) {
            describeFailure(why, whySize, "the data directory's path is too long");
            return false;
        }
        return rememberImportedKey(path, id, why, whySize);
    }
    // An own line is told of only after echoIsOn said yes for it, so
    // TAVI.INI is not read again under the lock.
    if (!dataFilePath(kOutboxFileName, path, sizeof path)) {
        describeFailure(why, whySize, "the data directory's path is too long");
        return false;
    }
    return noteOutgoingLine(path, name, text, ftnTimeNow(), id, nullptr, why, whySize);
}

// A batch's imported lines: their keys appended in one write.
bool rememberLinesTakenIn(WallLineOrigin origin, const uint64_t* ids, size_t count, char* why, size_t whySize) {
    char path[kDoorPathSize];
    if (origin != kWallLineImported) {
        describeFailure(why, whySize, "only imported lines come in batches");
        return false;
    }
    if (!dataFilePath(kImportStateFileName, path, sizeof path)) {
        describeFailure(why, whySize, "the data directory's path is too long");
        return false;
    }
    return rememberImportedKeys(path, ids, count, why, whySize);
}

const WallSharing kSharing = {echoIsOn, newEchoLineId, noteLineForEcho, rememberLinesTakenIn};

}  // namespace

void shareWallWithEcho() { setWallSharing(&kSharing); }

IbolConfigResult readWallIbolConfig(IbolConfig* config, char* why, size_t whySize) {
    char door[kDoorPathSize];
    char native[kDoorPathSize];
    if (!doorIniPath(door, sizeof door) || !dosNativePath(door, native, sizeof native)) {
        *config = IbolConfig{};
        describeFailure(why, whySize, "the path of TAVI.INI is too long");
        return kIbolBad;
    }
    return readIbolConfig(native, config, why, whySize);
}
