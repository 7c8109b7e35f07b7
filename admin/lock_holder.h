// Who holds the wall lock: the first byte of TAVI.LCK (or of the lock file
// under TAVI_LCK.SWP), locked by an open (an open-file-description lock)
// for as long as a node changes the wall; or who keeps it out with a read
// lock there, which no tavi program takes.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

struct LockHolder {
    bool held;            // some open holds the lock, or a read lock keeps it out
    bool reader;          // it is a read lock: a program that reads the file, not a door
    bool seen;            // the holding process was found in /proc
    pid_t pid;            // when seen
    std::string program;  // its command name, when seen
};

// Looks at the lock of the lock file at path (a native path, not followed
// when it is a link); false with errno set when the file cannot be opened or
// asked.
bool findLockHolder(const char* path, LockHolder* holder);

// How long a held lock is watched before its holder counts as stuck: a
// node holds it only for a few file operations.
constexpr int kLockWatchMs = 2000;

// While *holder (a findLockHolder of path) says the lock is held, looks
// again every 50 ms, for up to kLockWatchMs of the watch's pauses; false
// with errno set when a look fails.
bool watchLockHolder(const char* path, LockHolder* holder);

// The watch's pause between two looks: the host's sleep_ms unless a test
// gives its own, on a clock of its own; null puts it back.
void setLockWatchPause(void (*pause)(int32_t ms));
