#include "screens/history_viewer.h"

#include <cstdio>
#include <cstring>
#include <string.h>

#include "macros/expand.h"
#include "platform/bbs_host.h"
#include "platform/dos_file.h"
#include "platform/pipe_codes.h"
#include "platform/refused_files.h"
#include "screens/title_box.h"
#include "wall/data_files.h"
#include "wall/history.h"
#include "wall/wall_place.h"
#include "wall/wall_store.h"

namespace {

// Entries on one page of the viewer, at most.
constexpr int kPageEntries = 16;

// The caller's screen, as every BBS caller has it.
constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;

// Where the text starts in an entry: 17 columns of name and ": ".
constexpr size_t kEntryTextOffset = 19;

// The columns of an entry's text: those of the wall line it was.
constexpr size_t kEntryTextColumns = kWallTextColumns;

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
        } else if (c == static_cast<unsigned char>(kPipeColourByte) && pipeColourAt(p, strnlen(p, 2)) >= 0) {
            ++p;  // a colour takes no room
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
// viewer sends them. With pipeCodes the codes are colours and take none of
// the columns, and each field ends in the viewer's own colour.
void formatViewerLine(const char* piece, bool pipeCodes, char* out, size_t size) {
    const char* text = std::strlen(piece) > kEntryTextOffset ? piece + kEntryTextOffset : "";
    if (!pipeCodes) {
        std::snprintf(out, size, "\x01%17.17s\x07: \x06%58.58s \n", piece, text);
        return;
    }
    char name[kEntryTextOffset + 2];
    char shown[kHistoryEntrySize + 2];
    PipeText n = colourPipeCodes(piece, strnlen(piece, 17), 17, '\x01', name, sizeof name);
    PipeText t = colourPipeCodes(text, std::strlen(text), 58, '\x06', shown, sizeof shown);
    std::snprintf(out, size, "\x01%*s%s\x07: \x06%*s%s \n", static_cast<int>(17 - n.columns), "", name,
                  static_cast<int>(58 - t.columns), "", shown);
}

// Room for a viewer's line: colour codes, 17 and 58 columns, ": ", " \n";
// with pipe codes, the colours the entry holds as well.
constexpr size_t kViewerLineSize = 192;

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

int historyEntryRows(const char* piece, bool pipeCodes) {
    char line[kViewerLineSize];
    formatViewerLine(piece, pipeCodes, line, sizeof line);
    return rowsDown(line);
}

void viewHistory(bool expand, bool pipeCodes) {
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
        if (expand) expandForReader(piece);
        char line[kViewerLineSize];
        formatViewerLine(piece, pipeCodes, line, sizeof line);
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
