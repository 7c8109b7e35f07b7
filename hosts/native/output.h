// Text to the caller: the door's colour-coded CP437 text translated for the
// caller's terminal, gathered in one buffer and written once per screen or
// per wait for input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct OutputStyle {
    bool ansi;  // the terminal takes ANSI sequences; else plain ASCII
    bool utf8;  // the terminal shows UTF-8; else CP437 bytes go as they are
};

// Where a translation stands between two pieces of text.
struct OutputCursor {
    int colour;         // the colour code last sent, 0 when unknown, kCursorPipeColour
    uint8_t attribute;  // with kCursorPipeColour: the PC attribute on the terminal
};

// OutputCursor's colour while a pipe colour is in force.
enum : int { kCursorPipeColour = 8 };

// Appends the door's text to out as the terminal needs it: colour codes 1
// to 7 and pipe colours (platform/pipe_codes.h) as SGR sequences (only
// when the colour changes), "\f" as clear
// screen and home, "\n" as CR LF, "\r" as it is, CP437 as UTF-8 in UTF-8
// mode. Every other control byte (ESC, NUL, backspace, tab, the rest of
// 0x00-0x1F, and DEL except as its glyph in UTF-8) is dropped, so that text
// from stored files cannot drive the terminal. Without ANSI no escape
// sequence is sent at all.
void translateDoorText(const OutputStyle& style, OutputCursor* cursor, const char* text,
                       size_t n, std::string* out);

// Appends a text file's bytes to out: LF as CR LF, CP437 as UTF-8 in UTF-8
// mode, everything else (an ANSI file's own sequences) as it is.
void translateFileText(const OutputStyle& style, const char* text, size_t n, std::string* out);

// A stretch of local screen cells drawn on the terminal between two pieces
// of the door's text: the terminal's cursor (and with it the colour) is
// saved when it starts and put back when it ends.
struct LocalCellRun {
    bool open;      // the cursor is saved and cells are being drawn
    int column;     // where the terminal's cursor stands (from 0); -1 unknown
    int row;
    int attribute;  // the PC attribute last set in the run; -1 none
};

// Appends the terminal's form of one local screen cell at column, row (from
// 0) to out, opening the run when it is not open: a cursor move when the
// cursor is not already there, the cell's PC attribute as SGR when it
// changes, the CP437 character as the output translation does it (a
// control byte as a blank, except as its glyph in UTF-8). Needs ANSI.
void translateLocalCell(const OutputStyle& style, LocalCellRun* run, int column, int row,
                        uint8_t character, uint8_t attribute, std::string* out);

// Ends an open run: the terminal's cursor and colour go back to where the
// door's text left them. Nothing when no run is open.
void closeLocalCells(LocalCellRun* run, std::string* out);

// ---- the session's output buffer ----

void outputSetStyle(const OutputStyle& style);
const OutputStyle& outputStyle();

// Adds the door's text to the buffer.
void outputText(const char* text, size_t n);
void outputString(const char* text);

// Adds the line editor's echo: text as outputText takes it, and the
// backspaces that only the host's own line editing sends.
void outputEcho(const char* text, size_t n);

// Adds bytes that are already in the terminal's form.
void outputRaw(const char* bytes, size_t n);

// The colour on the terminal is no longer known (a text file set its own).
void outputForgetColour();

// Adds one cell of the local screen, drawn where it stands on the
// terminal, without disturbing the door's text around it.
void outputLocalCell(int column, int row, uint8_t character, uint8_t attribute);

// Moves the cursor to column, row (from 1); a carriage return without ANSI.
void outputMoveCursor(int column, int row);

// Shows text (ASCII) as a notice on the screen's last row as the terminal
// reports it (row 25 when it reports none or more: below the door's menu
// bar), leaving the cursor and colour where the door's text left them.
// Needs ANSI. What the notice covers comes back as the door draws again, as
// the caller answers, or at outputNoticeAnswered.
void outputNotice(const char* text);

// The caller answered a notice (a key came): it goes, and what it covered
// comes back. Nothing when no notice is up.
void outputNoticeAnswered();

// Writes the buffer to the caller in one go; nothing when it is empty.
void outputFlush();

// The session's last output: the terminal's colours back to its default
// and the cursor on a line of its own, so that whatever the BBS or the shell
// shows next does not stick to the door's last line.
void outputEndSession();
