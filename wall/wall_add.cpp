#include "wall/wall_add.h"

#include <cstdio>
#include <cstring>

#include "platform/bbs_host.h"
#include "platform/cold_storage.h"
#include "platform/dos_file.h"
#include "platform/refused_files.h"
#include "wall/data_files.h"
#include "wall/history.h"
#include "wall/lock_note.h"
#include "wall/wall_lock.h"
#include "wall/wall_notes.h"
#include "wall/wall_place.h"
#include "wall/wall_sharing.h"
#include "wall/wall_store.h"

namespace {

// The add pipeline's run state.
struct AddState {
    bool movesNoted;   // the lock file holds this add's note of its moves down
    bool failed;       // failedFile holds the file behind the last failure
};
AddState pipeline;

// The file behind the last failure; apart from the run state, since only a
// failure writes it.
char failedFile[kDoorPathSize] TAVI_COLD_STORAGE;

WallAddResult failWith(WallAddResult result, const char* path) {
    std::snprintf(failedFile, sizeof failedFile, "%s", path != nullptr ? path : "");
    pipeline.failed = true;
    return result;
}

// wallAddFailure, the file behind it kept for the BBS log.
WallAddResult failedStep(WallAddResult step, DosError error, const char* path) {
    return failWith(wallAddFailure(step, error), path);
}

// Takes the lock for an add (wall/wall_lock.h); -1 with *result set when it
// cannot be had.
int lockForAdd(void (*notice)(), WallAddResult* result) {
    WallLockResult why;
    int lock = lockWallWaiting(notice, &why);
    if (lock < 0) {
        char path[kDoorPathSize] = "";
        wallLockPath(path, sizeof path);
        *result = failWith(why == kWallLockTimedOut ? kWallAddLockTimedOut : kWallAddLockFailed, path);
    }
    return lock;
}

WallAddResult historyFailure(HistoryResult r, const char* path) {
    return failedStep(kWallAddHistoryFailed, r == kHistoryDiskFull ? kDosDiskFull : dosLastError(), path);
}

// Makes the history log when it is missing, so that the history can be
// viewed from the first add on, when no line has left the wall yet.
void makeHistoryLog() {
    int log = openHistoryLog();
    if (log >= 0) dosClose(log);
}

// Lets the history log go after the oldest line's move to it failed, the
// line still on the wall: an entry that was appended is cut off again, and
// the rotation's note goes once nothing of the move is left; when the cut is
// not confirmed the note stays, and the next holder of the lock undoes it.
void undoRetirement(int lock, int log, const WallRotationNote& note, bool appended) {
    bool undone = !appended || cutHistoryBack(log, note.logBefore, note.entry, note.logAfter - note.logBefore);
    dosClose(log);
    if (undone) clearWallNote(lock);
}

// Moves the oldest line (position wallSize) to the history, under the lock.
// The entry is built from the file as it is now, not as this caller last
// saw it: another node may have added a line since, and the line deleted
// here must be the one logged. An empty file (the placeholder an older
// version kept for a caller typing an alias, never filled, or a crash's
// leftover) holds no line and leaves no entry.
WallAddResult retireOldestLine(int lock) {
    const int position = wallPlace().wallSize;
    char path[kDoorPathSize];
    char logPath[kDoorPathSize];
    if (!wallLinePath(position, path, sizeof path) || !historyPath(logPath, sizeof logPath)) {
        return failWith(kWallAddNotStored, nullptr);
    }
    char record[kWallReadLimit];
    int32_t length = 0;
    WallLineState state = readWallFile(position, record, &length);
    if (state == kWallLineUnreadable) return failWith(kWallAddOldestUnreadable, path);
    if (state == kWallLineMissing || length == 0) {
        makeHistoryLog();
        if (state == kWallLineMissing || dosDelete(path) || dosNotFound(dosLastError())) {
            return kWallAddStored;
        }
        return failWith(kWallAddOldestStuck, path);
    }

    char entry[kHistoryEntrySize + 1];
    storedHistoryEntry(record, static_cast<size_t>(length), entry);

    int log = openHistoryLog();
    if (log < 0) return historyFailure(kHistoryFailed, logPath);
    const int64_t entryLength = static_cast<int64_t>(std::strlen(entry));
    WallRotationNote note;
    note.position = position;
    note.logBefore = dosFileLength(log);
    note.logAfter = note.logBefore + entryLength;
    note.lineHash = wallBytesHash(record, length);
    std::memcpy(note.entry, entry, static_cast<size_t>(entryLength));
    note.entryKnown = true;
    char lockPath[kDoorPathSize] = "";
    wallLockPath(lockPath, sizeof lockPath);
    if (note.logBefore < 0 || !noteWallRotation(lock, note)) {
        DosError error = dosLastError();
        undoRetirement(lock, log, note, false);
        return failedStep(kWallAddLockFailed, error, note.logBefore < 0 ? logPath : lockPath);
    }
    int64_t before;
    HistoryResult appended = appendHistoryEntry(log, entry, &before);
    if (appended == kHistoryAppended && before != note.logBefore) {
        // A writer that takes no lock (a DOS copy of the door) appended
        // since the note: the note names where the entry went instead.
        note.logBefore = before;
        note.logAfter = before + entryLength;
        if (!noteWallRotation(lock, note)) {
            undoRetirement(lock, log, note, true);
            return failWith(kWallAddLockFailed, lockPath);
        }
    }
    // The entry is on the disk before the line leaves the wall: a power cut
    // must never keep the delete without it. An entry not on the disk for
    // certain comes off again.
    if (appended != kHistoryAppended || !dosCommit(log)) {
        undoRetirement(lock, log, note, appended == kHistoryAppended);
        return historyFailure(appended, logPath);
    }
    // A line that cannot leave the wall must not stay in the history too.
    if (!dosDelete(path) && !dosNotFound(dosLastError())) {
        undoRetirement(lock, log, note, true);
        return failWith(kWallAddOldestStuck, path);
    }
    dosClose(log);
    // The delete is committed before the note of the moves takes the
    // rotation's place: a power cut that kept that note and lost the delete
    // would leave the line on the wall and in the history. When it is not
    // confirmed the note stays, and the next holder of the lock settles it.
    if (!dosCommitDirectoryOf(path)) return failWith(kWallAddNotDurable, path);
    return kWallAddStored;
}

// What an add tells the program that shares the wall, decided before the
// lock is taken.
struct SharingPlan {
    bool active;            // the program hears of this line
    WallLineOrigin origin;  // whose line it is: own or imported
    uint64_t id;            // the line's id for the program
};

// An own line is told of while the program shares own lines, an imported
// one whenever a program is there to remember it.
SharingPlan planSharing(WallLineOrigin origin, uint64_t id) {
    clearWallSharingFailure();
    SharingPlan tell = {false, origin, id};
    const WallSharing* sharing = wallSharing();
    if (sharing == nullptr || sharing->lineStored == nullptr) return tell;
    if (origin == kWallLineOwn) {
        if (sharing->sharesOwnLines == nullptr || sharing->newLineId == nullptr || !sharing->sharesOwnLines()) {
            return tell;
        }
        tell.id = sharing->newLineId();
    }
    tell.active = true;
    return tell;
}

// Notes the line about to be stored in the lock file; false when there is
// no note (none needed, or it could not be written).
bool noteBeforeStore(int lock, const SharingPlan& tell, int position, int copiesBefore, int64_t historyBefore,
                     const char (&record)[kWallRecordSize]) {
    if (!tell.active) return false;
    WallNewLineNote note = {tell.origin, tell.id, position, copiesBefore, historyBefore, {}};
    std::memcpy(note.record, record, kWallRecordSize);
    return noteNewWallLine(lock, note);
}

// Tells the program of the stored line. Its note goes once that is done;
// when it could not be done, the note stays, and whoever takes the lock next
// tries again.
void tellAfterStore(int lock, const SharingPlan& tell, bool noted, const char (&record)[kWallRecordSize]) {
    if (!tell.active) return;
    if (tellLineStored(tell.origin, tell.id, record, noted) && noted) clearWallNote(lock);
}

// After a line was put on the wall, its name committed to the disk or not
// (its directory's commit failed): the program hears of a committed line
// now; of one that a power cut may undo, only when no note lets the next
// holder of the lock look again.
void tellOfPlacedLine(int lock, const SharingPlan& tell, bool noted, bool committed,
                      const char (&record)[kWallRecordSize]) {
    if (committed || !noted) tellAfterStore(lock, tell, noted, record);
}

// Commits the names changed in the directory of path to the disk, this
// add's moves down among them, then lets the moves' note go; false when the
// commit failed, and the note stays for the next holder of the lock. The
// note goes only now, or a power cut could keep it gone and lose a move: the
// gap would push a line off the wall on the next add.
bool commitNames(int lock, const char* path) {
    if (!dosCommitDirectoryOf(path)) return false;
    if (pipeline.movesNoted) dropWallMoves(lock);
    pipeline.movesNoted = false;
    return true;
}

// Makes room for a new line 1 under the lock: the oldest line to the
// history, every other line down by one. A line that cannot move keeps its
// place, and so, one after the other, do the lines above it. A free line 1
// (an add cut short after its moves left it, or the sysop took the line
// away) is room enough: nothing moves. The moves' note stays until the
// caller has committed their names (commitNames).
WallAddResult makeRoom(int lock) {
    char line1[kDoorPathSize];
    if (!wallLinePath(1, line1, sizeof line1)) return failWith(kWallAddNotStored, nullptr);
    if (!dosExists(line1) && dosNotFound(dosLastError())) {
        makeHistoryLog();
        return kWallAddStored;
    }
    WallAddResult r = retireOldestLine(lock);
    if (r != kWallAddStored) return r;
    // Noted, in the rotation's note's place and on the disk before the first
    // move: a rotation's note that a power cut brought back would take a
    // line moved into the oldest place for the one that left, and a crash
    // between two moves leaves a gap that the next holder of the lock closes.
    if (!noteWallMoves(lock, wallPlace().wallSize - 1)) {
        DosError error = dosLastError();
        clearWallNote(lock);  // no line has moved: either note may go
        char lockPath[kDoorPathSize] = "";
        wallLockPath(lockPath, sizeof lockPath);
        return failedStep(kWallAddLockFailed, error, lockPath);
    }
    pipeline.movesNoted = true;
    char from[kDoorPathSize];
    char to[kDoorPathSize];
    for (int j = wallPlace().wallSize - 1; j >= 1; --j) {
        if (wallLinePath(j, from, sizeof from) && wallLinePath(j + 1, to, sizeof to)) dosRename(from, to);
    }
    return kWallAddStored;
}

// Writes the record of name and text as line 1, whole or not at all: under a
// temporary name first, then renamed into place (a rename never replaces, so
// a line 1 that could not move down is kept). The rename is the moment the
// line is stored, so the note for the program that shares the wall goes
// just before it, when line 1's name is free for it.
WallAddResult placeLineOne(int lock, const char* name, const char* text, const SharingPlan& tell) {
    char temp[kDoorPathSize];
    char line1[kDoorPathSize];
    if (!dataFilePath(kNewLineName, temp, sizeof temp) || !wallLinePath(1, line1, sizeof line1)) {
        return failWith(kWallAddNotStored, nullptr);
    }
    dosDelete(temp);  // a crashed add's
    int handle = dosCreateNew(temp);
    if (handle < 0) {
        logRefusedFile();
        return failedStep(kWallAddLineOneFailed, dosLastError(), temp);
    }
    char record[kWallRecordSize];
    formatWallRecord(name, text, record);
    // Its bytes are on the disk before its name takes line 1's place.
    bool written = dosWrite(handle, record, kWallRecordSize) == kWallRecordSize && dosCommit(handle);
    DosError error = dosLastError();
    dosClose(handle);
    if (written) {
        bool noted = false;
        if (tell.active && !dosExists(line1)) {
            // The new line's note takes the place of the moves' note, whose
            // names are committed first.
            if (pipeline.movesNoted && !commitNames(lock, line1)) {
                dosDelete(temp);
                return failWith(kWallAddNotDurable, line1);
            }
            noted = noteBeforeStore(lock, tell, 1, 0, -1, record);
        }
        if (dosRename(temp, line1)) {
            // "Stored" once the names are committed: line 1's and every move
            // before it.
            bool committed = commitNames(lock, line1);
            tellOfPlacedLine(lock, tell, noted, committed, record);
            return committed ? kWallAddStored : failWith(kWallAddNotDurable, line1);
        }
        error = dosLastError();
        if (noted) clearWallNote(lock);
    }
    dosDelete(temp);
    return failedStep(kWallAddLineOneFailed, error, line1);
}

// Lets the lock go after an add. A note of its moves down that it still
// holds goes once their names are committed, or stays for the next holder.
void unlockAfterAdd(int lock) {
    char line1[kDoorPathSize];
    if (pipeline.movesNoted && wallLinePath(1, line1, sizeof line1)) commitNames(lock, line1);
    pipeline.movesNoted = false;
    unlockWall(lock);
}

// An add of a line whose name is known, told of as origin and id.
WallAddResult addLine(const char* name, const char* text, void (*notice)(), WallLineOrigin origin, uint64_t id) {
    pipeline.failed = false;
    SharingPlan tell = planSharing(origin, id);
    WallAddResult result;
    int lock = lockForAdd(notice, &result);
    if (lock < 0) return result;
    result = makeRoom(lock);
    if (result == kWallAddStored) result = placeLineOne(lock, name, text, tell);
    unlockAfterAdd(lock);
    return result;
}

}  // namespace

WallAddResult addWallLine(const char* name, const char* text, void (*notice)()) {
    return addLine(name, text, notice, kWallLineOwn, 0);
}

WallAddResult addImportedWallLine(const char* name, const char* text, uint64_t id) {
    return addLine(name, text, nullptr, kWallLineImported, id);
}

WallAddResult wallAddFailure(WallAddResult step, DosError error) {
    return error == kDosDiskFull ? kWallAddDiskFull : step;
}

const char* wallAddReason(WallAddResult result) {
    switch (result) {
        case kWallAddStored: return "stored";
        case kWallAddLockTimedOut: return "the wall was busy for too long";
        case kWallAddLockFailed: return "the wall's lock file could not be used";
        case kWallAddOldestUnreadable: return "the oldest line could not be read";
        case kWallAddOldestStuck: return "the oldest line could not be removed";
        case kWallAddHistoryFailed: return "the history log could not be written";
        case kWallAddDiskFull: return "the disk is full";
        case kWallAddLineOneFailed: return "line 1 could not be written";
        case kWallAddNotDurable: return "the disk reported an error while saving it";
        default: return "the data directory cannot be used";
    }
}

const char* wallAddFailedFile() { return pipeline.failed ? failedFile : ""; }

void resetWallAdd() {
    pipeline.movesNoted = false;
    pipeline.failed = false;
    resetWallLock();
}
