/*
 * Recognises pipe codes in text, then turns them into the door's colour pairs, measures the text
 * around them or strips them. pipeCodeAt decides for the copying, measuring and stripping loops
 * alike what counts as a code, so they agree on it, and whatever it rejects is handled as ordinary
 * text. Lengths are passed in, and only colourPipeCodes ends its output with a NUL.
 */
#include "platform/pipe_codes.h"

#include <cstring>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether text[0, n) is blanks up to its end or its line end: the filling
// of a field, which no pipe colour paints.
bool onlyBlanksLeft(const char* text, size_t n) {
    for (size_t i = 0; i < n && text[i] != '\r' && text[i] != '\n'; ++i) {
        if (text[i] != ' ') return false;
    }
    return true;
}

}  // namespace

const uint8_t kDoorColourAttribute[8] = {
    0x07,  // no code yet: light grey on black
    0x0C,  // 1: bright red
    0x0E,  // 2: yellow
    0x02,  // 3: green
    0x09,  // 4: bright blue
    0x05,  // 5: magenta
    0x0B,  // 6: bright cyan
    0x07,  // 7: light grey
};

int pipeCodeAt(const char* text, size_t n) {
    if (n < 3 || text[0] != '|' || !isDigit(text[1]) || !isDigit(text[2])) return -1;
    int code = (text[1] - '0') * 10 + (text[2] - '0');
    // |24 to |99 are no codes and stay in the text.
    return code < kPipeCodeCount ? code : -1;
}

int pipeColourAt(const char* text, size_t n) {
    if (n < 2 || text[0] != kPipeColourByte) return -1;
    int code = text[1] - kPipeColourBase;
    return code >= 0 && code < kPipeCodeCount ? code : -1;
}

uint8_t pipeAttribute(uint8_t attribute, int code) {
    // Either way bit 7 is dropped and the other half kept: over 0x1E, code 12 gives 0x1C and code
    // 20 gives 0x4E.
    if (code < kPipeBackgroundFirst) return static_cast<uint8_t>((attribute & 0x70) | code);
    return static_cast<uint8_t>((attribute & 0x0F) | ((code - kPipeBackgroundFirst) << 4));
}

PipeText colourPipeCodes(const char* text, size_t n, size_t columns, char restore, char* out, size_t size) {
    PipeText written = {0, 0, false};
    bool inForce = false;
    // Room is kept for the restoring code and the NUL.
    const size_t room = size >= 2 ? size - 2 : 0;
    for (size_t i = 0; i < n && written.columns < columns; ++i) {
        int code = pipeCodeAt(text + i, n - i);
        if (code >= 0) {
            if (written.length + 2 > room) break;
            out[written.length++] = kPipeColourByte;
            out[written.length++] = static_cast<char>(kPipeColourBase + code);
            written.coloured = inForce = true;
            i += 2;
            continue;
        }
        if (written.length + 1 > room) break;
        // A blank between words keeps the colour, since text still follows it on the line.
        if (inForce && (text[i] == '\r' || text[i] == '\n' || (text[i] == ' ' && onlyBlanksLeft(text + i, n - i)))) {
            out[written.length++] = restore;
            inForce = false;
            if (written.length + 1 > room) break;
        }
        out[written.length++] = text[i];
        ++written.columns;
    }
    if (inForce) out[written.length++] = restore;
    if (size > 0) out[written.length] = '\0';
    return written;
}

size_t pipeTextLength(const char* text, size_t n, size_t columns) {
    size_t i = 0;
    for (size_t shown = 0; i < n && shown < columns; ++shown) {
        while (i < n && pipeCodeAt(text + i, n - i) >= 0) i += 3;
        if (i < n) ++i;
    }
    return i;
}

size_t removePipeCodes(char* text, size_t n) {
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        if (pipeCodeAt(text + i, n - i) >= 0) {
            i += 2;
            continue;
        }
        // kept never passes i, so no unread byte is overwritten. No NUL is added: the caller must
        // use the returned length.
        text[kept++] = text[i];
    }
    return kept;
}
