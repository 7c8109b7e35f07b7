#include "wall/history.h"

#include <cstdio>
#include <cstring>

#include "door/door_options.h"
#include "door/title_box.h"
#include "host/bbs_host.h"
#include "host/dos_file.h"
#include "host/refused_files.h"
#include "wall/data_files.h"

namespace {

// Another node appending holds the log for a moment only: wait for it in
// short steps, up to about two seconds, before an entry is given up.
constexpr int kBusyStepMs = 20;
constexpr int kBusyWaitMs = 2000;

// Entries on one page of the viewer.
constexpr int kPageEntries = 16;

// Where the text starts in an entry: 17 columns of name and ": ".
constexpr size_t kEntryTextOffset = 19;

const char kPagePrompt[] =
    "\n\x07Press \x03[\x01<\xc4\xd9\x03] \x07To Continue                            "
    "or \x03[\x01" "ESC\x03]\x07 to return to Main \n";
const char kClosingPrompt[] = "\n\x07Press \x03[\x01<\xc4\xd9\x03] \x07To Continue. \t";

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
    if (handle < 0) return dosLastError() == kDosFileNotFound ? 0 : -1;
    int64_t length = dosFileLength(handle);
    dosClose(handle);
    return length;
}

// The log is created only when no file of its name exists: a node that
// created it a moment earlier may already have appended to it, and cutting
// it to nothing would lose that entry. Losing the race to create just means
// opening the file the other node made.
int openHistoryLog() {
    char path[kDoorPathSize];
    if (!historyPath(path, sizeof path)) return -1;
    for (int waitedMs = 0;; waitedMs += kBusyStepMs) {
        int handle = dosOpen(path, kDosWrite, kDosDenyWrite);
        if (handle >= 0) return handle;
        DosError error = dosLastError();
        if (error == kDosFileNotFound) {
            handle = dosCreateNew(path);
            if (handle >= 0) {
                bbs.sleep_ms(1);
                // Its name lasts before a line can leave the wall for it.
                if (dosCommitDirectoryOf(path)) return handle;
                dosClose(handle);
                return -1;
            }
            if (dosLastError() != kDosFileExists) return -1;
        } else if (error != kDosSharingViolation) {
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

bool appendHistory(const char* entry) {
    bool empty = entry[0] == '\0';
    int handle = openHistoryLog();
    if (handle < 0) return empty;
    int64_t before;
    bool written = appendHistoryEntry(handle, entry, &before) == kHistoryAppended;
    dosClose(handle);
    return written;
}

void viewHistory() {
    // The title box and the error text each clear the screen themselves, so
    // the viewer's own clear goes: the caller's screen is cleared once.
    char path[kDoorPathSize];
    DosStream* log = historyPath(path, sizeof path) ? dosStreamOpen(path) : nullptr;
    if (log == nullptr) {
        logRefusedFile();
        char shown[kDoorPathSize];
        bbs.caller_printf("\f\n\x01" "ERROR:\x03 while opening Datafile %s !!\n",
                          dosNativePath(path, shown, sizeof shown) ? shown : path);
        bbs.sleep_seconds(2);
        return;
    }
    showTitleBox();

    // One piece at a time: an entry of at most 80 bytes, ending after its LF
    // or after the 80th byte, so the log may grow without limit.
    char piece[kHistoryEntrySize + 1];
    int onPage = 0;
    bool escaped = false;  // ESC answered a page prompt of this viewing
    for (size_t got; (got = dosStreamGets(piece, sizeof piece, log)) > 0;) {
        // An entry's own CR and LF show as they always did.
        blankLayoutBytes(piece, got, true);
        ++onPage;
        const char* text = std::strlen(piece) > kEntryTextOffset ? piece + kEntryTextOffset : "";
        bbs.caller_printf("\x01%17.17s\x07: \x06%58.58s \n", piece, text);
        if (onPage < kPageEntries) continue;

        bbs.caller_printf("%s", kPagePrompt);
        int key = bbs.wait_for_keys("\x1b\r");
        // Anything but Enter leaves: a host that answers neither key must
        // not page through the whole log.
        if (key != '\r') {
            bbs.caller_printf("\f");
            escaped = true;
            break;
        }
        showTitleBox();  // clears the screen for the next page
        onPage = 0;
    }
    dosStreamClose(log);
    bbs.sleep_ms(500);
    if (!escaped) bbs.caller_printf("%s", kClosingPrompt);
}
