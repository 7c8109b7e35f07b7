#include "wall/lock_note.h"

#include "platform/dos_file.h"

bool writeLockNote(int lock, const char* bytes, uint32_t length) {
    return dosSeek(lock, 0, kDosSeekSet) == 0 && dosWrite(lock, bytes, length) == static_cast<int32_t>(length);
}

bool writeCommittedLockNote(int lock, const char* bytes, uint32_t length) {
    return writeLockNote(lock, bytes, length) && dosCommit(lock);
}

// Cut to nothing and committed, so that a power cut never brings back a note
// of a change that went on after it.
bool clearWallNote(int lock) { return dosSetLength(lock, 0) && dosCommit(lock); }
