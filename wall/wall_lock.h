// The wall lock that serialises every change of the wall between nodes and
// the sysop's tool, and the note a rotation leaves in the lock file so that
// a crash in its middle neither loses nor doubles a line.
//
// Adding a line (the oldest line to the history, the renames, line 1) and
// every other change of the wall files runs under an exclusive lock on the
// first byte of TAVI.LCK in the data directory, so that the changes of
// several processes never interleave. The lock is an fcntl record lock,
// through the DOS layer's region lock: record locks are honoured by the
// network file systems that BBSes share data directories over (NFS through
// its lock manager, SMB as byte-range locks), where flock is not, and the
// kernel drops them when a process dies, so a crashed node never blocks the
// wall. It is held only for file operations, never while a caller types,
// never across output to the caller.
//
// Anyone who may read TAVI.LCK can hold a read lock on its first byte, which
// keeps every write lock out. The door never takes a read lock there, so a
// lock that is in the way but is no write lock belongs to a program that
// only reads the file: the door then puts a new lock file (0660, so that
// other users cannot open it) in its place. It makes the new file under
// TAVI_LCK.SWP, takes the lock of it, and swaps the two names in one step,
// so that TAVI.LCK never goes missing and the old file, now under the swap
// name, is never deleted under a door that holds it. A lock is the wall
// lock only while its file is the one under TAVI.LCK: a door that took the
// lock of a file that was swapped out meanwhile starts over on the new one.
// Every holder then looks under the swap name: an old lock file there is
// waited for until no door that took it before the swap holds it, its note
// (a crash's) is carried over into TAVI.LCK, and it goes; so the doors of
// the old file and of the new one never work at once, and no note is lost
// whatever moment a crash or the reader picks. Where the file system cannot
// swap names (bindfs and other FUSE file systems, NFS), the new file is made
// under TAVI_LCK.NEW, the old one gets the swap name as a second name (a
// link), and the new one is renamed over TAVI.LCK, which replaces in one
// step; meanwhile the replacing process keeps every door off the old file
// with a read lock of its own (a lock through one name of a file may not be
// seen through another there), so no door holds it when it is put out. It
// ends as the swap does, and is settled alike; a second name of TAVI.LCK
// that a replacement cut short left goes with the next holder.
#pragma once

#include <cstdint>

#include "wall/wall_notes.h"

// What taking the lock came to.
enum WallLockResult {
    kWallLockHeld,      // the lock is this process's
    kWallLockTimedOut,  // another process held it for the whole wait
    kWallLockFailed,    // the lock file could not be opened or locked
};

// Takes the wall lock, trying for up to waitMs milliseconds (0 tries once);
// returns the lock file's handle, or -1 with the reason in *why (which may
// be null). A lock held by another door is waited for on the lock itself,
// so that the wall is this process's the moment that door lets it go;
// where the DOS layer cannot wait so, the lock is tried again after each of
// the host's pauses (sleep_ms). Before it returns the lock,
// a change that a crashed process left half done is settled (see
// wall/wall_notes.h), so every holder finds the wall whole; when it cannot
// be settled now, or a swapped-out lock file's last holder does not let go
// within about ten seconds, the lock is let go again and the result is
// kWallLockFailed or kWallLockTimedOut.
int lockWall(int32_t waitMs, WallLockResult* why);

// How long a change that someone waits for (a caller's line, the sysop's
// command) waits for the wall lock before it gives up.
constexpr int32_t kWallLockWaitMs = 30000;

// Takes the wall lock for such a change: at once when it is free or comes
// free within a wait no caller notices (a quarter of a second), else, after
// notice (unless null) is called, within kWallLockWaitMs more. Pending
// output is written out first, so that no pause under the lock waits for
// it. Returns the lock's handle, or -1 with the reason in *why (which may
// be null).
int lockWallWaiting(void (*notice)(), WallLockResult* why);

// Lets the wall lock go and closes its file; nothing for -1.
void unlockWall(int handle);

// Puts the lock's run state back to its value at load.
void resetWallLock();
