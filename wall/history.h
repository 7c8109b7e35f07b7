// The history log of lines that fell off the wall, and its viewer.
#pragma once

#include <cstddef>

// A history entry holds at most 80 bytes.
enum : int { kHistoryEntrySize = 80 };

// Builds the history entry of a wall line (name and text as shown) into out,
// which has room for kHistoryEntrySize + 1 bytes.
void makeHistoryEntry(const char* name, const char* text, char out[kHistoryEntrySize + 1]);

// Appends entry to the history log (created when missing). Returns false
// when a non-empty entry could not be written whole; nothing is reported.
bool appendHistory(const char* entry);

// Pages through the history log for the caller.
void viewHistory();
