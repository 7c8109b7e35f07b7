// The history log of lines that fell off the wall, and its viewer.
#pragma once

#include <cstddef>
#include <cstdint>

// A history entry holds at most 80 bytes.
enum : int { kHistoryEntrySize = 80 };

// Builds the history entry of a wall line (name and text as shown) into out,
// which has room for kHistoryEntrySize + 1 bytes.
void makeHistoryEntry(const char* name, const char* text, char out[kHistoryEntrySize + 1]);

// The log's length in bytes: 0 when there is none, -1 when it cannot be
// read.
int64_t historyLength();

// Opens the log for appending, deny write, creating it when no file of its
// name exists; another node's append is waited for up to about two seconds.
// Returns a handle, or -1 (the DOS layer's last error says why).
int openHistoryLog();

// What appending an entry came to.
enum HistoryResult { kHistoryAppended, kHistoryFailed, kHistoryDiskFull };

// Appends entry at the end of the log open as handle; *before gets the log's
// length before it (-1 when even that failed). An entry written only in part
// is cut off again, so the log never holds a torn entry.
HistoryResult appendHistoryEntry(int handle, const char* entry, int64_t* before);

// Appends entry to the history log (created when missing). Returns false
// when a non-empty entry could not be written whole; nothing is reported.
bool appendHistory(const char* entry);

// The screen rows that the viewer's line of piece (an entry as the viewer
// read it, up to its first NUL) takes on the caller's 80-column screen.
int historyEntryRows(const char* piece);

// Pages through the history log for the caller, a page at most 16 entries
// and never more than the 80x25 screen holds under the title box.
void viewHistory();
