// The system calls under the DOS file layer, as a table that tests can reach.
//
// Every system call the layer makes goes through one table of named entries,
// and each call is counted. A test can make the N-th call from now fail with
// an errno of its choice, or replace one entry by name, and so drive every
// failure path of a scenario by sweeping N over it.
//
// An entry's system call reaches a path in a directory that the layer holds
// (dosHoldDirectory) through the directory's open, by the *at call of its
// kind (openat, fstatat, unlinkat, renameat2, linkat); a test's function in
// its place gets the path as the layer has it.
//
// The entries and the types their functions have (cast to DosSyscallPtr):
//   "open"       int (*)(const char* path, int flags, mode_t mode)
//   "close"      int (*)(int fd)
//   "read"       ssize_t (*)(int fd, void* buffer, size_t count)
//   "pread"      ssize_t (*)(int fd, void* buffer, size_t count, off_t offset)
//   "write"      ssize_t (*)(int fd, const void* buffer, size_t count)
//   "lseek"      off_t (*)(int fd, off_t offset, int whence)
//   "fstat"      int (*)(int fd, struct stat* st)
//   "stat"       int (*)(const char* path, struct stat* st)    follows links
//   "ftruncate"  int (*)(int fd, off_t length)
//   "fcntl"      int (*)(int fd, int cmd, struct flock* lock)   lock commands only (F_OFD_SETLKW
//                                                               once, not retried when interrupted)
//   "unlink"     int (*)(const char* path)
//   "renameat2"  int (*)(const char* from, const char* to)      never replaces
//   "link"       int (*)(const char* from, const char* to)
//   "fsync"      int (*)(int fd)                                a file or a directory
//   "exchange"   int (*)(const char* a, const char* b)          renameat2 swapping both
//   "fchown"     int (*)(int fd, uid_t uid, gid_t gid)
//   "fchmod"     int (*)(int fd, mode_t mode)
//   "futimens"   int (*)(int fd, const struct timespec times[2])
//   "getrandom"  ssize_t (*)(void* buffer, size_t count, unsigned flags)
//   "rename"     int (*)(const char* from, const char* to)      replaces the target
//   "readlink"   ssize_t (*)(int fd, char* buffer, size_t size) of a link open O_PATH
//   "sigaction"  int (*)(int sig, const struct sigaction* action, struct sigaction* old)
//   "sigprocmask" int (*)(int how, const sigset_t* set, sigset_t* old)
//   "timer_create"  int (*)(clockid_t clock, struct sigevent* event, timer_t* timer)
//   "timer_settime" int (*)(timer_t timer, int flags, const struct itimerspec* value,
//                           struct itimerspec* old)
//   "timer_delete"  int (*)(timer_t timer)
// The last five end a wait for a region lock (dosLockRegionWaiting).
#pragma once

#include "platform/dos_file.h"

// Any entry's function, cast; the table knows each entry's real type.
using DosSyscallPtr = void (*)();

// Replaces the entry called name by fn, or restores its system call when fn
// is null; returns false when no entry has that name.
bool dosSetSyscall(const char* name, DosSyscallPtr fn);

// The system call behind the entry called name (not a replacement); null when
// no entry has that name.
DosSyscallPtr dosOriginalSyscall(const char* name);

// Makes the n-th system call from now on fail with errno err, without being
// made (a close is made, then reported failed, as Linux closes the descriptor
// anyway); n = 0 turns the failure off. Only that one call fails.
void dosFailNthCall(long n, int err);

// Ends the process with SIGKILL at the n-th system call from now, before the
// call is made, as a crash or a power loss would; n = 0 turns it off.
void dosKillAtNthCall(long n);

// The number of system calls made since the last dosResetSyscalls.
long dosSyscallCount();

// Restores every entry, turns a pending failure or kill off and sets the
// count to 0.
void dosResetSyscalls();

// The DOS error that stands for the POSIX error err.
DosError dosErrorFromErrno(int err);
