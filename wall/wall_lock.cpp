#include "wall/wall_lock.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/bbs_host.h"
#include "platform/dos_file.h"
#include "platform/refused_files.h"
#include "wall/data_files.h"
#include "wall/lock_note.h"
#include "wall/wall_place.h"

namespace {

constexpr int32_t kLockRetryMs = 5;

// A door that finds the lock held waits on the lock itself, so that the
// kernel hands it the wall the moment the holder lets go, in slices of this
// long: after each, it looks again at what is in the way, as a reader's
// lock that came meanwhile is no door's and is to be replaced, not waited
// for.
constexpr int32_t kLockSliceMs = 20;

// A wait for the wall no caller notices: only a longer one is told.
constexpr int32_t kQuietWaitMs = 250;

// How many retries a swapped-out lock file's last holder is waited for.
constexpr int kReplaceWaitTries = 2000;

// The most bytes of a swapped-out lock file that are carried over: a
// batch's note of many lines is long, and what is longer is no note of the
// door's.
constexpr int64_t kCarryMax = int64_t{1} << 30;

// The lock's run state.
struct WallLockState {
    bool replacedReported;  // the replaced lock file went to the BBS log
    bool cannotSwap;        // the file system cannot swap names: a replacement is a link and a rename
} lockState;

// Takes the lock of the lock file open as handle, waiting up to waitMs for
// it (0 tries once), on the lock itself; where the layer cannot wait so,
// after one of the host's pauses. *waited grows by the time the wait took
// when the lock was not had, and *canBlock goes false when the layer could
// not wait. False with kDosLockViolation when another holds it still.
bool takeLock(int handle, int32_t waitMs, int32_t* waited, bool* canBlock) {
    if (waitMs <= 0) return dosLockRegion(handle, 0, 1);
    if (*canBlock) {
        if (dosLockRegionWaiting(handle, 0, 1, waitMs)) return true;
        if (dosLastError() == kDosLockViolation) {
            *waited += waitMs;
            return false;
        }
        *canBlock = false;
    }
    const int32_t pause = waitMs < kLockRetryMs ? waitMs : kLockRetryMs;
    bbs.sleep_ms(pause);
    *waited += pause;
    return dosLockRegion(handle, 0, 1);
}

// Opens TAVI.LCK, creating it when it is missing (its name committed to the
// disk before a note in it can matter); -1 when neither works.
int openLockFile() {
    char path[kDoorPathSize];
    if (!wallLockPath(path, sizeof path)) return -1;
    int handle = dosOpenOrCreate(path, kDosReadWrite, kDosDenyNone, nullptr, 0, nullptr);
    if (handle < 0) logRefusedFile();
    return handle;
}

// Reads the first length bytes of the file open as handle into bytes;
// false when they cannot be read.
bool readStart(int handle, int64_t length, std::vector<char>* bytes) {
    bytes->resize(static_cast<size_t>(length));
    return dosReadAt(handle, 0, bytes->data(), static_cast<uint32_t>(length));
}

// Brings the bytes of the lock file `from` (the note of a change a crash cut
// short) over into the lock file `own` and commits them there, unless own
// holds a note of its own; own may hold their start, as a carry that a
// crash or a power cut cut short left it, and gets them whole. They go in
// one write, so that a cut leaves own empty, with their start, or with all
// of them. False when a file could not be read, written or committed.
bool carryNote(int from, int own) {
    int64_t length = dosFileLength(from);
    int64_t ownLength = dosFileLength(own);
    if (length < 0 || ownLength < 0 || length > kCarryMax) return false;
    if (length == 0) return true;
    std::vector<char> note;
    std::vector<char> mine;
    if (!readStart(from, length, &note) || !readStart(own, ownLength < length ? ownLength : length, &mine)) {
        return false;
    }
    if (ownLength > length || (!mine.empty() && std::memcmp(mine.data(), note.data(), mine.size()) != 0)) return true;
    return writeCommittedLockNote(own, note.data(), static_cast<uint32_t>(length));
}

// Lets the old lock file open as swapped under the swap name go, its note
// committed in the holder's file: deleted, or, where it must stay (a reader
// holds it), emptied and the cut committed. The swap's names are committed
// first (a commit of the directory, which commits a delete too), so that no
// power cut finds the old file under TAVI.LCK again with its note gone.
// False when a step failed.
bool letSwappedFileGo(int swapped, const char* path, bool mayDelete) {
    if (mayDelete && dosDelete(path)) return dosCommitDirectoryOf(path);
    if (!dosCommitDirectoryOf(path)) return false;
    return dosFileLength(swapped) == 0 || (dosSetLength(swapped, 0) && dosCommit(swapped));
}

// Frees the name path of an empty file that a replacement left there and no
// door holds; true when nothing is under the name now. One that holds a
// note (a lock file put out by a replacement a crash cut short) stays for a
// holder of the lock to carry over, and so does one a door or a reader
// holds.
bool clearLeftover(const char* path) {
    int handle = dosOpen(path, kDosReadWrite, kDosDenyNone);
    if (handle < 0) return dosNotFound(dosLastError());
    // Held by a door or a reader, gone meanwhile, or holding a note.
    bool leftover = dosLockRegion(handle, 0, 1) && dosHandleIsPath(handle, path) && dosFileLength(handle) == 0;
    bool deleted = leftover && dosDelete(path);
    unlockWall(handle);
    return deleted;
}

// What looking under the swap name came to.
enum SwapState {
    kSwapSettled,  // nothing is there, or what was is settled
    kSwapBusy,     // a door still holds the file there
    kSwapFailed,   // it could not be opened, read or emptied
};

// Settles what a replacement left under the swap name for the holder of
// the lock file own (see wall_lock.h): an old lock file, once no door that
// took it before the swap holds it, gives over its note and goes; so does a
// new one that a replacement killed before the swap left. A file there that
// is own itself was swapped out after this process took the lock (whoever
// swapped it waits for this process), or is own's second name, which goes.
SwapState settleSwappedFile(int own) {
    char path[kDoorPathSize];
    char lockPath[kDoorPathSize];
    if (!dataFilePath(kLockSwapName, path, sizeof path) || !wallLockPath(lockPath, sizeof lockPath)) return kSwapSettled;
    for (int tries = 0; tries < kReplaceWaitTries; ++tries) {
        int swapped = dosOpen(path, kDosReadWrite, kDosDenyNone);
        if (swapped < 0) {
            // A link or a directory under the name is no lock file of a door's.
            return dosNotFound(dosLastError()) || dosLastRefusal() != nullptr ? kSwapSettled : kSwapFailed;
        }
        SwapState state = kSwapBusy;
        if (dosHandleIsPath(own, path)) {
            // Own file swapped out after this process took the lock: whoever
            // swapped it waits for this process. Or, with own still
            // TAVI.LCK, a second name of it that a replacement by a link,
            // cut short, left (one under way would hold a read lock on the
            // file, which keeps this process's lock out): it goes. The new
            // file that replacement made goes with the next one.
            if (dosHandleIsPath(own, lockPath)) dosDelete(path);
            state = kSwapSettled;
        } else if (dosLockRegion(swapped, 0, 1)) {
            // No door works on it. Every change of the swap name is made
            // under the lock of the file it names, so once this is still
            // that file, the name deleted is its own; an empty file that
            // stays does no harm.
            if (dosHandleIsPath(swapped, path)) {
                state = carryNote(swapped, own) && letSwappedFileGo(swapped, path, true) ? kSwapSettled : kSwapFailed;
            }
            dosUnlockRegion(swapped, 0, 1);
        } else if (dosLastError() != kDosLockViolation) {
            state = kSwapFailed;
        } else if (dosRegionHasReader(swapped, 0, 1)) {
            // A reader's lock: no door holds the file, and none will, as it
            // is no longer TAVI.LCK. Its name stays until a door can lock it
            // (whoever swaps next may lock it then), so only its bytes go.
            state = carryNote(swapped, own) && letSwappedFileGo(swapped, path, false) ? kSwapSettled : kSwapFailed;
        }
        dosClose(swapped);
        if (state != kSwapBusy) return state;
        bbs.sleep_ms(kLockRetryMs);
    }
    return kSwapBusy;
}

// The file to put in under TAVI.LCK: new, empty, made under path (the swap
// name, or the new name where names cannot be swapped) and locked by this
// process; -1 when there is none to be had now. An empty file left there
// that no door holds goes first. A file put in is always new and empty, so
// a holder whose file is put out after it took the lock has no note to
// miss.
int takeSwapFile(const char* path) {
    if (!clearLeftover(path)) return -1;
    int handle = dosCreateNew(path);
    if (handle < 0) return -1;  // another door made one first
    // Until this process has its lock, a holder may take the file as a
    // leftover and delete it: then it is no longer under the swap name.
    if (!dosLockRegion(handle, 0, 1) || !dosHandleIsPath(handle, path)) {
        unlockWall(handle);
        return -1;
    }
    return handle;
}

// Puts a new lock file in the place of the old one open as old, still
// TAVI.LCK, where the file system cannot swap two names (see wall_lock.h):
// the new file is made under TAVI_LCK.NEW, the old one is given the swap
// name as a second name (a link, which never replaces), and the new one is
// renamed over TAVI.LCK in one step, which every file system can do. That
// ends as the swap ends, the old file under the swap name for a holder to
// settle, with one difference: no door may hold the old file then, since a
// FUSE file system may give each name of a file a node of its own, and a
// lock taken through TAVI.LCK is not seen through the swap name. So this
// process keeps every door off it meanwhile with a read lock, as the
// reader's; a door that took the old file's lock once it goes finds it is
// no longer TAVI.LCK and starts over. The link is committed before the
// rename, so that a power cut finds the old file (and its note) under the
// swap name or TAVI.LCK, never under neither. While this process holds the
// file under the new name, no other process replaces; a second name that
// one cut short left goes. Returns the new file's handle, its lock held, or
// -1 when no replacement was made now.
int replaceByLink(int old, const char* path, const char* swapPath) {
    char newPath[kDoorPathSize];
    if (!dataFilePath(kLockNewName, newPath, sizeof newPath)) return -1;
    int fresh = takeSwapFile(newPath);
    if (fresh < 0) return -1;
    bool kept = dosShareRegion(old, 0, 1);  // fails while a door holds it
    bool linked = kept && dosHandleIsPath(old, path) &&
                  (dosHandleIsPath(old, swapPath) ? dosDelete(swapPath) : clearLeftover(swapPath)) &&
                  dosLink(path, swapPath);
    if (linked && dosCommitDirectoryOf(swapPath) && dosRenameOver(newPath, path)) return fresh;
    if (linked) dosDelete(swapPath);  // the name this call gave
    dosDelete(newPath);               // under its lock, still this file's name
    unlockWall(fresh);
    if (kept) dosUnlockRegion(old, 0, 1);
    return -1;
}

// The lock file held open as handle, still TAVI.LCK, is kept from this
// process by a read lock of a program that may only read it: puts a new
// lock file in its place (see wall_lock.h), by a swap of names, or where
// the file system cannot swap names, by a link and a rename. Returns the
// new file's handle, its lock held, or -1 when no replacement was made now.
int replaceLockFile(int handle) {
    char path[kDoorPathSize];
    char swapPath[kDoorPathSize];
    if (!wallLockPath(path, sizeof path) || !dataFilePath(kLockSwapName, swapPath, sizeof swapPath)) return -1;
    int fresh = -1;
    // The old file under the swap name and still under TAVI.LCK, in that
    // order: a replacement by a link was here (and may be under way), so
    // this file system cannot swap names. Under the swap name alone it was
    // swapped out meanwhile by a process that can swap; a file swapped out
    // never comes back under TAVI.LCK, so the order of the two looks tells
    // the one from the other.
    if (!lockState.cannotSwap && dosHandleIsPath(handle, swapPath) && dosHandleIsPath(handle, path)) {
        lockState.cannotSwap = true;
    }
    if (!lockState.cannotSwap) {
        fresh = takeSwapFile(swapPath);
        if (fresh < 0) return -1;
        // While this process holds the file under the swap name, no other
        // process swaps; the old file it puts out is settled as a holder
        // does.
        if (!dosExchange(swapPath, path)) {
            DosError error = dosLastError();
            dosDelete(swapPath);  // under its lock, still this file's name
            unlockWall(fresh);
            fresh = -1;
            // bindfs and other FUSE file systems, NFS: EINVAL, ENOSYS or
            // EOPNOTSUPP.
            if (error != kDosInvalidParameter && error != kDosGeneralFailure) return -1;
            lockState.cannotSwap = true;
        }
    }
    if (lockState.cannotSwap) fresh = replaceByLink(handle, path, swapPath);
    if (fresh < 0) return -1;
    if (!lockState.replacedReported && bbs.log_printf != nullptr) {
        bbs.log_printf(0, "TAVI: %s was held by a program that may only read it; made afresh", path);
    }
    lockState.replacedReported = true;
    return fresh;
}

// The output is written out first (a pause of 0 does that): a pause inside
// the locked work must never wait for output to drain.
void writeOutOutput() {
    if (bbs.sleep_ms != nullptr) bbs.sleep_ms(0);
}

// The lock of handle, whose file is TAVI.LCK, made the wall lock: a swapped
// out lock file settled, then a crash's note; -1 with *why set when either
// cannot be now.
int holdWallLock(int handle, WallLockResult* why) {
    SwapState swap = settleSwappedFile(handle);
    if (swap != kSwapSettled || !settleWallNote(handle)) {
        unlockWall(handle);
        *why = swap == kSwapBusy ? kWallLockTimedOut : kWallLockFailed;
        return -1;
    }
    *why = kWallLockHeld;
    return handle;
}

}  // namespace

int lockWall(int32_t waitMs, WallLockResult* why) {
    WallLockResult ignored;
    if (why == nullptr) why = &ignored;
    char path[kDoorPathSize];
    if (!wallLockPath(path, sizeof path)) {
        *why = kWallLockFailed;
        return -1;
    }
    int handle = -1;
    int32_t waited = 0;
    int32_t wait = 0;  // how long the next take of the lock may wait for it
    bool canBlock = true;
    for (;;) {
        if (handle < 0) handle = openLockFile();
        if (handle < 0) {
            *why = kWallLockFailed;
            return -1;
        }
        bool locked = takeLock(handle, wait, &waited, &canBlock);
        if (!locked && dosLastError() != kDosLockViolation) {
            *why = kWallLockFailed;
            dosClose(handle);
            return -1;
        }
        bool current = true;  // the file is still TAVI.LCK, as far as is known
        // Only a reader's lock keeps this one out. Asked of the lock in the
        // way now, not as "no door holds it": a door that let go since the
        // try above must not be taken for a reader.
        if (!locked && dosRegionHasReader(handle, 0, 1)) {
            current = dosHandleIsPath(handle, path);
            int fresh = current ? replaceLockFile(handle) : -1;
            if (fresh >= 0) {
                dosClose(handle);
                handle = fresh;
                locked = true;
            }
        }
        // A lock of a file that is no longer TAVI.LCK keeps nobody out.
        if (locked && dosHandleIsPath(handle, path)) return holdWallLock(handle, why);
        if (waited >= waitMs) {
            if (locked) unlockWall(handle);
            else dosClose(handle);
            *why = kWallLockTimedOut;
            return -1;
        }
        if (locked || !current) {
            unlockWall(handle);
            handle = -1;  // the file now under the name, at once
            waited += kLockRetryMs;
            wait = 0;
        } else {
            wait = waitMs - waited < kLockSliceMs ? waitMs - waited : kLockSliceMs;
        }
    }
}

int lockWallWaiting(void (*notice)(), WallLockResult* why) {
    WallLockResult ignored;
    if (why == nullptr) why = &ignored;
    writeOutOutput();
    int lock = lockWall(kQuietWaitMs, why);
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

void resetWallLock() {
    lockState.replacedReported = false;
    lockState.cannotSwap = false;
}
