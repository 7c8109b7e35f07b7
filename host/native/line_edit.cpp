#include "host/native/line_edit.h"

#include "host/native/cp437.h"

namespace {

void eraseOne(LineEditor* e, std::string* echo) {
    if (e->length == 0) return;
    e->buffer[--e->length] = '\0';
    echo->append("\b \b");
}

// Adds one CP437 character when it is printable and there is room.
void addCharacter(LineEditor* e, int c, std::string* echo) {
    if (c < 0x20 || c == 0x7F) return;  // controls never enter a line
    if (e->length >= e->maxLength) return;
    if (c == ' ' && e->length == 0 && e->noLeadingBlank) return;
    e->buffer[e->length++] = static_cast<char>(c);
    e->buffer[e->length] = '\0';
    echo->push_back(static_cast<char>(c));
}

}  // namespace

void lineEditStart(LineEditor* e, char* buffer, int maxLength, bool noLeadingBlank, bool utf8) {
    *e = LineEditor{};
    e->buffer = buffer;
    e->maxLength = maxLength < 0 ? 0 : maxLength;
    e->noLeadingBlank = noLeadingBlank;
    e->utf8 = utf8;
    buffer[0] = '\0';
}

bool lineEditByte(LineEditor* e, uint8_t b, std::string* echo) {
    if (e->utf8 && b >= 0x80) {
        if (b >= 0x80 && b < 0xC0) {  // a continuation byte
            if (e->partialNeeded == 0) return false;  // stray: refused
            e->partial = (e->partial << 6) | (b & 0x3F);
            if (--e->partialNeeded == 0) addCharacter(e, unicodeToCp437(e->partial), echo);
            return false;
        }
        // A lead byte starts a new character; an unfinished one is dropped.
        if (b >= 0xC2 && b < 0xE0) {
            e->partial = b & 0x1F;
            e->partialNeeded = 1;
        } else if (b >= 0xE0 && b < 0xF0) {
            e->partial = b & 0x0F;
            e->partialNeeded = 2;
        } else if (b >= 0xF0 && b < 0xF5) {
            e->partial = b & 0x07;
            e->partialNeeded = 3;
        } else {
            e->partialNeeded = 0;
        }
        return false;
    }
    e->partialNeeded = 0;
    switch (b) {
        case '\r':
            echo->append("\n");
            return true;
        case 0x08:
        case 0x7F:
            eraseOne(e, echo);
            return false;
        case 0x15:  // Ctrl-U
        case 0x18:  // Ctrl-X
            while (e->length > 0) eraseOne(e, echo);
            return false;
        default:
            addCharacter(e, b, echo);
            return false;
    }
}
