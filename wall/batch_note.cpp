#include "wall/batch_note.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/bbs_host.h"
#include "platform/dos_file.h"
#include "wall/data_files.h"
#include "wall/history.h"
#include "wall/lock_note.h"
#include "wall/wall_place.h"
#include "wall/wall_sharing.h"

namespace {

// ---------------------------------------------------------------------------
// The note
// ---------------------------------------------------------------------------

// A batch's note: a line of text, then for each wall line a byte (1 when the
// file is to be there), its length in two bytes, its bytes and its time of
// writing (the seconds in eight bytes, the nanoseconds in four, all ones
// when it is not known), then the lines' ids, eight bytes each, then the
// history entries' bytes. A door before the entries left them out, and said
// so by a line without "and their entries"; a door before the times left
// those out, with a line without "and times". It is read by length, not as
// a string.
const char kBatchPrefix[] = "TAVI batch: ";
const char kBatchFormat[] =
    "TAVI batch: wall %d, history %" PRId64 " to %" PRId64 " bytes, %zu lines and their entries and times\r\n";
const char kWithEntries[] = " and their entries";
const char kWithTimes[] = " and times";
constexpr size_t kHeadRoom = 200;  // the note's line of text fits in this
constexpr uint32_t kTimeUnknown = 0xFFFFFFFFu;
const char kBatchScan[] = "TAVI batch: wall %d, history %" SCNd64 " to %" SCNd64 " bytes, %zu lines";

void putU16(std::vector<char>* out, uint32_t v) {
    out->push_back(static_cast<char>(v & 0xFF));
    out->push_back(static_cast<char>((v >> 8) & 0xFF));
}

void putU32(std::vector<char>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void putU64(std::vector<char>* out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t getU32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }

uint64_t getU64(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

std::vector<char> encodeNote(const WallBatch& b) {
    char text[kHeadRoom];
    int n = std::snprintf(text, sizeof text, kBatchFormat, b.wallSize, b.historyBefore, b.historyAfter, b.ids.size());
    std::vector<char> out(text, text + n);
    for (const WallBatchFile& f : b.wall) {
        out.push_back(f.present ? 1 : 0);
        putU16(&out, static_cast<uint32_t>(f.length));
        out.insert(out.end(), f.bytes, f.bytes + f.length);
        putU64(&out, f.timeKnown ? static_cast<uint64_t>(f.time.seconds) : ~uint64_t{0});
        putU32(&out, f.timeKnown ? static_cast<uint32_t>(f.time.nanoseconds) : kTimeUnknown);
    }
    for (uint64_t id : b.ids) putU64(&out, id);
    out.insert(out.end(), b.entries.begin(), b.entries.end());
    return out;
}

// Reads a note of length bytes; false when it is not whole.
bool decodeNote(const char* bytes, size_t length, WallBatch* b) {
    const char* end = static_cast<const char*>(std::memchr(bytes, '\n', length < kHeadRoom ? length : kHeadRoom));
    if (end == nullptr) return false;
    std::string line(bytes, static_cast<size_t>(end + 1 - bytes));
    size_t count = 0;
    if (std::sscanf(line.c_str(), kBatchScan, &b->wallSize, &b->historyBefore, &b->historyAfter, &count) != 4 ||
        b->wallSize < 1 || b->historyBefore < 0 || b->historyAfter < b->historyBefore) {
        return false;
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(end + 1);
    const unsigned char* stop = reinterpret_cast<const unsigned char*>(bytes + length);
    const bool timesKnown = line.find(kWithTimes) != std::string::npos;
    const long timeBytes = timesKnown ? 12 : 0;
    b->wall.assign(static_cast<size_t>(b->wallSize), WallBatchFile{});
    for (WallBatchFile& f : b->wall) {
        if (stop - p < 3) return false;
        f.present = p[0] == 1;
        f.length = p[1] | (p[2] << 8);
        p += 3;
        if (p[-3] > 1 || f.length >= kWallReadLimit || stop - p < f.length + timeBytes ||
            (!f.present && f.length != 0)) {
            return false;
        }
        std::memcpy(f.bytes, p, static_cast<size_t>(f.length));
        p += f.length;
        if (!timesKnown) continue;
        const uint32_t nanoseconds = getU32(p + 8);
        f.timeKnown = nanoseconds != kTimeUnknown;
        if (f.timeKnown && nanoseconds >= 1000000000u) return false;
        f.time = {static_cast<int64_t>(getU64(p)), static_cast<int32_t>(f.timeKnown ? nanoseconds : 0)};
        p += 12;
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

// ---------------------------------------------------------------------------
// The steps
// ---------------------------------------------------------------------------

// Whether wall line position was written when f says (always, when f
// knows no time): a line that holds the same bytes as another, but is not
// it, is told apart by its time.
bool sameTimeAs(int position, const WallBatchFile& f) {
    DosFileTime now;
    return !f.timeKnown || (wallLineTime(position, &now) && now.seconds == f.time.seconds &&
                            now.nanoseconds == f.time.nanoseconds);
}

// Makes wall line position hold f, whole or not at all: written under the
// temporary name (with f's time of writing, so that an old line's copy
// keeps the time of the line), then put in place of what is there. False
// when it could not be.
bool putWallFile(int position, const WallBatchFile& f) {
    char path[kDoorPathSize];
    char temp[kDoorPathSize];
    if (!wallLinePath(position, path, sizeof path) || !dataFilePath(kNewLineName, temp, sizeof temp)) return false;
    char now[kWallReadLimit];
    int32_t length = 0;
    WallLineState state = readWallFile(position, now, &length);
    if (state == kWallLineUnreadable) return false;
    const bool there = state == kWallLineRead;
    if (there == f.present &&
        (!there || (length == f.length && std::memcmp(now, f.bytes, static_cast<size_t>(length)) == 0 &&
                    sameTimeAs(position, f)))) {
        return true;
    }
    if (!f.present) return dosDelete(path) || dosNotFound(dosLastError());
    dosDelete(temp);  // a crashed add's
    int handle = dosCreateNew(temp);
    if (handle < 0) return false;
    // Its bytes, and the time of writing of the line it is a copy of, are
    // on the disk before its name takes the line's place.
    bool ok = (f.length == 0 || dosWrite(handle, f.bytes, static_cast<uint32_t>(f.length)) == f.length) &&
              (!f.timeKnown || dosSetFileTime(handle, f.time)) && dosCommit(handle);
    ok = dosClose(handle) && ok;
    // A rename never replaces: the old line goes first. A crash in between
    // leaves the line absent, and the note puts it there.
    ok = ok && (dosDelete(path) || dosNotFound(dosLastError())) && dosRename(temp, path);
    if (!ok) dosDelete(temp);
    return ok;
}

// Tells the program that shares the wall of the batch's lines; false when
// that failed (the BBS log says so).
bool tellBatch(const WallBatch& b, bool tryAgain) {
    return tellLinesStored(kWallLineImported, b.ids.data(), b.ids.size(), tryAgain);
}

}  // namespace

// On the disk before the batch's first step, so that a power cut never
// keeps a step without it. One write, so that the note is whole or (cut
// short) no note at all.
bool writeWallBatchNote(int lock, const WallBatch& b) {
    std::vector<char> note = encodeNote(b);
    return writeCommittedLockNote(lock, note.data(), static_cast<uint32_t>(note.size()));
}

// From the bottom up, so that an old line is at any moment in its place,
// its new place or the history.
bool finishWallBatch(const WallBatch& b, bool tryAgain, bool* told) {
    for (int p = b.wallSize; p >= 1; --p) {
        if (!putWallFile(p, b.wall[static_cast<size_t>(p - 1)])) return false;
    }
    // The names are committed to the disk before the lines count as stored
    // and the note can go: a note that a power cut kept is finished again,
    // one it lost is not.
    char line1[kDoorPathSize];
    if (!wallLinePath(1, line1, sizeof line1) || !dosCommitDirectoryOf(line1)) return false;
    *told = tellBatch(b, tryAgain);
    return true;
}

bool isWallBatchNote(const char* bytes, size_t length) {
    size_t prefix = sizeof kBatchPrefix - 1;
    return length > prefix && std::memcmp(bytes, kBatchPrefix, prefix) == 0;
}

bool settleWallBatch(int lock) {
    int64_t length = dosFileLength(lock);
    if (length <= 0 || length > (int64_t{1} << 30)) return false;
    std::vector<char> bytes(static_cast<size_t>(length));
    if (!dosReadAt(lock, 0, bytes.data(), static_cast<uint32_t>(length))) return false;
    WallBatch b;
    if (!decodeNote(bytes.data(), bytes.size(), &b)) {
        // A note cut short was never followed by its first step.
        if (bbs.log_printf != nullptr) {
            bbs.log_printf(0, "TAVI: the note of a batch of lines in TAVI.LCK does not read back whole; the batch "
                              "is taken for not begun");
        }
        return clearWallNote(lock);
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
        settled = finishWallBatch(b, false, &told);
    } else if (place == kHistoryHoldsStart) {
        // Torn entries, with nothing after them: the batch is undone.
        settled = dosSetLength(log, b.historyBefore) && dosCommit(log);
    }
    dosClose(log);
    if (settled) clearWallNote(lock);
    return settled;
}
