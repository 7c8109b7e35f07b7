#include "hosts/native/output.h"

#include <cstdio>
#include <cstring>

#include "hosts/native/channel.h"
#include "hosts/native/screen_copy.h"
#include "platform/cp437.h"
#include "platform/pipe_codes.h"
#include "platform/text_scan.h"

namespace {

// The door's colour codes as SGR parameters, chosen to read well on a black
// background. Each starts from 0 so that no brightness carries over. In
// rows of a fixed size, so that one copies at once.
struct ColourSgr {
    char bytes[16];
    size_t length;
};
template <size_t N>
constexpr ColourSgr sgr(const char (&text)[N]) {
    static_assert(N <= sizeof(ColourSgr::bytes), "a row holds the sequence");
    ColourSgr row = {};
    for (size_t i = 0; i + 1 < N; ++i) row.bytes[i] = text[i];
    row.length = N - 1;
    return row;
}
constexpr ColourSgr kColourSgr[8] = {
    {},
    sgr("\x1b[0;1;31m"),  // 1: bright red, highlights and the title's initial
    sgr("\x1b[0;1;33m"),  // 2: yellow, the writers' names
    sgr("\x1b[0;32m"),    // 3: green, separators
    sgr("\x1b[0;1;34m"),  // 4: bright blue, frames
    sgr("\x1b[0;35m"),    // 5: magenta
    sgr("\x1b[0;1;36m"),  // 6: bright cyan, the door's name
    sgr("\x1b[0;37m"),    // 7: light grey, plain text
};

// Box and block characters (0xB0 to 0xDF) as ASCII for terminals without
// ANSI, which cannot be relied on to show code page 437.
const char kAsciiBoxes[] =
    "###|++++++|+++++"   // 0xB0: shades, verticals, right tees and corners
    "++++-++++++++=++"   // 0xC0: corners, tees, horizontals, crossings
    "+++++++++++#####";  // 0xD0: corners and tees, then blocks

// Clearing the screen for a terminal without ANSI: a form feed for those
// that know it, then a new line for those that do not.
const char kAsciiClear[] = "\x0c\r\n";

// The PC's colour numbers (blue 1, green 2, cyan 3, red 4 ...) as ANSI's
// (red 1, green 2, yellow 3, blue 4 ...).
const char kPcToAnsiColour[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// Room for the longest SGR sequence of a PC text attribute.
constexpr size_t kAttributeSgrSize = 16;

// The SGR sequence for a PC text attribute into out, its length returned:
// bits 0-2 the foreground, bit 3 bright, bits 4-6 the background, bit 7
// blink. Light grey on black, the attribute of a cleared PC screen, is the
// terminal's own default colours, as a cleared terminal shows them, unless
// explicitForeground: then light grey is named as the door's colour 7 names
// it.
size_t attributeSgr(uint8_t attribute, bool explicitForeground, char (&out)[kAttributeSgrSize]) {
    int foreground = attribute & 0x07;
    int background = (attribute >> 4) & 0x07;
    size_t n = 0;
    auto add = [&](char a, char b) {
        out[n++] = a;
        out[n++] = b;
    };
    std::memcpy(out, "\x1b[0", 3);
    n = 3;
    if ((attribute & 0x08) != 0) add(';', '1');
    if ((attribute & 0x80) != 0) add(';', '5');
    if (foreground != 7 || (attribute & 0x08) != 0 || explicitForeground) {
        add(';', '3');
        out[n++] = kPcToAnsiColour[foreground];
    }
    if (background != 0) {
        add(';', '4');
        out[n++] = kPcToAnsiColour[background];
    }
    out[n++] = 'm';
    return n;
}

void appendAttributeSgr(uint8_t attribute, std::string* out) {
    char sgr[kAttributeSgrSize];
    out->append(sgr, attributeSgr(attribute, false, sgr));
}

// The session's output.
struct OutputState {
    OutputStyle style;    // how the terminal takes text
    OutputCursor cursor;  // the colour on the terminal
    LocalCellRun cells;   // local screen cells drawn since the door's last text
    std::string buffer;   // bytes not yet written
    bool coloured;        // a colour was ever sent
    char lastSent;        // the last byte written to the caller; 0 for none
};
OutputState output = {{true, false}, {0, 0}, {false, -1, -1, -1}, {}, false, '\0'};

// Door text and moves go where the door's text left the cursor.
void endLocalCells() { closeLocalCells(&output.cells, &output.buffer); }

// A notice over a row of the caller's screen, and the copy of the screen
// that puts back what it covered. Apart from the output's state: zeros at
// load, its pages touched only as the door's text is copied in.
struct NoticeState {
    ScreenCopy screen;  // what the door's text put on the terminal
    bool up;            // a notice is on the screen
    int row;            // the row it covers, from 1
};
NoticeState notice;

// The cursor saved and restored in both forms that terminals know: DEC's
// (ESC 7, ESC 8) and the one of ANSI.SYS (CSI s, CSI u); a terminal that
// knows both restores the same place twice. ESC 8 first, so that a terminal
// that shows it as text shows it on the notice's row, which is put back.
// Used only where the copy of the screen does not know the cursor: where it
// does, the cursor goes back by a move to its place, which every ANSI
// terminal takes and none shows as text.
const char kSaveCursor[] = "\x1b" "7\x1b[s";
const char kRestoreCursor[] = "\x1b" "8\x1b[u";

// Appends the cursor move to column, row (from 1).
void appendMove(int row, int column, std::string* out) {
    char move[32];
    int n = std::snprintf(move, sizeof move, "\x1b[%d;%dH", row, column);
    out->append(move, static_cast<size_t>(n));
}

// Appends the cursor move to row's first column.
void appendRowStart(int row, std::string* out) { appendMove(row, 1, out); }

// Whether the copy of the screen knows where the door's text left the
// cursor, so that a move puts it back: not while a character written into
// the last column waits to wrap, which a move would lose.
bool cursorKnown() { return notice.screen.row > 0 && !notice.screen.wrapPending; }

// Before a notice's bytes: the cursor saved where a move cannot put it back.
void appendCursorSave() {
    if (!cursorKnown()) output.buffer.append(kSaveCursor);
}

// After them: the cursor back where the door's text left it.
void appendCursorBack() {
    if (!cursorKnown()) {
        output.buffer.append(kRestoreCursor);
        return;
    }
    appendMove(notice.screen.row, notice.screen.column, &output.buffer);
}


// After the cursor came back: the door's colour again, since a terminal
// that restores only the place keeps the notice's.
void appendDoorColour() {
    int c = output.cursor.colour;
    if (c >= 1 && c <= 7) {
        output.buffer.append(kColourSgr[c].bytes, kColourSgr[c].length);
    } else {
        output.buffer.append("\x1b[0m");
    }
}

// Puts back what the notice on the screen covered (the row cleared when
// what was there is not known), the cursor and colour as the door left
// them. Nothing when no notice is up.
void takeNoticeDown() {
    if (!notice.up) return;
    notice.up = false;
    std::string row;
    screenCopyRow(notice.screen, notice.row, &row);
    appendCursorSave();
    appendRowStart(notice.row, &output.buffer);
    output.buffer.append("\x1b[0m\x1b[K");
    OutputCursor fresh = {0, 0};
    translateDoorText(output.style, &fresh, row.data(), row.size(), &output.buffer);
    appendCursorBack();
    appendDoorColour();
}

// The terminal's width, as the local screen's.
constexpr int kTerminalColumns = 80;

// Past this many bytes the buffer is written even in the middle of a screen.
constexpr size_t kFlushAt = 64 * 1024;

// What a full screen of the door takes at most, as a rule: a wall with its
// title and menu is some 2 KB.
constexpr size_t kScreenBytes = 4096;

// Past its first screen the buffer gets room at once for all it ever holds
// before a write (a wall of many lines): growing by halves would copy what
// it holds, and touch fresh memory, at every step.
void makeRoom(size_t more) {
    if (output.buffer.size() + more > output.buffer.capacity()) output.buffer.reserve(kFlushAt + kScreenBytes);
}

// The door's text translated a piece at a time into a buffer on the stack,
// which goes to the output string when it fills and at the end: one append
// for many runs of plain text and colour changes.
struct Staging {
    std::string* out;
    size_t used;
    char bytes[1024];

    void flush() {
        out->append(bytes, used);
        used = 0;
    }
    // Room for n more bytes, n at most the buffer's size.
    char* room(size_t n) {
        if (used + n > sizeof bytes) flush();
        return bytes + used;
    }
    void add(const char* from, size_t n) {
        if (n > sizeof bytes) {
            flush();
            out->append(from, n);
            return;
        }
        std::memcpy(room(n), from, n);
        used += n;
    }
    void add(const char* text) { add(text, std::strlen(text)); }
    void add(char c) {
        *room(1) = c;
        ++used;
    }
};

}  // namespace

void translateDoorText(const OutputStyle& style, OutputCursor* cursor, const char* text,
                       size_t n, std::string* out) {
    Staging staged;
    staged.out = out;
    staged.used = 0;
    // Printable ASCII goes as it is in every style, and to an ANSI terminal
    // in code page 437 so does every byte from 0x20 up but DEL (the boxes
    // and frames of a screen): a run of them at once.
    const bool cp437AsItIs = style.ansi && !style.utf8;
    for (size_t i = 0; i < n; ++i) {
        size_t run = i + (cp437AsItIs ? firstControlByte(text + i, n - i) : printableAsciiRun(text + i, n - i));
        if (run > i) {
            staged.add(text + i, run - i);
            i = run - 1;
            continue;
        }
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 1 && c <= 7) {
            if (style.ansi && cursor->colour != c) {
                std::memcpy(staged.room(sizeof kColourSgr[c].bytes), kColourSgr[c].bytes, sizeof kColourSgr[c].bytes);
                staged.used += kColourSgr[c].length;
            }
            cursor->colour = c;
        } else if (c == static_cast<unsigned char>(kPipeColourByte)) {
            // A pipe colour: its code byte goes with it; alone, the byte is
            // dropped as every other control byte is.
            int code = pipeColourAt(text + i, n - i);
            if (code < 0) continue;
            ++i;
            if (!style.ansi) continue;
            uint8_t under = cursor->colour == kCursorPipeColour ? cursor->attribute
                            : cursor->colour >= 1 && cursor->colour <= 7 ? kDoorColourAttribute[cursor->colour]
                                                                          : kDoorColourAttribute[0];
            uint8_t attribute = pipeAttribute(under, code);
            if (cursor->colour != kCursorPipeColour || cursor->attribute != attribute) {
                char sgr[kAttributeSgrSize];
                staged.add(sgr, attributeSgr(attribute, true, sgr));
            }
            cursor->colour = kCursorPipeColour;
            cursor->attribute = attribute;
        } else if (c == '\n') {
            staged.add("\r\n", 2);
        } else if (c == '\f') {
            staged.add(style.ansi ? "\x1b[2J\x1b[H" : kAsciiClear);
        } else if (c == '\r' || (c >= 0x20 && c != 0x7F) || (c == 0x7F && style.utf8)) {
            if (!style.ansi && c >= 0xB0 && c <= 0xDF) {
                staged.add(kAsciiBoxes[c - 0xB0]);
            } else if (style.utf8 && c >= 0x7F) {
                char* at = staged.room(4);
                staged.used += encodeUtf8(cp437ToUnicode(c), at);
            } else {
                staged.add(static_cast<char>(c));
            }
        }
        // Every other control byte is dropped: the door's texts use none, and
        // one in a stored line (an ESC left by another program) must not
        // drive the caller's terminal. DEL shows as its PC glyph in UTF-8.
    }
    staged.flush();
}

void translateFileText(const OutputStyle& style, const char* text, size_t n, std::string* out) {
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' && (i == 0 || text[i - 1] != '\r')) {
            out->append("\r\n");
        } else if (style.utf8 && c >= 0x7F) {
            char bytes[4];
            out->append(bytes, encodeUtf8(cp437ToUnicode(c), bytes));
        } else {
            out->push_back(static_cast<char>(c));
        }
    }
}

void translateLocalCell(const OutputStyle& style, LocalCellRun* run, int column, int row,
                        uint8_t character, uint8_t attribute, std::string* out) {
    if (!run->open) {
        out->append("\x1b" "7");  // DECSC: save the cursor and its colour
        *run = LocalCellRun{true, -1, -1, -1};
    }
    if (column != run->column || row != run->row) {
        appendMove(row + 1, column + 1, out);
    }
    if (attribute != run->attribute) appendAttributeSgr(attribute, out);
    run->attribute = attribute;
    if (style.utf8 && character != 0) {
        char bytes[4];
        out->append(bytes, encodeUtf8(cp437ToUnicode(character), bytes));
    } else if (character < 0x20 || character == 0x7F) {
        out->push_back(' ');
    } else {
        out->push_back(static_cast<char>(character));
    }
    // After the last column the terminal waits to wrap: its place is unsure.
    run->column = column + 1 < kTerminalColumns ? column + 1 : -1;
    run->row = row;
}

void closeLocalCells(LocalCellRun* run, std::string* out) {
    if (!run->open) return;
    out->append("\x1b" "8");  // DECRC: the cursor and colour as saved
    run->open = false;
}

void outputSetStyle(const OutputStyle& style) {
    output.style = style;
    output.cursor.colour = 0;
    screenCopyStart(&notice.screen, channelRows);
    notice.up = false;
    // Room for a whole screen at once, rather than growing to it by halves.
    output.buffer.reserve(kScreenBytes);
}

const OutputStyle& outputStyle() { return output.style; }

void outputText(const char* text, size_t n) {
    endLocalCells();
    takeNoticeDown();
    if (output.style.ansi) screenCopyText(&notice.screen, text, n, output.style.utf8);
    makeRoom(n);
    translateDoorText(output.style, &output.cursor, text, n, &output.buffer);
    if (output.cursor.colour != 0) output.coloured = true;
    if (output.buffer.size() >= kFlushAt) outputFlush();
}

void outputString(const char* text) {
    size_t n = 0;
    while (text[n] != '\0') ++n;
    outputText(text, n);
}

void outputEcho(const char* text, size_t n) {
    size_t start = 0;
    for (size_t i = 0; i <= n; ++i) {
        if (i < n && text[i] != '\b') continue;
        outputText(text + start, i - start);
        if (i < n) {
            output.buffer.push_back('\b');
            screenCopyBackspace(&notice.screen);
        }
        start = i + 1;
    }
}

void outputRaw(const char* bytes, size_t n) {
    endLocalCells();
    takeNoticeDown();
    // Bytes in the terminal's form may go anywhere on the screen.
    screenCopyLost(&notice.screen);
    makeRoom(n);
    output.buffer.append(bytes, n);
    if (output.buffer.size() >= kFlushAt) outputFlush();
}

void outputNotice(const char* text) {
    endLocalCells();
    // The terminal's rows as it reports them now: a notice on row 25 of a
    // terminal of 24 would land on the menu bar's row unaware of it.
    channelForgetRows();
    int rows = channelRows();
    int row = rows >= 1 && rows < kCopiedRows ? rows : kCopiedRows;
    if (notice.up && notice.row != row) takeNoticeDown();
    notice.up = true;
    notice.row = row;
    appendCursorSave();
    appendRowStart(row, &output.buffer);
    output.buffer.append(kColourSgr[1].bytes, kColourSgr[1].length);
    output.buffer.append(text);
    output.buffer.append("\x1b[K");
    appendCursorBack();
    appendDoorColour();
}

void outputNoticeAnswered() { takeNoticeDown(); }

void outputForgetColour() {
    output.cursor.colour = 0;
    output.coloured = true;
}

void outputLocalCell(int column, int row, uint8_t character, uint8_t attribute) {
    if (!output.style.ansi) return;
    translateLocalCell(output.style, &output.cells, column, row, character, attribute,
                       &output.buffer);
    if (output.buffer.size() >= kFlushAt) outputFlush();
}

void outputMoveCursor(int column, int row) {
    endLocalCells();
    takeNoticeDown();
    if (!output.style.ansi) {
        output.buffer.push_back('\r');
        return;
    }
    if (column < 1) column = 1;
    if (row < 1) row = 1;
    screenCopyMove(&notice.screen, column, row);
    appendMove(row, column, &output.buffer);
}

void outputFlush() {
    endLocalCells();
    if (output.buffer.empty()) return;
    output.lastSent = output.buffer.back();
    channelWrite(output.buffer.data(), output.buffer.size());
    output.buffer.clear();
}

void outputEndSession() {
    endLocalCells();
    char last = output.buffer.empty() ? output.lastSent : output.buffer.back();
    if (output.style.ansi && output.coloured) output.buffer.append("\x1b[0m");
    output.cursor.colour = 0;
    if (last != '\0' && last != '\n') output.buffer.append("\r\n");
}
