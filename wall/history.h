// The history log of lines that fell off the wall; its viewer is
// screens/history_viewer.h's.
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

// How the log stands against bytes that a note expects at an offset: a
// rotation's or a removal's entry, or a batch's entries.
enum HistoryPlace {
    kHistoryHoldsNone,   // none of them there (another writer's bytes, or nothing)
    kHistoryHoldsAll,    // all of them there, whatever follows
    kHistoryHoldsStart,  // the log ends inside them: only their start got in
    kHistoryUnreadable,  // the log could not be read
};

// Where the length bytes expected at offset at stand in a log of now bytes
// (-1 when its length is unknown). The bytes are compared, so that another
// writer's entry (a DOS copy of the door appends without the wall lock) is
// never taken for them; with bytes null (a note of an older door, which
// gives only their length) the lengths alone tell.
HistoryPlace historyPlaceOf(int64_t now, int64_t at, const char* bytes, int64_t length);

// Cuts the log open for writing as handle back to at, and commits the cut,
// when all that follows at is the length bytes expected there or their
// start, so that no other writer's entry is ever cut off. True when the log
// holds none of them at at afterwards: cut, or never there.
bool cutHistoryBack(int handle, int64_t at, const char* bytes, int64_t length);
