#include "wall/wall_remove.h"

#include <cstring>

#include "platform/dos_file.h"
#include "wall/data_files.h"
#include "wall/history.h"
#include "wall/lock_note.h"
#include "wall/wall_lock.h"
#include "wall/wall_notes.h"
#include "wall/wall_place.h"

namespace {

WallRemoveResult lockFailure(WallLockResult why) {
    return why == kWallLockTimedOut ? kWallRemoveLockTimedOut : kWallRemoveLockFailed;
}

WallRemoveResult noteFailure() {
    return dosLastError() == kDosDiskFull ? kWallRemoveDiskFull : kWallRemoveLockFailed;
}

// Notes the removal of the line read into removed and, for a line that goes
// to the history, appends its entry, in that order: the note tells whoever
// comes next whether the entry got in. kWallRemoved when both are done.
WallRemoveResult noteAndLog(int lock, WallRemovalNote* note, bool toHistory, const RemovedLine& removed) {
    note->logBefore = -1;
    note->logAfter = -1;
    if (!toHistory || removed.length == 0) return noteWallRemoval(lock, *note) ? kWallRemoved : noteFailure();

    // The entry as if the line had fallen off the wall.
    char entry[kHistoryEntrySize + 1];
    storedHistoryEntry(removed.record, static_cast<size_t>(removed.length), entry);
    int log = openHistoryLog();
    if (log < 0) return kWallRemoveHistoryFailed;
    const int64_t entryLength = static_cast<int64_t>(std::strlen(entry));
    note->logBefore = dosFileLength(log);
    note->logAfter = note->logBefore + entryLength;
    std::memcpy(note->entry, entry, static_cast<size_t>(entryLength));
    note->entryKnown = true;
    WallRemoveResult result = kWallRemoved;
    int64_t before = -1;
    bool undone = true;  // an entry not committed is off the log again
    if (note->logBefore < 0) {
        result = kWallRemoveHistoryFailed;
    } else if (!noteWallRemoval(lock, *note)) {
        result = noteFailure();
    } else {
        HistoryResult appended = appendHistoryEntry(log, entry, &before);
        if (appended == kHistoryDiskFull) {
            result = kWallRemoveDiskFull;
        } else if (appended != kHistoryAppended) {
            result = kWallRemoveHistoryFailed;
        } else {
            if (before != note->logBefore) {
                // A writer that takes no lock (a DOS copy of the door)
                // appended since the note: the note names where the entry
                // went instead, or the entry comes off again (never
                // another's) and the line stays.
                note->logBefore = before;
                note->logAfter = before + entryLength;
                if (!noteWallRemoval(lock, *note)) result = kWallRemoveHistoryFailed;
            }
            // The line leaves only once its entry is committed to the disk:
            // one not on the disk for certain comes off again, and the line
            // stays.
            if (result == kWallRemoved && !dosCommit(log)) result = kWallRemoveHistoryFailed;
            if (result != kWallRemoved && !cutHistoryBack(log, before, entry, entryLength)) undone = false;
        }
    }
    dosClose(log);
    // An entry that stays in the log keeps its note, for the next holder of
    // the lock to settle.
    if (!undone) return kWallRemoveUnsettled;
    if (result != kWallRemoved) clearWallNote(lock);
    return result;
}

WallRemoveResult removeUnderLock(int lock, int position, bool toHistory, RemovedLine* removed) {
    WallLineState state = readWallFile(position, removed->record, &removed->length);
    if (state == kWallLineMissing) return kWallRemoveNoLine;
    if (state == kWallLineUnreadable) return kWallRemoveUnreadable;
    // Its caller's line would go to the history instead of into it.
    if (removed->length == 0 && wallLineHeld(position)) return kWallRemoveCallersPlace;

    WallRemovalNote note = {};
    note.position = position;
    note.lastLine = wallPlace().wallSize;
    note.lineHash = wallBytesHash(removed->record, removed->length);
    WallRemoveResult result = noteAndLog(lock, &note, toHistory, *removed);
    if (result != kWallRemoved) return result;
    switch (finishWallRemoval(lock, note, &removed->stuckLine)) {
        case kRemovalDone: return kWallRemoved;
        case kRemovalGapLeft: return kWallRemovedGapLeft;
        case kRemovalStuck: return kWallRemoveStuck;
        case kRemovalUndone: return kWallRemoveUndone;
        default: return kWallRemoveUnsettled;
    }
}

}  // namespace

WallRemoveResult removeWallLine(int position, bool toHistory, void (*notice)(), RemovedLine* removed) {
    *removed = RemovedLine{};
    char path[kDoorPathSize];
    if (position < 1 || position > wallPlace().wallSize || !wallLinePath(position, path, sizeof path)) {
        return kWallRemoveNotDone;
    }
    WallLockResult why;
    int lock = lockWallWaiting(notice, &why);
    if (lock < 0) return lockFailure(why);
    WallRemoveResult result = removeUnderLock(lock, position, toHistory, removed);
    unlockWall(lock);
    return result;
}

const char* wallRemoveReason(WallRemoveResult result) {
    switch (result) {
        case kWallRemoved: return "removed";
        case kWallRemovedGapLeft: return "removed, but a line below it could not move up";
        case kWallRemoveNoLine: return "no line stands there";
        case kWallRemoveCallersPlace: return kCallersPlace;
        case kWallRemoveUnreadable: return "the line could not be read";
        case kWallRemoveLockTimedOut: return "the wall was busy for too long";
        case kWallRemoveLockFailed: return "the wall's lock file could not be used";
        case kWallRemoveHistoryFailed: return "the history log could not be written";
        case kWallRemoveDiskFull: return "the disk is full";
        case kWallRemoveStuck: return "the line's file could not be deleted";
        case kWallRemoveUndone: return "the line or the history changed meanwhile, so the line stays";
        case kWallRemoveUnsettled: return "the removal could not be finished; the next change of the wall finishes it";
        default: return "the data directory cannot be used";
    }
}

const char kCallersPlace[] = "the place of a caller who is choosing a name; a door holds it";

bool wallLineHeld(int position) {
    char path[kDoorPathSize];
    if (!wallLinePath(position, path, sizeof path)) return true;
    int handle = dosOpen(path, kDosRead, kDosDenyNone);
    if (handle < 0) return !dosNotFound(dosLastError());
    bool held = dosRegionHasLocker(handle, 0, kWallRecordSize);
    dosClose(handle);
    return held;
}

bool moveWallLine(int from, int to) {
    char a[kDoorPathSize];
    char b[kDoorPathSize];
    return wallLinePath(from, a, sizeof a) && wallLinePath(to, b, sizeof b) && dosRename(a, b);
}
