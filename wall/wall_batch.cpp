#include "wall/wall_batch.h"

#include <cstring>
#include <deque>
#include <vector>

#include "platform/dos_file.h"
#include "wall/batch_note.h"
#include "wall/data_files.h"
#include "wall/history.h"
#include "wall/lock_note.h"
#include "wall/wall_lock.h"
#include "wall/wall_place.h"
#include "wall/wall_sharing.h"
#include "wall/wall_store.h"

namespace {

// What adding the lines one by one to a wall of the given lines would do:
// the history's new entries, in order, and the wall afterwards. Each add
// fills a free line 1 and moves nothing; else it pushes line size off (an
// empty placeholder leaves no entry) and every line down by one, a free
// place with them.
void planBatch(const std::vector<WallBatchFile>& old, const WallBatchLine* lines, size_t count, WallBatch* b) {
    const size_t size = old.size();
    // The wall from line 1 down as it goes: each place an old line's index,
    // a new line's (size and up), or -1 when free.
    std::deque<long> wall;
    for (size_t p = 0; p < size; ++p) wall.push_back(old[p].present ? static_cast<long>(p) : -1);
    auto recordOf = [&](long at, char (&record)[kWallRecordSize]) {
        formatWallRecord(lines[at - static_cast<long>(size)].name, lines[at - static_cast<long>(size)].text, record);
    };
    for (size_t i = 0; i < count; ++i) {
        const long line = static_cast<long>(size + i);
        if (wall.front() < 0) {
            wall.front() = line;
            continue;
        }
        const long off = wall.back();
        wall.pop_back();
        wall.push_front(line);
        if (off < 0) continue;
        char entry[kHistoryEntrySize + 1];
        if (off < static_cast<long>(size)) {
            const WallBatchFile& f = old[static_cast<size_t>(off)];
            if (f.length == 0) continue;
            storedHistoryEntry(f.bytes, static_cast<size_t>(f.length), entry);
        } else {
            char record[kWallRecordSize];
            recordOf(off, record);
            storedHistoryEntry(record, kWallRecordSize, entry);
        }
        b->entries.append(entry);
    }
    b->wall.assign(size, WallBatchFile{});
    for (size_t p = 0; p < size; ++p) {
        WallBatchFile& f = b->wall[p];
        const long at = wall[p];
        if (at < 0) continue;
        if (at < static_cast<long>(size)) {
            f = old[static_cast<size_t>(at)];
        } else {
            f.present = true;
            f.length = kWallRecordSize;
            char record[kWallRecordSize];
            recordOf(at, record);
            std::memcpy(f.bytes, record, kWallRecordSize);
        }
    }
    b->ids.resize(count);
    for (size_t i = 0; i < count; ++i) b->ids[i] = lines[i].id;
}

// Reads wall lines 1 to size; false when one is a file the batch cannot
// rewrite exactly.
bool readOldWall(int size, std::vector<WallBatchFile>* old) {
    old->assign(static_cast<size_t>(size), WallBatchFile{});
    for (int n = 1; n <= size; ++n) {
        WallBatchFile& f = (*old)[static_cast<size_t>(n - 1)];
        char path[kDoorPathSize];
        WallLineState state = readWallFile(n, f.bytes, &f.length);
        if (state == kWallLineUnreadable || f.length >= kWallReadLimit) return false;
        f.present = state == kWallLineRead;
        // A directory in a line's place reads as missing, and moves no line.
        if (!f.present && (!wallLinePath(n, path, sizeof path) || !dosNotFound(dosCheckDirectory(path)))) {
            return false;
        }
        if (!f.present) f.length = 0;
        f.timeKnown = f.present && wallLineTime(n, &f.time);
    }
    return true;
}

WallAddResult oneByOne(const WallBatchLine* lines, size_t count, size_t* stored) {
    for (size_t i = 0; i < count; ++i) {
        WallAddResult r = addImportedWallLine(lines[i].name, lines[i].text, lines[i].id);
        if (r != kWallAddStored) return r;
        if (wallSharingFailure()[0] != '\0') return r;  // stored, but would come again: the caller stops
        *stored = i + 1;
    }
    return kWallAddStored;
}

}  // namespace

WallAddResult addImportedWallLines(const WallBatchLine* lines, size_t count, size_t* stored) {
    size_t ignored = 0;
    if (stored == nullptr) stored = &ignored;
    *stored = 0;
    clearWallSharingFailure();
    if (count == 0) return kWallAddStored;
    const WallSharing* sharing = wallSharing();
    if (sharing != nullptr && sharing->lineStored != nullptr && sharing->linesStored == nullptr) {
        return oneByOne(lines, count, stored);
    }
    WallLockResult why;
    int lock = lockWallWaiting(nullptr, &why);
    if (lock < 0) return why == kWallLockTimedOut ? kWallAddLockTimedOut : kWallAddLockFailed;
    std::vector<WallBatchFile> old;
    if (!readOldWall(wallPlace().wallSize, &old)) {
        unlockWall(lock);
        return oneByOne(lines, count, stored);
    }
    WallBatch b;
    b.wallSize = wallPlace().wallSize;
    planBatch(old, lines, count, &b);

    int log = openHistoryLog();
    if (log < 0) {
        unlockWall(lock);
        return wallAddFailure(kWallAddHistoryFailed, dosLastError());
    }
    const int64_t entriesLength = static_cast<int64_t>(b.entries.size());
    b.historyBefore = dosFileLength(log);
    b.historyAfter = b.historyBefore + entriesLength;
    if (b.historyBefore < 0 || !writeWallBatchNote(lock, b)) {
        WallAddResult r = wallAddFailure(kWallAddLockFailed, dosLastError());
        dosClose(log);
        clearWallNote(lock);
        unlockWall(lock);
        return r;
    }
    int64_t before = b.historyBefore;
    HistoryResult appended = b.entries.empty() ? kHistoryAppended : appendHistoryEntry(log, b.entries.c_str(), &before);
    bool noted = true;
    if (appended == kHistoryAppended && before != b.historyBefore) {
        // A writer that takes no lock (a DOS copy of the door) appended
        // since the note: the note names where the entries went instead.
        b.historyBefore = before;
        b.historyAfter = before + entriesLength;
        noted = writeWallBatchNote(lock, b);
    }
    // The entries are on the disk before any line leaves the wall; ones not
    // on it for certain, or not where the note says, come off again (never
    // another writer's).
    bool undone = true;
    if (appended == kHistoryAppended && !b.entries.empty() && (!noted || !dosCommit(log))) {
        undone = cutHistoryBack(log, before, b.entries.data(), entriesLength);
        appended = kHistoryFailed;
    }
    dosClose(log);
    if (appended != kHistoryAppended) {
        if (undone) clearWallNote(lock);  // else the note undoes it later
        unlockWall(lock);
        return appended == kHistoryDiskFull ? kWallAddDiskFull : kWallAddHistoryFailed;
    }
    // From here on the lines are stored: what is left undone, the next
    // holder of the lock finishes from the note.
    bool told = false;
    WallAddResult result = kWallAddStored;
    if (!finishWallBatch(b, true, &told)) {
        result = kWallAddLineOneFailed;
    } else {
        *stored = count;
        if (told) clearWallNote(lock);
    }
    unlockWall(lock);
    return result;
}
