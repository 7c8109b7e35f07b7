#include "wall/wall_lock.h"

#include <cstdio>

#include "door/door_options.h"
#include "host/bbs_host.h"
#include "host/dos_file.h"
#include "host/refused_files.h"
#include "wall/data_files.h"

namespace {

constexpr int32_t kLockRetryMs = 5;

// How many retries a replaced lock file's last holder is waited for.
constexpr int kReplaceWaitTries = 2000;

// The lock's run state.
struct {
    bool replacedReported;  // the replaced lock file went to the BBS log
} L;

// Opens TAVI.LCK, creating it when it is missing; -1 when neither works.
int openLockFile() {
    char path[kDoorPathSize];
    if (!wallLockPath(path, sizeof path)) return -1;
    int handle = dosOpen(path, kDosReadWrite, kDosDenyNone);
    if (handle < 0 && dosLastError() == kDosFileNotFound) {
        // Its name lasts before a note in it can matter.
        handle = dosCreateNew(path);
        if (handle >= 0 && !dosCommitDirectoryOf(path)) {
            dosClose(handle);
            return -1;
        }
    }
    // Another process may have created it in between.
    if (handle < 0 && dosLastError() == kDosFileExists) handle = dosOpen(path, kDosReadWrite, kDosDenyNone);
    if (handle < 0) logRefusedFile();
    return handle;
}

// The lock file held open as handle is in the way of a program that may
// only read it: deletes it so that the next open makes it afresh, and waits
// until no door that took the old one in the meantime holds it.
void replaceLockFile(int handle) {
    char path[kDoorPathSize];
    if (!wallLockPath(path, sizeof path) || !dosDelete(path)) return;
    if (!L.replacedReported && bbs.log_printf != nullptr) {
        bbs.log_printf(0, "TAVI: %s was held by a program that may only read it; made afresh", path);
    }
    L.replacedReported = true;
    // Such a door is done in milliseconds; a probe that keeps failing must
    // not hold this one for ever.
    for (int tries = 0; tries < kReplaceWaitTries && dosRegionHasLocker(handle, 0, 1); ++tries) {
        bbs.sleep_ms(kLockRetryMs);
    }
}

// The output is written out first (a pause of 0 does that): a pause inside
// the locked work must never wait for output to drain.
void writeOutOutput() {
    if (bbs.sleep_ms != nullptr) bbs.sleep_ms(0);
}

}  // namespace

int lockWall(int32_t waitMs, WallLockResult* why) {
    WallLockResult ignored;
    if (why == nullptr) why = &ignored;
    int handle = -1;
    for (int32_t waited = 0;; waited += kLockRetryMs) {
        if (handle < 0) handle = openLockFile();
        if (handle < 0) {
            *why = kWallLockFailed;
            return -1;
        }
        if (dosLockRegion(handle, 0, 1)) {
            // A lock on a file that was replaced meanwhile keeps nobody out.
            if (!dosHandleDeleted(handle)) {
                if (!settleWallNote(handle)) {
                    unlockWall(handle);
                    *why = kWallLockFailed;
                    return -1;
                }
                *why = kWallLockHeld;
                return handle;
            }
        } else if (dosLastError() != kDosLockViolation) {
            *why = kWallLockFailed;
            dosClose(handle);
            return -1;
        } else if (dosRegionHasReader(handle, 0, 1)) {
            // Only a reader's lock keeps this one out. Asked of the lock in
            // the way now, not as "no door holds it": a door that let go
            // since the try above must not be taken for a reader, or its
            // file would be made afresh under a door that took it meanwhile.
            replaceLockFile(handle);
        } else if (waited < waitMs) {
            bbs.sleep_ms(kLockRetryMs);
            continue;  // the same file, another try
        }
        dosClose(handle);
        handle = -1;
        if (waited >= waitMs) {
            *why = kWallLockTimedOut;
            return -1;
        }
    }
}

int lockWallWaiting(void (*notice)(), WallLockResult* why) {
    WallLockResult ignored;
    if (why == nullptr) why = &ignored;
    writeOutOutput();
    int lock = lockWall(0, why);
    if (lock < 0 && *why == kWallLockTimedOut) {
        if (notice != nullptr) notice();
        writeOutOutput();
        lock = lockWall(kWallLockWaitMs, why);
    }
    return lock;
}

void unlockWall(int handle) {
    if (handle < 0) return;
    dosUnlockRegion(handle, 0, 1);
    dosClose(handle);
}

void resetWallLock() { L.replacedReported = false; }
