// Stored bytes made safe for where they go. A wall line is typed by a
// stranger and its file may have been written by any program, so no byte of
// it may reach the sysop's terminal as a control, break a JSON string or
// become markup in a web page. Stored text is code page 437.
#pragma once

#include <cstddef>
#include <string>

// Appends bytes for the sysop's terminal in UTF-8: printable ASCII as it is,
// CP437 above 0x7F as its Unicode character, a backslash as "\\" and every
// control byte and DEL as "\xNN", so that the bytes can be told apart and
// none of them drives the terminal.
void appendTerminalText(const char* bytes, size_t n, std::string* out);

// Appends bytes as appendTerminalText does, their pipe codes
// (platform/pipe_codes.h) as the colours they stand for when colours, else
// left out; a colour set gives way to the terminal's own at the end.
void appendPipeCodedText(const char* bytes, size_t n, bool colours, std::string* out);

// The columns terminal text takes: one per character.
size_t terminalColumns(const std::string& text);

// Appends bytes as a JSON string, quotes included: CP437 decoded to Unicode,
// the quote and the backslash escaped, every control byte and DEL as \u00NN
// so that a script gets every stored byte back.
void appendJsonString(const char* bytes, size_t n, std::string* out);

// Appends bytes as HTML text in UTF-8: "&", "<", ">", '"' and "'" as
// character references, CP437 above 0x7F as its Unicode character, every
// control byte and DEL as a blank.
void appendHtmlText(const char* bytes, size_t n, std::string* out);

// Appends CP437 byte c as its Unicode character in UTF-8.
void appendCp437(unsigned char c, std::string* out);
