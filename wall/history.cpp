#include "wall/history.h"

#include <cstdio>
#include <cstring>

#include "door/door_options.h"
#include "door/title_box.h"
#include "host/bbs_host.h"
#include "host/dos_file.h"
#include "host/refused_files.h"
#include "macros/expand.h"
#include "wall/data_files.h"

namespace {

// Another node appending holds the log for a moment only: wait for it in
// short steps, up to about two seconds, before an entry is given up.
constexpr int kBusyStepMs = 20;
constexpr int kBusyWaitMs = 2000;

// Entries on one page of the viewer, at most.
constexpr int kPageEntries = 16;

// The caller's screen, as every BBS caller has it.
constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;

// Where the text starts in an entry: 17 columns of name and ": ".
constexpr size_t kEntryTextOffset = 19;

// The columns of an entry's text: those of the wall line it was.
constexpr size_t kEntryTextColumns = 60;

const char kPagePrompt[] =
    "\n\x07Press \x03[\x01<\xc4\xd9\x03] \x07To Continue                            "
    "or \x03[\x01" "ESC\x03]\x07 to return to Main \n";
const char kClosingPrompt[] = "\n\x07Press \x03[\x01<\xc4\xd9\x03] \x07To Continue. \t";

// How many rows down the cursor goes while text is shown from the first
// column of a row, as the host sends it to an 80-column terminal: "\f"
// clears the screen and starts again at its top, "\n" goes to the start of
// the next row, "\r" back to the first column, colour codes and the control
// bytes the host drops take no room, and any other byte one column; a
// character that comes after the last column goes on at the next row's
// start, as terminals wrap.
int rowsDown(const char* text) {
    int rows = 0;
    int column = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\f') {
            rows = 0;
            column = 0;
        } else if (c == '\n') {
            ++rows;
            column = 0;
        } else if (c == '\r') {
            column = 0;
        } else if (c >= 0x20) {
            if (column == kScreenColumns) {
                ++rows;
                column = 0;
            }
            ++column;
        }
    }
    return rows;
}

// The viewer's line of a piece: the name column and at most 58 characters of
// the rest, right-aligned, with whatever CR or LF they hold, as the classic
// viewer sends them.
void formatViewerLine(const char* piece, char* out, size_t size) {
    const char* text = std::strlen(piece) > kEntryTextOffset ? piece + kEntryTextOffset : "";
    std::snprintf(out, size, "\x01%17.17s\x07: \x06%58.58s \n", piece, text);
}

// Room for a viewer's line: colour codes, 17 and 58 columns, ": ", " \n".
constexpr size_t kViewerLineSize = 96;

// Ends a page with the page prompt. True when the caller pressed Enter and
// the next page has its title box; false when they left (the screen
// cleared).
bool turnPage() {
    bbs.caller_printf("%s", kPagePrompt);
    int key = bbs.wait_for_keys("\x1b\r");
    // Anything but Enter leaves: a host that answers neither key must not
    // page through the whole log.
    if (key != '\r') {
        bbs.caller_printf("\f");
        return false;
    }
    showTitleBox();  // clears the screen for the next page
    return true;
}

// Expands the codes in the text of piece (from byte 19 to its line end) for
// the caller reading it, as the wall expands a line: cut after 60 columns,
// and filled with blanks to the text's own width so that the entry keeps its
// columns and its line end. A text without codes stays byte for byte.
void expandForReader(char piece[kHistoryEntrySize + 1]) {
    size_t length = std::strlen(piece);
    if (length <= kEntryTextOffset) return;
    size_t end = length;
    if (piece[end - 1] == '\n') --end;
    if (end > kEntryTextOffset && piece[end - 1] == '\r') --end;
    size_t width = end - kEntryTextOffset;
    if (std::memchr(piece + kEntryTextOffset, '%', width) == nullptr) return;

    char text[macroBufferSize(kHistoryEntrySize)];
    std::memcpy(text, piece + kEntryTextOffset, width);
    text[width] = '\0';
    expandMacroCodes(text);
    if (std::strncmp(text, piece + kEntryTextOffset, width) == 0 && text[width] == '\0') return;
    size_t shown = std::strlen(text);
    if (shown > kEntryTextColumns) shown = kEntryTextColumns;
    // A caller's record may hold bytes that would move the cursor.
    blankLayoutBytes(text, shown, false);
    for (; shown < width && shown < kEntryTextColumns; ++shown) text[shown] = ' ';
    // The line end after it, cut as an entry is after its 80th byte.
    char lineEnd[2];
    size_t endLength = length - end;
    std::memcpy(lineEnd, piece + end, endLength);
    const size_t room = kHistoryEntrySize - kEntryTextOffset - shown;
    if (endLength > room) endLength = room;
    char* out = piece + kEntryTextOffset;
    std::memcpy(out, text, shown);
    std::memcpy(out + shown, lineEnd, endLength);
    out[shown + endLength] = '\0';
}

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

namespace {

// Whether the log's count bytes from offset at are those of expected: 1
// yes, 0 no, -1 when they cannot be read. A second open, for reading: the
// log is held open for writing alone.
int historyBytesAre(int64_t at, const char* expected, int64_t count) {
    char path[kDoorPathSize];
    int log = historyPath(path, sizeof path) ? dosOpen(path, kDosRead, kDosDenyNone) : -1;
    if (log < 0) return -1;
    int same = dosSeek(log, at, kDosSeekSet) == at ? 1 : -1;
    char bytes[4096];
    for (int64_t done = 0; same == 1 && done < count;) {
        int32_t step = static_cast<int32_t>(count - done < 4096 ? count - done : 4096);
        if (dosRead(log, bytes, static_cast<uint32_t>(step)) != step) same = -1;
        else if (std::memcmp(bytes, expected + done, static_cast<size_t>(step)) != 0) same = 0;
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
    int same = historyBytesAre(at, bytes, there);
    if (same < 0) return kHistoryUnreadable;
    if (same == 0) return kHistoryHoldsNone;
    return there == length ? kHistoryHoldsAll : kHistoryHoldsStart;
}

bool cutHistoryBack(int handle, int64_t at, const char* bytes, int64_t length) {
    int64_t now = dosFileLength(handle);
    HistoryPlace place = historyPlaceOf(now, at, bytes, length);
    if (place == kHistoryHoldsNone) return true;
    bool last = place == kHistoryHoldsStart || (place == kHistoryHoldsAll && now == at + length);
    // The cut lasts before the note that covers it goes.
    return last && dosSetLength(handle, at) && dosCommit(handle);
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

int historyEntryRows(const char* piece) {
    char line[kViewerLineSize];
    formatViewerLine(piece, line, sizeof line);
    return rowsDown(line);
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

    // Under the title box the entries may take so many rows that, with the
    // page prompt after them, the cursor never has to leave the last row:
    // nothing scrolls the top of a page away before the caller has read it.
    const int pageRows = kScreenRows - 1 - rowsDown(titleBoxText()) - rowsDown(kPagePrompt);

    // One piece at a time: an entry of at most 80 bytes, ending after its LF
    // or after the 80th byte, so the log may grow without limit.
    char piece[kHistoryEntrySize + 1];
    int onPage = 0;
    int rowsOnPage = 0;
    bool escaped = false;  // ESC answered a page prompt of this viewing
    for (size_t got; (got = dosStreamGets(piece, sizeof piece, log)) > 0;) {
        // An entry's own CR and LF show as they always did.
        blankLayoutBytes(piece, got, true);
        if (options.expandMacros) expandForReader(piece);
        char line[kViewerLineSize];
        formatViewerLine(piece, line, sizeof line);
        const int rows = rowsDown(line);
        if (onPage > 0 && rowsOnPage + rows > pageRows) {
            escaped = !turnPage();
            if (escaped) break;
            onPage = 0;
            rowsOnPage = 0;
        }
        bbs.caller_printf("%s", line);
        ++onPage;
        rowsOnPage += rows;
        if (onPage < kPageEntries) continue;
        escaped = !turnPage();
        if (escaped) break;
        onPage = 0;
        rowsOnPage = 0;
    }
    dosStreamClose(log);
    bbs.sleep_ms(500);
    if (!escaped) bbs.caller_printf("%s", kClosingPrompt);
}
