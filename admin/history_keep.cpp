#include "admin/history_keep.h"

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "admin/escape.h"
#include "admin/sysop_text.h"
#include "platform/bbs_host.h"
#include "platform/dos_file.h"
#include "wall/data_files.h"
#include "wall/history_read.h"
#include "wall/wall_add.h"
#include "wall/wall_lock.h"
#include "wall/wall_place.h"

namespace {

// ---------------------------------------------------------------------------
// Files and bytes
// ---------------------------------------------------------------------------

// Whether path is gone: deleted now, or it was not there.
bool removedOrMissing(const char* path) { return dosDelete(path) || dosLastError() == kDosFileNotFound; }

// How much of a file one read or write takes.
constexpr uint32_t kCopyChunk = 256 * 1024;

// How often the new log catches up with a writer that appends without the
// wall lock (a DOS copy of the door) before the cut gives up.
constexpr int kCatchUps = 8;

void problem(const std::string& message) { std::fprintf(stderr, "tavi-admin: history: %s\n", message.c_str()); }

// The reason the last open failed, for a message: ": it is a symbolic link".
std::string refusalText() {
    const char* refusal = dosLastRefusal();
    return refusal != nullptr ? std::string(": it is ") + refusal : std::string();
}

// Appends bytes [from, to) of the file open as in to the file open as out;
// false when a read or a write fails.
bool copyBytes(int in, int64_t from, int64_t to, int out) {
    std::vector<char> buffer(kCopyChunk);
    if (dosSeek(in, from, kDosSeekSet) != from) return false;
    for (int64_t at = from; at < to;) {
        uint32_t want = to - at < kCopyChunk ? static_cast<uint32_t>(to - at) : kCopyChunk;
        int32_t got = dosRead(in, buffer.data(), want);
        if (got <= 0 || dosWrite(out, buffer.data(), static_cast<uint32_t>(got)) != got) return false;
        at += got;
    }
    return true;
}

// The length of the file at path; -1 when it is missing (or cannot be
// opened: *error then says why).
int64_t lengthOf(const char* path, std::string* error) {
    int handle = dosOpen(path, kDosRead, kDosDenyNone);
    if (handle < 0) {
        if (dosLastError() != kDosFileNotFound) *error = refusalText().empty() ? "cannot be opened" : refusalText();
        return -1;
    }
    int64_t length = dosFileLength(handle);
    dosClose(handle);
    return length;
}

// ---------------------------------------------------------------------------
// The journal
// ---------------------------------------------------------------------------

// A cut under way, as TAVI_HST.CUT tells it: one line of text, so that a
// sysop who looks at the file sees what it is.
struct CutJournal {
    int64_t cutBytes = 0;    // the old log's first bytes, which go
    int64_t oldLength = 0;   // the old log's length
    bool saves = false;      // they are appended to savePath
    int64_t saveBefore = 0;  // its length before
    std::string savePath;    // a native path, absolute
};

const char kJournalFormat[] = "TAVI history cut: the first %" PRId64 " of %" PRId64 " bytes go";
const char kJournalSave[] = ", saved after byte %" PRId64 " of ";
const char kJournalScan[] = "TAVI history cut: the first %" SCNd64 " of %" SCNd64 " bytes go%n";
const char kJournalSaveScan[] = ", saved after byte %" SCNd64 " of %n";

std::string journalText(const CutJournal& j) {
    char text[160];
    std::snprintf(text, sizeof text, kJournalFormat, j.cutBytes, j.oldLength);
    std::string out = text;
    if (j.saves) {
        std::snprintf(text, sizeof text, kJournalSave, j.saveBefore);
        out += text + j.savePath;
    }
    return out + "\r\n";
}

// Reads a journal's bytes; false when they are not one this tool wrote.
bool parseJournal(const std::string& bytes, CutJournal* j) {
    int used = 0;
    if (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\r\n") != 0 ||
        std::sscanf(bytes.c_str(), kJournalScan, &j->cutBytes, &j->oldLength, &used) != 2 || used <= 0 ||
        j->cutBytes <= 0 || j->oldLength < j->cutBytes) {
        return false;
    }
    std::string rest = bytes.substr(static_cast<size_t>(used), bytes.size() - 2 - static_cast<size_t>(used));
    if (rest.empty()) return true;
    used = 0;
    if (std::sscanf(rest.c_str(), kJournalSaveScan, &j->saveBefore, &used) != 1 || used <= 0 || j->saveBefore < 0 ||
        static_cast<size_t>(used) >= rest.size()) {
        return false;
    }
    j->saves = true;
    j->savePath = rest.substr(static_cast<size_t>(used));
    return j->savePath.find_first_of("\r\n") == std::string::npos;
}

// Writes the journal, whole on the disk with its name when it returns true.
bool writeJournal(const char* path, const CutJournal& j) {
    std::string text = journalText(j);
    dosDelete(path);
    int handle = dosCreateNew(path);
    if (handle < 0) return false;
    bool written = dosWrite(handle, text.data(), static_cast<uint32_t>(text.size())) ==
                       static_cast<int32_t>(text.size()) &&
                   dosCommit(handle);
    written = dosClose(handle) && written;
    return written && dosCommitDirectoryOf(path);
}

// ---------------------------------------------------------------------------
// The steps
// ---------------------------------------------------------------------------

// The door paths of the log, the new log and the journal.
struct CutPaths {
    char log[kDoorPathSize];
    char fresh[kDoorPathSize];
    char journal[kDoorPathSize];
};

// Opens the save file at path for writing, deny write, making it when it is
// missing (*made says so); -1 with a message when it cannot be.
int openSaveFile(const char* path, bool* made) {
    int handle = dosOpen(path, kDosReadWrite, kDosDenyWrite);
    *made = false;
    if (handle < 0 && dosLastError() == kDosFileNotFound) {
        handle = dosCreateNew(path);
        *made = handle >= 0;
    }
    if (handle < 0) problem(std::string("cannot write '") + path + "'" + refusalText());
    return handle;
}

// Step 4: the save file (open as save, or -1 to open it) holds what it held
// before the cut, then the old log's first j.cutBytes bytes (the old log
// open as old); false, with a message, when that could not be made sure on
// the disk.
bool saveCutEntries(int old, const CutJournal& j, int save) {
    const char* path = j.savePath.c_str();
    bool made = false;
    int handle = save >= 0 ? save : openSaveFile(path, &made);
    if (handle < 0) return false;
    // What a run cut short began to append goes first; what the file held
    // before stays.
    int64_t length = dosFileLength(handle);
    int64_t at = length > j.saveBefore ? j.saveBefore : length;
    bool saved = length >= 0 && (length == at || dosSetLength(handle, at)) && dosSeek(handle, at, kDosSeekSet) == at &&
                 copyBytes(old, 0, j.cutBytes, handle) && dosCommit(handle);
    if (save < 0) saved = dosClose(handle) && saved;
    // A file made for the cut lasts under its name before the old log goes.
    if (saved && (made || j.saveBefore == 0)) saved = dosCommitDirectoryOf(path);
    if (!saved) problem("the cut entries could not be saved in '" + j.savePath + "'");
    return saved;
}

// Steps 4 and 5 once the swap is made: TAVI_HST.NEW holds the old log. The
// save file is open as save, or -1.
bool finishSwappedCut(const CutPaths& p, const CutJournal& j, int save) {
    if (j.saves) {
        int old = dosOpen(p.fresh, kDosRead, kDosDenyNone);
        if (old < 0) {
            problem(std::string("cannot read the old log '") + p.fresh + "'" + refusalText());
            return false;
        }
        bool saved = saveCutEntries(old, j, save);
        dosClose(old);
        if (!saved) return false;
    }
    // The old log goes before the journal: a journal left alone tells of
    // a cut whose old log is gone, which is done.
    return removedOrMissing(p.fresh) && dosCommitDirectoryOf(p.fresh) && removedOrMissing(p.journal) &&
           dosCommitDirectoryOf(p.journal);
}

// Finishes, or drops, the cut that the journal at p.journal tells of, which
// a crash cut short; false, with a message, when it is left as it is.
bool settleEarlierCut(const CutPaths& p) {
    std::string bytes(PATH_MAX + 256, '\0');
    int32_t got = dosReadFile(p.journal, &bytes[0], static_cast<uint32_t>(bytes.size()));
    if (got < 0 && dosLastError() == kDosFileNotFound) {
        // No journal: a new log that a crash left was never swapped in.
        dosDelete(p.fresh);
        return true;
    }
    if (got < 0) {
        problem(std::string("cannot read '") + p.journal + "'" + refusalText() + "; the history was not cut");
        return false;
    }
    bytes.resize(static_cast<size_t>(got));
    CutJournal j;
    std::string error;
    int64_t fresh = lengthOf(p.fresh, &error);
    if (!error.empty()) {
        problem(std::string("'") + p.fresh + "' " + error + "; the history was not cut");
        return false;
    }
    // A journal is whole on the disk before the swap: one cut short (it
    // lacks its line end) was never followed by it.
    const bool torn = bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\r\n") != 0;
    if (!torn && !parseJournal(bytes, &j)) {
        problem(std::string("'") + p.journal + "' is no journal of a cut that this tool wrote; move it away to go on");
        return false;
    }
    if (torn || fresh < 0 || fresh == j.oldLength - j.cutBytes) {
        // The swap never came (or the cut is done but for the journal):
        // the log is whole. Whatever is left of this cut goes.
        bool dropped = removedOrMissing(p.fresh) && removedOrMissing(p.journal);
        if (!dropped) problem(std::string("cannot remove '") + p.journal + "'; the history was not cut");
        return dropped;
    }
    if (fresh >= j.oldLength) {
        std::printf("finished the cut of the history that was cut short\n");
        return finishSwappedCut(p, j, -1);
    }
    problem(std::string("'") + p.fresh + "' is neither the old log nor the new one that '" + p.journal +
            "' tells of; move both away to go on");
    return false;
}

// Step 1: the bytes of the log open as log from cutBytes on, with what a
// writer that takes no lock appended meanwhile, in a new file at path,
// committed; its length then, or -1 (the new file gone) on failure.
int64_t writeNewLog(int log, int64_t cutBytes, int64_t length, const char* path) {
    dosDelete(path);
    int handle = dosCreateNew(path);
    bool written = handle >= 0 && copyBytes(log, cutBytes, length, handle);
    for (int i = 0; written && i < kCatchUps; ++i) {
        int64_t now = dosFileLength(log);
        written = now >= length;
        if (!written || now == length) break;
        written = copyBytes(log, length, now, handle);
        length = now;
    }
    written = written && dosFileLength(log) == length && dosCommit(handle);
    if (handle >= 0) written = dosClose(handle) && written;
    if (!written) dosDelete(path);
    return written ? length : -1;
}

// What the log holds as this cut read it.
struct LogShape {
    int64_t entries = 0;     // pieces, as the viewer reads them
    int64_t length = 0;      // bytes
    int64_t cutEntries = 0;  // the first ones, which go
    int64_t cutBytes = 0;    // the bytes they take
};

// Counts the log's entries, then finds where the ones to keep begin; false
// when it could not be read.
bool shapeOfLog(long keep, LogShape* shape) {
    char piece[kHistoryEntrySize + 1];
    for (int pass = 0; pass < 2; ++pass) {
        HistoryReader* log = openHistoryForReading();
        if (log == nullptr) return false;
        int64_t number = 0;
        int64_t offset = 0;
        for (size_t got; (got = readHistoryPiece(log, piece)) > 0; offset += static_cast<int64_t>(got)) {
            if (pass == 1 && number == shape->cutEntries) break;
            ++number;
        }
        bool failed = historyReadFailed(log);
        closeHistoryReader(log);
        if (failed) return false;
        if (pass == 0) {
            shape->entries = number;
            shape->length = offset;
            shape->cutEntries = number > keep ? number - keep : 0;
        } else {
            shape->cutBytes = offset;
        }
    }
    return true;
}

std::string entries(int64_t n) { return std::to_string(n) + (n == 1 ? " entry" : " entries"); }

// The save file's path as the journal keeps it: absolute, so that a later
// run from another directory finds it.
bool absoluteSavePath(const char* save, std::string* out) {
    if (std::strpbrk(save, "\r\n") != nullptr) return false;
    if (save[0] == '/') {
        *out = save;
        return true;
    }
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return false;
    *out = std::string(cwd) + (cwd[std::strlen(cwd) - 1] == '/' ? "" : "/") + save;
    return true;
}

// The cut under the wall lock.
int cutUnderLock(const CutPaths& p, long keep, const char* save) {
    if (!settleEarlierCut(p)) return kStatusProblem;
    // Held deny write, so that no open of this system writes it meanwhile.
    int log = dosOpen(p.log, kDosRead, kDosDenyWrite);
    if (log < 0 && dosLastError() == kDosFileNotFound) {
        std::printf("the history log holds no entries: nothing was cut\n");
        return kStatusOk;
    }
    LogShape shape;
    if (log < 0 || !shapeOfLog(keep, &shape)) {
        problem(std::string("cannot read the history log '") + p.log + "'" + refusalText() + "; nothing was cut");
        if (log >= 0) dosClose(log);
        return kStatusProblem;
    }
    if (shape.cutEntries == 0) {
        dosClose(log);
        std::printf("the history holds %s, no more than %ld: nothing was cut\n", entries(shape.entries).c_str(), keep);
        return kStatusOk;
    }
    CutJournal j;
    j.cutBytes = shape.cutBytes;
    j.saves = save != nullptr;
    // The save file is opened (or made) before anything changes, so that one
    // that cannot be written stops the cut before it begins.
    int saveHandle = -1;
    bool saveMade = false;
    if (j.saves) {
        if (absoluteSavePath(save, &j.savePath)) saveHandle = openSaveFile(j.savePath.c_str(), &saveMade);
        else problem(std::string("cannot write '") + save + "'");
        j.saveBefore = saveHandle >= 0 ? dosFileLength(saveHandle) : -1;
        if (j.saveBefore < 0) {
            if (saveHandle >= 0) dosClose(saveHandle);
            if (saveMade) dosDelete(j.savePath.c_str());
            dosClose(log);
            problem("nothing was cut");
            return kStatusProblem;
        }
    }
    j.oldLength = writeNewLog(log, shape.cutBytes, shape.length, p.fresh);
    bool swapped = j.oldLength >= 0 && writeJournal(p.journal, j) && dosExchange(p.fresh, p.log);
    DosError why = dosLastError();
    dosClose(log);
    if (!swapped) {
        dosDelete(p.fresh);
        dosDelete(p.journal);
        if (saveHandle >= 0) dosClose(saveHandle);
        if (saveMade) dosDelete(j.savePath.c_str());
        problem(std::string("the history log '") + p.log + "' could not be rewritten" +
                (why == kDosInvalidParameter ? " (its file system cannot swap two names in one step, as NFS)" : "") +
                "; nothing was cut");
        return kStatusProblem;
    }
    // The swap lasts before the save: a power cut must not keep the cut
    // entries saved under a log that still holds them.
    bool finished = dosCommitDirectoryOf(p.log) && finishSwappedCut(p, j, saveHandle);
    if (saveHandle >= 0) dosClose(saveHandle);
    if (!finished) {
        problem("the cut is not finished; the next history --keep finishes it");
        return kStatusProblem;
    }
    std::string saved = j.saves ? ", saved to " + j.savePath : "";
    bbs.log_printf(0, "TAVI: %s cut the history to its last %s with tavi-admin (%s cut%s)", unixUserName().c_str(),
                   entries(keep).c_str(), entries(shape.cutEntries).c_str(), saved.c_str());
    std::string shownSave;
    if (j.saves) appendTerminalText(save, std::strlen(save), &shownSave);
    std::printf("cut %s from the history, kept the last %s%s%s\n", entries(shape.cutEntries).c_str(),
                entries(shape.entries - shape.cutEntries).c_str(), j.saves ? "; saved to " : "", shownSave.c_str());
    return kStatusOk;
}

}  // namespace

int keepLastHistoryEntries(long keep, const char* save) {
    CutPaths p;
    if (!historyPath(p.log, sizeof p.log) || !dataFilePath(kHistoryCutName, p.fresh, sizeof p.fresh) ||
        !dataFilePath(kHistoryCutJournalName, p.journal, sizeof p.journal)) {
        problem("the data directory's path is too long");
        return kStatusProblem;
    }
    WallLockResult why;
    int lock = lockWallWaiting(noteWallBusy, &why);
    if (lock < 0) {
        problem(std::string("the history was not cut: ") +
                wallAddReason(why == kWallLockTimedOut ? kWallAddLockTimedOut : kWallAddLockFailed));
        return kStatusProblem;
    }
    int status = cutUnderLock(p, keep, save);
    unlockWall(lock);
    return status;
}
