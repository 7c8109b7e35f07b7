/*
 * Each key changes the buffer and adds its matching echo in one step, so line and screen agree;
 * lineEditStart must come before the first lineEditByte.
 */
#include "hosts/native/line_edit.h"

namespace {

void eraseOne(LineEditor* e, std::string* echo) {
    if (e->length == 0) return;
    e->buffer[--e->length] = '\0';
    // Step back, blank the character, step back again: a bare backspace only moves the cursor.
    echo->append("\b \b");
}

// Adds one CP437 character when it is printable and there is room.
void addCharacter(LineEditor* e, int c, std::string* echo) {
    if (c < 0x20 || c == 0x7F) return;  // controls never enter a line
    // With maxLength 3 the third character fills buffer[2] and its NUL buffer[3]; a fourth is
    // dropped without echo.
    if (e->length >= e->maxLength) return;
    if (c == ' ' && e->length == 0 && e->noLeadingBlank) return;
    e->buffer[e->length++] = static_cast<char>(c);
    e->buffer[e->length] = '\0';
    echo->push_back(static_cast<char>(c));
}

}  // namespace

void lineEditStart(LineEditor* e, char* buffer, int maxLength, bool noLeadingBlank) {
    *e = LineEditor{};
    e->buffer = buffer;
    // At 0 no character fits, yet buffer still needs one byte for the NUL.
    e->maxLength = maxLength < 0 ? 0 : maxLength;
    e->noLeadingBlank = noLeadingBlank;
    buffer[0] = '\0';
}

bool lineEditByte(LineEditor* e, uint8_t b, std::string* echo) {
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
