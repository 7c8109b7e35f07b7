#include "host/native/output.h"

#include <cstdio>

#include "host/native/channel.h"
#include "host/native/cp437.h"

namespace {

// The door's colour codes as SGR parameters, chosen to read well on a black
// background. Each starts from 0 so that no brightness carries over.
const char* const kColourSgr[8] = {
    nullptr,
    "\x1b[0;1;31m",  // 1: bright red, highlights and the title's initial
    "\x1b[0;1;33m",  // 2: yellow, the writers' names
    "\x1b[0;32m",    // 3: green, separators
    "\x1b[0;1;34m",  // 4: bright blue, frames
    "\x1b[0;35m",    // 5: magenta
    "\x1b[0;1;36m",  // 6: bright cyan, the door's name
    "\x1b[0;37m",    // 7: light grey, plain text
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

void appendCharacter(const OutputStyle& style, unsigned char c, std::string* out) {
    if (!style.ansi && c >= 0xB0 && c <= 0xDF) {
        out->push_back(kAsciiBoxes[c - 0xB0]);
    } else if (style.utf8 && c >= 0x7F) {
        char bytes[4];
        out->append(bytes, encodeUtf8(cp437ToUnicode(c), bytes));
    } else {
        out->push_back(static_cast<char>(c));
    }
}

// The session's output.
struct OutputState {
    OutputStyle style;    // how the terminal takes text
    OutputCursor cursor;  // the colour on the terminal
    std::string buffer;   // bytes not yet written
    bool coloured;        // a colour was ever sent
};
OutputState output = {{true, false}, {0}, {}, false};

// Past this many bytes the buffer is written even in the middle of a screen.
constexpr size_t kFlushAt = 64 * 1024;

}  // namespace

void translateDoorText(const OutputStyle& style, OutputCursor* cursor, const char* text,
                       size_t n, std::string* out) {
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 1 && c <= 7) {
            if (style.ansi && cursor->colour != c) out->append(kColourSgr[c]);
            cursor->colour = c;
        } else if (c == '\n') {
            out->append("\r\n");
        } else if (c == '\f') {
            out->append(style.ansi ? "\x1b[2J\x1b[H" : kAsciiClear);
        } else {
            appendCharacter(style, c, out);
        }
    }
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

void outputSetStyle(const OutputStyle& style) {
    output.style = style;
    output.cursor.colour = 0;
}

const OutputStyle& outputStyle() { return output.style; }

void outputText(const char* text, size_t n) {
    translateDoorText(output.style, &output.cursor, text, n, &output.buffer);
    if (output.cursor.colour != 0) output.coloured = true;
    if (output.buffer.size() >= kFlushAt) outputFlush();
}

void outputString(const char* text) {
    size_t n = 0;
    while (text[n] != '\0') ++n;
    outputText(text, n);
}

void outputRaw(const char* bytes, size_t n) {
    output.buffer.append(bytes, n);
    if (output.buffer.size() >= kFlushAt) outputFlush();
}

void outputForgetColour() {
    output.cursor.colour = 0;
    output.coloured = true;
}

void outputMoveCursor(int column, int row) {
    if (!output.style.ansi) {
        output.buffer.push_back('\r');
        return;
    }
    if (column < 1) column = 1;
    if (row < 1) row = 1;
    char sequence[32];
    int n = std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row, column);
    output.buffer.append(sequence, static_cast<size_t>(n));
}

void outputFlush() {
    if (output.buffer.empty()) return;
    channelWrite(output.buffer.data(), output.buffer.size());
    output.buffer.clear();
}

void outputResetAttributes() {
    if (output.style.ansi && output.coloured) output.buffer.append("\x1b[0m");
    output.cursor.colour = 0;
}
