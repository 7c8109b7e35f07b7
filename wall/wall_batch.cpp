#include "wall/wall_batch.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "door/door_options.h"
#include "host/bbs_host.h"
#include "host/dos_file.h"
#include "wall/data_files.h"
#include "wall/history.h"
#include "wall/wall_lock.h"
#include "wall/wall_sharing.h"
#include "wall/wall_store.h"

namespace {

// ---------------------------------------------------------------------------
// The note
// ---------------------------------------------------------------------------

// A batch's note: a line of text, then for each wall line a byte (1 when the
// file is to be there), its length in two bytes and its bytes, then the
// lines' ids, eight bytes each, then the history entries' bytes (which a
// door before them left out, and said so by a line without "and their
// entries"). It is read by length, not as a string.
const char kBatchPrefix[] = "TAVI batch: ";
const char kBatchFormat[] =
    "TAVI batch: wall %d, history %" PRId64 " to %" PRId64 " bytes, %zu lines and their entries\r\n";
const char kWithEntries[] = " and their entries";
const char kBatchScan[] = "TAVI batch: wall %d, history %" SCNd64 " to %" SCNd64 " bytes, %zu lines";

// One wall line as the batch leaves it.
struct WallFile {
    bool present;
    int32_t length;
    char bytes[kWallReadLimit];
};

// A batch as its note tells it.
struct Batch {
    int wallSize;
    int64_t historyBefore;
    int64_t historyAfter;
    std::vector<WallFile> wall;   // lines 1 to wallSize as they are to be
    std::vector<uint64_t> ids;    // the lines' ids, oldest first
    std::string entries;          // the history entries, historyAfter - historyBefore bytes
    bool entriesKnown = true;     // false for a note that gives only their length
};

void putU16(std::vector<char>* out, uint32_t v) {
    out->push_back(static_cast<char>(v & 0xFF));
    out->push_back(static_cast<char>((v >> 8) & 0xFF));
}

void putU64(std::vector<char>* out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint64_t getU64(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

std::vector<char> encodeNote(const Batch& b) {
    char text[160];
    int n = std::snprintf(text, sizeof text, kBatchFormat, b.wallSize, b.historyBefore, b.historyAfter, b.ids.size());
    std::vector<char> out(text, text + n);
    for (const WallFile& f : b.wall) {
        out.push_back(f.present ? 1 : 0);
        putU16(&out, static_cast<uint32_t>(f.length));
        out.insert(out.end(), f.bytes, f.bytes + f.length);
    }
    for (uint64_t id : b.ids) putU64(&out, id);
    out.insert(out.end(), b.entries.begin(), b.entries.end());
    return out;
}

// Reads a note of length bytes; false when it is not whole.
bool decodeNote(const char* bytes, size_t length, Batch* b) {
    const char* end = static_cast<const char*>(std::memchr(bytes, '\n', length < 160 ? length : 160));
    if (end == nullptr) return false;
    std::string line(bytes, static_cast<size_t>(end + 1 - bytes));
    size_t count = 0;
    if (std::sscanf(line.c_str(), kBatchScan, &b->wallSize, &b->historyBefore, &b->historyAfter, &count) != 4 ||
        b->wallSize < 1 || b->historyBefore < 0 || b->historyAfter < b->historyBefore) {
        return false;
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(end + 1);
    const unsigned char* stop = reinterpret_cast<const unsigned char*>(bytes + length);
    b->wall.assign(static_cast<size_t>(b->wallSize), WallFile{});
    for (WallFile& f : b->wall) {
        if (stop - p < 3) return false;
        f.present = p[0] == 1;
        f.length = p[1] | (p[2] << 8);
        p += 3;
        if (p[-3] > 1 || f.length >= kWallReadLimit || stop - p < f.length || (!f.present && f.length != 0)) {
            return false;
        }
        std::memcpy(f.bytes, p, static_cast<size_t>(f.length));
        p += f.length;
    }
    const size_t left = static_cast<size_t>(stop - p);
    const int64_t entries = b->historyAfter - b->historyBefore;
    b->entriesKnown = line.find(kWithEntries) != std::string::npos;
    if (left / 8 < count || static_cast<int64_t>(left - count * 8) != (b->entriesKnown ? entries : 0)) return false;
    b->ids.resize(count);
    for (size_t i = 0; i < count; ++i) b->ids[i] = getU64(p + 8 * i);
    if (b->entriesKnown) b->entries.assign(reinterpret_cast<const char*>(p + count * 8), static_cast<size_t>(entries));
    return true;
}

// Writes the note of b at the start of the lock file and commits it: on the
// disk before the batch's first step, so that a power cut never keeps a
// step without it. One write, so that the note is whole or (cut short) no
// note at all.
bool writeBatchNote(int lock, const Batch& b) {
    std::vector<char> note = encodeNote(b);
    return dosSeek(lock, 0, kDosSeekSet) == 0 &&
           dosWrite(lock, note.data(), static_cast<uint32_t>(note.size())) == static_cast<int32_t>(note.size()) &&
           dosCommit(lock);
}

// ---------------------------------------------------------------------------
// The steps
// ---------------------------------------------------------------------------

// Makes wall line position hold f, whole or not at all: written under the
// temporary name, then put in place of what is there. False when it could
// not be.
bool putWallFile(int position, const WallFile& f) {
    char path[kDoorPathSize];
    char temp[kDoorPathSize];
    if (!wallLinePath(position, path, sizeof path) || !dataFilePath(kNewLineName, temp, sizeof temp)) return false;
    char now[kWallReadLimit];
    int32_t length = 0;
    WallLineState state = readWallFile(position, now, &length);
    if (state == kWallLineUnreadable) return false;
    const bool there = state == kWallLineRead;
    if (there == f.present && (!there || (length == f.length && std::memcmp(now, f.bytes, static_cast<size_t>(length)) == 0))) {
        return true;
    }
    if (!f.present) return dosDelete(path) || dosLastError() == kDosFileNotFound;
    dosDelete(temp);  // a crashed add's
    int handle = dosCreateNew(temp);
    if (handle < 0) return false;
    // Its bytes are on the disk before its name takes the line's place.
    bool ok = (f.length == 0 || dosWrite(handle, f.bytes, static_cast<uint32_t>(f.length)) == f.length) &&
              dosCommit(handle);
    ok = dosClose(handle) && ok;
    // A rename never replaces: the old line goes first. A crash in between
    // leaves the line absent, and the note puts it there.
    ok = ok && (dosDelete(path) || dosLastError() == kDosFileNotFound) && dosRename(temp, path);
    if (!ok) dosDelete(temp);
    return ok;
}

// Tells the program that shares the wall of the batch's lines; false when
// that failed (the BBS log says so).
bool tellBatch(const Batch& b, bool tryAgain) {
    return tellLinesStored(kWallLineImported, b.ids.data(), b.ids.size(), tryAgain);
}

// Finishes a batch whose history entries are in: every wall line as the note
// says, from the bottom up, so that an old line is at any moment in its
// place, its new place or the history; then the program is told. False when
// a wall line could not be put in place.
bool finishBatch(const Batch& b, bool tryAgain, bool* told) {
    for (int p = b.wallSize; p >= 1; --p) {
        if (!putWallFile(p, b.wall[static_cast<size_t>(p - 1)])) return false;
    }
    // The names last before the lines count as stored and the note can go:
    // a note that a power cut kept is finished again, one it lost is not.
    char line1[kDoorPathSize];
    if (!wallLinePath(1, line1, sizeof line1) || !dosCommitDirectoryOf(line1)) return false;
    *told = tellBatch(b, tryAgain);
    return true;
}

// What adding the lines one by one to a wall of the given lines would do:
// the history's new entries, in order, and the wall afterwards. Each add
// fills a free line 1 and moves nothing; else it pushes line size off (an
// empty placeholder leaves no entry) and every line down by one, a free
// place with them.
void planBatch(const std::vector<WallFile>& old, const WallBatchLine* lines, size_t count, Batch* b) {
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
            const WallFile& f = old[static_cast<size_t>(off)];
            if (f.length == 0) continue;
            storedHistoryEntry(f.bytes, static_cast<size_t>(f.length), entry);
        } else {
            char record[kWallRecordSize];
            recordOf(off, record);
            storedHistoryEntry(record, kWallRecordSize, entry);
        }
        b->entries.append(entry);
    }
    b->wall.assign(size, WallFile{});
    for (size_t p = 0; p < size; ++p) {
        WallFile& f = b->wall[p];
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
bool readOldWall(int size, std::vector<WallFile>* old) {
    old->assign(static_cast<size_t>(size), WallFile{});
    for (int n = 1; n <= size; ++n) {
        WallFile& f = (*old)[static_cast<size_t>(n - 1)];
        char path[kDoorPathSize];
        WallLineState state = readWallFile(n, f.bytes, &f.length);
        if (state == kWallLineUnreadable || f.length >= kWallReadLimit) return false;
        f.present = state == kWallLineRead;
        // A directory in a line's place reads as missing, and moves no line.
        if (!f.present && (!wallLinePath(n, path, sizeof path) || dosCheckDirectory(path) != kDosPathNotFound)) {
            return false;
        }
        if (!f.present) f.length = 0;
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
    std::vector<WallFile> old;
    if (!readOldWall(options.wallSize, &old)) {
        unlockWall(lock);
        return oneByOne(lines, count, stored);
    }
    Batch b;
    b.wallSize = options.wallSize;
    planBatch(old, lines, count, &b);

    int log = openHistoryLog();
    if (log < 0) {
        unlockWall(lock);
        return dosLastError() == kDosDiskFull ? kWallAddDiskFull : kWallAddHistoryFailed;
    }
    const int64_t entriesLength = static_cast<int64_t>(b.entries.size());
    b.historyBefore = dosFileLength(log);
    b.historyAfter = b.historyBefore + entriesLength;
    if (b.historyBefore < 0 || !writeBatchNote(lock, b)) {
        WallAddResult r = dosLastError() == kDosDiskFull ? kWallAddDiskFull : kWallAddLockFailed;
        dosClose(log);
        clearWallRotation(lock);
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
        noted = writeBatchNote(lock, b);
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
        if (undone) clearWallRotation(lock);  // else the note undoes it later
        unlockWall(lock);
        return appended == kHistoryDiskFull ? kWallAddDiskFull : kWallAddHistoryFailed;
    }
    // From here on the lines are stored: what is left undone, the next
    // holder of the lock finishes from the note.
    bool told = false;
    WallAddResult result = kWallAddStored;
    if (!finishBatch(b, true, &told)) {
        result = kWallAddLineOneFailed;
    } else {
        *stored = count;
        if (told) clearWallRotation(lock);
    }
    unlockWall(lock);
    return result;
}

bool isWallBatchNote(const char* bytes, size_t length) {
    size_t prefix = sizeof kBatchPrefix - 1;
    return length > prefix && std::memcmp(bytes, kBatchPrefix, prefix) == 0;
}

bool settleWallBatch(int lock) {
    int64_t length = dosFileLength(lock);
    if (length <= 0 || length > (int64_t{1} << 30)) return false;
    std::vector<char> bytes(static_cast<size_t>(length));
    if (dosSeek(lock, 0, kDosSeekSet) != 0 ||
        dosRead(lock, bytes.data(), static_cast<uint32_t>(length)) != static_cast<int32_t>(length)) {
        return false;
    }
    Batch b;
    if (!decodeNote(bytes.data(), bytes.size(), &b)) {
        // A note cut short was never followed by its first step.
        if (bbs.log_printf != nullptr) {
            bbs.log_printf(0, "TAVI: the note of a batch of lines in TAVI.LCK does not read back whole; the batch "
                              "is taken for not begun");
        }
        return clearWallRotation(lock);
    }
    int log = openHistoryLog();
    if (log < 0) return false;  // the note stays until the log can be looked at
    const int64_t entriesLength = b.historyAfter - b.historyBefore;
    int64_t now = dosFileLength(log);
    HistoryPlace place = historyPlaceOf(now, b.historyBefore, b.entriesKnown ? b.entries.data() : nullptr,
                                        entriesLength);
    // A door before the entries' bytes finished a batch whose entries
    // were followed by more.
    if (!b.entriesKnown && place == kHistoryHoldsNone && now > b.historyAfter) place = kHistoryHoldsAll;
    bool settled = place != kHistoryUnreadable;
    if (place == kHistoryHoldsAll) {
        // The entries are in (or there are none to tell by, and the wall
        // lines that match the note show how far the batch got): finishing
        // it is what it would have done.
        bool told = false;
        settled = finishBatch(b, false, &told);
    } else if (place == kHistoryHoldsStart) {
        // Torn entries, with nothing after them: the batch is undone.
        settled = dosSetLength(log, b.historyBefore) && dosCommit(log);
    }
    dosClose(log);
    if (settled) clearWallRotation(lock);
    return settled;
}
