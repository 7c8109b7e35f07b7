// The history log read entry by entry, for the sysop's tool: the same pieces
// the viewer reads, and what each one holds.
#pragma once

#include <cstddef>

#include "platform/dos_file.h"
#include "wall/history.h"

// A log open for reading front to back. The tool reads whole logs, which
// may reach gigabytes, so it reads them in large pieces; the viewer's
// stream reads 512 bytes at a time, which suits a caller's pages.
struct HistoryReader;

// Opens the history log for reading, deny none; null when it cannot be
// opened (dosLastError tells a missing log from an unreadable one). One
// log is open at a time.
HistoryReader* openHistoryForReading();

// The same for the log at the door path path (a name in another case).
HistoryReader* openHistoryReader(const char* path);

// Reads the next piece of the log into piece: an entry of at most 80 bytes,
// ending after its LF or after its 80th byte, as the viewer cuts them.
// Returns its length (it may hold NUL bytes), 0 at the end of the log or on
// a read error.
size_t readHistoryPiece(HistoryReader* log, char piece[kHistoryEntrySize + 1]);

// Whether a read of the log failed, so that 0 from readHistoryPiece was no
// end of the log.
bool historyReadFailed(const HistoryReader* log);

void closeHistoryReader(HistoryReader* log);

// What a piece of the log is, next to the form makeHistoryEntry writes.
enum HistoryEntryShape {
    kEntryWellFormed,   // 17 columns of name, ": ", the text, CR LF (or CR alone at 80 bytes)
    kEntryNoSeparator,  // no ": " after the 17 columns of name
    kEntryNoLineEnd,    // no CR LF: cut short, or run together with the next
    kEntryStrayByte,    // a NUL, or a CR before the line end, which the door never writes
};

HistoryEntryShape historyEntryShape(const char* piece, size_t length);

// Where the name and the text of a piece lie, byte for byte, their filling
// blanks and the line end left out; a piece with no ": " after 17 columns is
// all text. Both may hold NUL bytes.
struct HistoryEntryFields {
    size_t nameLength;  // the name is piece[0, nameLength)
    size_t textOffset;  // the text is piece[textOffset, textOffset + textLength)
    size_t textLength;
};

HistoryEntryFields historyEntryFields(const char* piece, size_t length);
