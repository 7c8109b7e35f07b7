// Editing of one typed line: printable characters with echo, backspace,
// Ctrl-U or Ctrl-X to erase all, Enter to finish. The line is kept in
// CP437, whatever the caller's character set.
#pragma once

#include <cstdint>
#include <string>

struct LineEditor {
    char* buffer;          // the line, NUL-terminated, room for maxLength + 1
    int length;            // characters in it
    int maxLength;         // characters it may take
    bool noLeadingBlank;   // a blank is refused as the first character
};

// Starts editing an empty line in buffer.
void lineEditStart(LineEditor* editor, char* buffer, int maxLength, bool noLeadingBlank);

// Takes one key the caller typed, a control byte or a CP437 character
// (escape sequences already taken out, UTF-8 already decoded), and appends
// its echo, as door text, to echo. Returns true at Enter.
bool lineEditByte(LineEditor* editor, uint8_t byte, std::string* echo);
