// The lock file's note: the bytes at the start of TAVI.LCK that a change of
// the wall writes under the wall lock before its first step and removes
// after its last, so that whoever takes the lock after a crash can finish
// or undo it. What the notes say is theirs who write them (the add's, the
// removal's and the new line's in wall/wall_notes.h, a batch's in
// wall/batch_note.h); this is how they stand in the file.
#pragma once

#include <cstdint>

// Writes length bytes at the start of the lock file open as lock, over what
// is there, not committed (a note that its next writing covers); false when
// they were not all written.
bool writeLockNote(int lock, const char* bytes, uint32_t length);

// Writes a note that the change it covers relies on, and commits it: the
// note is on the disk before any step of the change can be. False when it
// may not be.
bool writeCommittedLockNote(int lock, const char* bytes, uint32_t length);

// Removes the note (of any kind), the removal committed to the disk; false
// when it stays.
bool clearWallNote(int lock);
