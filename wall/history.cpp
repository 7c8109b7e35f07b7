#include "wall/history.h"

#include <cstdio>
#include <cstring>

#include "platform/bbs_host.h"
#include "platform/dos_file.h"
#include "platform/refused_files.h"
#include "wall/data_files.h"
#include "wall/wall_place.h"

namespace {

// Another node appending holds the log for a moment only: wait for it in
// short steps, up to about two seconds, before an entry is given up.
constexpr int kBusyStepMs = 20;
constexpr int kBusyWaitMs = 2000;

}  // namespace

void makeHistoryEntry(const char* name, const char* text, char out[kHistoryEntrySize + 1]) {
    // snprintf cuts after 80 bytes: an entry of a full 60-column text ends
    // with CR alone.
    std::snprintf(out, kHistoryEntrySize + 1, "%-17.17s: %-s\r\n", name, text);
}

int64_t historyLength() {
    char path[kDoorPathSize];
    if (!historyPath(path, sizeof path)) return -1;
    int handle = dosOpen(path, kDosRead, kDosDenyNone);
    if (handle < 0) return dosNotFound(dosLastError()) ? 0 : -1;
    int64_t length = dosFileLength(handle);
    dosClose(handle);
    return length;
}

// The log is created only when no file of its name exists: a node that
// created it a moment earlier may already have appended to it, and cutting
// it to nothing would lose that entry. Losing the race to create just means
// opening the file the other node made. A new log's name is committed to the
// disk before a line can leave the wall for it.
int openHistoryLog() {
    char path[kDoorPathSize];
    if (!historyPath(path, sizeof path)) return -1;
    for (int waitedMs = 0;; waitedMs += kBusyStepMs) {
        bool created = false;
        int handle = dosOpenOrCreate(path, kDosWrite, kDosDenyWrite, nullptr, 0, &created);
        if (handle >= 0) {
            if (created) bbs.sleep_ms(1);
            return handle;
        }
        if (created) return -1;
        if (dosLastError() != kDosSharingViolation) {
            logRefusedFile();
            return -1;
        }
        if (waitedMs >= kBusyWaitMs) return -1;
        bbs.sleep_ms(kBusyStepMs);
    }
}

HistoryResult appendHistoryEntry(int handle, const char* entry, int64_t* before) {
    size_t length = std::strlen(entry);
    // An entry written anywhere but at the end would overwrite older ones.
    int64_t end = dosSeek(handle, 0, kDosSeekEnd);
    *before = end;
    if (end < 0) return kHistoryFailed;
    if (length == 0) return kHistoryAppended;
    int32_t put = dosWrite(handle, entry, static_cast<uint32_t>(length));
    if (put == static_cast<int32_t>(length)) return kHistoryAppended;
    DosError error = dosLastError();
    // Half an entry would shift every later one: cut it off again.
    if (put > 0) dosSetLength(handle, end);
    return error == kDosDiskFull ? kHistoryDiskFull : kHistoryFailed;
}

namespace {

// How the log's bytes compare with bytes expected.
enum LogBytes {
    kLogBytesSame,
    kLogBytesDiffer,
    kLogBytesUnreadable,
};

// How the log's count bytes from offset at compare with those of expected.
// A second open, for reading: the log is held open for writing alone.
LogBytes historyBytesAre(int64_t at, const char* expected, int64_t count) {
    char path[kDoorPathSize];
    int log = historyPath(path, sizeof path) ? dosOpen(path, kDosRead, kDosDenyNone) : -1;
    if (log < 0) return kLogBytesUnreadable;
    LogBytes same = dosSeek(log, at, kDosSeekSet) == at ? kLogBytesSame : kLogBytesUnreadable;
    char bytes[4096];
    for (int64_t done = 0; same == kLogBytesSame && done < count;) {
        int32_t step = static_cast<int32_t>(count - done < 4096 ? count - done : 4096);
        if (dosRead(log, bytes, static_cast<uint32_t>(step)) != step) same = kLogBytesUnreadable;
        else if (std::memcmp(bytes, expected + done, static_cast<size_t>(step)) != 0) same = kLogBytesDiffer;
        done += step;
    }
    dosClose(log);
    return same;
}

}  // namespace

HistoryPlace historyPlaceOf(int64_t now, int64_t at, const char* bytes, int64_t length) {
    if (now < 0) return kHistoryUnreadable;
    if (length == 0) return kHistoryHoldsAll;
    if (now <= at) return kHistoryHoldsNone;
    if (bytes == nullptr) {
        if (now == at + length) return kHistoryHoldsAll;
        return now < at + length ? kHistoryHoldsStart : kHistoryHoldsNone;
    }
    const int64_t there = now - at < length ? now - at : length;
    LogBytes same = historyBytesAre(at, bytes, there);
    if (same == kLogBytesUnreadable) return kHistoryUnreadable;
    if (same == kLogBytesDiffer) return kHistoryHoldsNone;
    return there == length ? kHistoryHoldsAll : kHistoryHoldsStart;
}

bool cutHistoryBack(int handle, int64_t at, const char* bytes, int64_t length) {
    int64_t now = dosFileLength(handle);
    HistoryPlace place = historyPlaceOf(now, at, bytes, length);
    if (place == kHistoryHoldsNone) return true;
    bool last = place == kHistoryHoldsStart || (place == kHistoryHoldsAll && now == at + length);
    // The cut is committed to the disk before the note that covers it goes.
    return last && dosSetLength(handle, at) && dosCommit(handle);
}
