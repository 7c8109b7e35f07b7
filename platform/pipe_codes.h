// Pipe codes, the colour codes that callers of many BBS packages type into
// a line: "|" and two digits, 00 to 15 the sixteen PC text colours, 16 to
// 23 the eight backgrounds. A "|" with anything else after it is text.
//
// In the door's text a pipe colour travels as two bytes: kPipeColourByte,
// then '@' plus the code. Stored text never holds that byte (a stored
// line's control bytes from 0x08 up are shown as blanks), so only the door
// itself can set such a colour; a host that does not take the pair drops
// both bytes, and one without colours shows neither.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int {
    kPipeCodeCount = 24,        // |00 to |23
    kPipeBackgroundFirst = 16,  // |16 is the black background
};

// The byte that opens a pipe colour in the door's text (Shift Out), and the
// byte after it that stands for code 0.
constexpr char kPipeColourByte = '\x0E';
constexpr char kPipeColourBase = '@';

// The code (0 to 23) of the pipe code that starts text[0, n); -1 when none
// of the set starts it.
int pipeCodeAt(const char* text, size_t n);

// The code (0 to 23) of the door text's pipe colour that starts text[0, n);
// -1 when none does.
int pipeColourAt(const char* text, size_t n);

// The PC text attribute (foreground in bits 0-3, background in bits 4-6)
// that pipe code leaves when it is set over attribute.
uint8_t pipeAttribute(uint8_t attribute, int code);

// The PC text attribute of each of the door's colour codes 1 to 7, as the
// hosts show them; 0x07 (light grey on black) at 0, for no code yet.
extern const uint8_t kDoorColourAttribute[8];

// What colourPipeCodes wrote.
struct PipeText {
    size_t length;   // bytes written to out, the NUL not counted
    size_t columns;  // characters of the text shown: the codes take none
    bool coloured;   // a pipe colour was written
};

// Copies text[0, n) into out (size bytes, a NUL after them) as the door's
// text, each pipe code of the set as a pipe colour, until columns
// characters are shown or out is full. Whenever a pipe colour is in force,
// the door's colour code restore is written before a CR or LF, before the
// blanks that fill the field to its end or its line end, and at the end, so
// that no pipe colour outlasts the text or its line.
PipeText colourPipeCodes(const char* text, size_t n, size_t columns, char restore, char* out, size_t size);

// The bytes of the start of text[0, n) that show at most columns
// characters, with the pipe codes among them.
size_t pipeTextLength(const char* text, size_t n, size_t columns);

// Takes the pipe codes of the set out of text[0, n) in place; returns the
// length left.
size_t removePipeCodes(char* text, size_t n);
