// The DOS file layer on POSIX: the file operations the door was written
// against (small integer handles, sharing modes, create, commit, a rename
// that never replaces) with DOS's semantics, made of Linux system calls.
//
// The file is in divisions, each opened by a banner that says what DOS
// promises there, how POSIX differs and how the division bridges the gap.
// They come in the order they build on each other:
//
//   * The system call table: every call the layer makes, counted, open to
//     tests, retried on EINTR in one place; a path in a held directory
//     reached through the directory's open.
//   * Errors and state: errno to DosError in one function, the table of
//     handles, the layer's run state, native paths.
//   * Sharing modes: DOS's deny modes kept between all processes with
//     open-file-description locks; only plain files of the door's own.
//   * Paths and names: a rename that never replaces, a swap of two names,
//     delete, the commit of a directory's names.
//   * Handles: open, create, reads and writes, the commit of a file, and
//     reads outside the sharing modes.
//   * Streams: buffered reading of lines.
//   * Region locks: DOS's lock call.
//   * Random bytes: the kernel's, for what no stranger may guess.
#include "platform/dos_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/cold_storage.h"
#include "platform/dos_syscalls.h"
#include "platform/fnv1a.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif
#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

// ---------------------------------------------------------------------------
// The system call table
//
// Every system call of the layer goes through one table of named entries
// (platform/dos_syscalls.h), is counted, and is retried on EINTR in one
// place, so that a test can make the N-th call fail, or the process die
// there, and sweep N over a scenario. A path in a directory held for the
// run is reached through the directory's open (below).
// ---------------------------------------------------------------------------

namespace {

// ---- held directories ----
//
// A path names its file by a walk from the root (or the working directory)
// that is made afresh at every call, so a directory of the path renamed
// and replaced by a link to another one meanwhile sends the call there: a
// door run by root would make its files in a directory of someone else's
// choosing. A directory held for the run is opened once (a link under its
// name followed only when root or this program's user made it: see
// openToHold), and every call on a path directly in it (or on the
// directory itself) is made relative to that open, by the *at calls, so it
// reaches the directory that was there at the start whatever its path
// names now. A directory that could not be held (missing, another user's
// link) reaches no file for the run: every call on a name in it fails as
// if it were missing (the directory itself is still looked at by its
// path). The table below keeps its path entries; the calls behind them
// find the held directory here.

constexpr int kMaxHeldDirectories = 4;

struct HeldDirectory {
    bool held;            // the slot holds a directory
    int fd;               // its open (O_PATH); -1 when it could not be held
    int err;              // then the errno every call in it fails with
    size_t length;        // the length of its path
    char* path;           // its native path, less trailing separators ("/"
                          // for the root): a copy on the heap, as long as it
                          // is, where room for the longest would take a page
};

// The directories held; zeros (none) at start.
struct HeldDirectories {
    int count;                                 // slots in use
    HeldDirectory slots[kMaxHeldDirectories];  // the directories
} heldDirs;

// Where a path is reached from: a directory's open (AT_FDCWD for none) and
// the path from there; or, with err set, nowhere.
struct PathAt {
    int dir;
    const char* name;
    int err;
};

// Whether at reaches nowhere, errno then set.
bool nowhere(const PathAt& at) {
    if (at.err == 0) return false;
    errno = at.err;
    return true;
}

// The held directory and name that reach path: the file's name in the
// directory that holds it directly, "." for a held directory itself; the
// path as it is otherwise.
PathAt pathAt(const char* path) {
    if (heldDirs.count == 0) return {AT_FDCWD, path, 0};
    const char* slash = std::strrchr(path, '/');
    const char* dirEnd = slash;
    while (dirEnd != nullptr && dirEnd > path && dirEnd[-1] == '/') --dirEnd;
    // The root's own files: "/name".
    size_t dirLength = dirEnd == nullptr ? 0 : dirEnd == path ? 1 : static_cast<size_t>(dirEnd - path);
    for (const HeldDirectory& d : heldDirs.slots) {
        if (!d.held || std::strncmp(path, d.path, d.length) != 0) continue;
        bool itself = std::strspn(path + d.length, "/") == std::strlen(path + d.length);
        if (itself) return d.err == 0 ? PathAt{d.fd, ".", 0} : PathAt{AT_FDCWD, path, 0};
        if (slash != nullptr && slash[1] != '\0' && dirLength == d.length) return {d.fd, slash + 1, d.err};
    }
    return {AT_FDCWD, path, 0};
}

// Fixed-signature wrappers for the calls that are variadic or have no
// function of their own, so that the table holds plain function types; each
// path reached as pathAt says.
int posixOpen(const char* path, int flags, mode_t mode) {
    PathAt at = pathAt(path);
    return nowhere(at) ? -1 : openat(at.dir, at.name, flags, mode);
}
int posixStat(const char* path, struct stat* st) {
    PathAt at = pathAt(path);
    return nowhere(at) ? -1 : fstatat(at.dir, at.name, st, 0);
}
int posixFcntlLock(int fd, int cmd, struct flock* lock) { return fcntl(fd, cmd, lock); }
int posixUnlink(const char* path) {
    PathAt at = pathAt(path);
    return nowhere(at) ? -1 : unlinkat(at.dir, at.name, 0);
}
int posixRenameAt2(const char* from, const char* to, unsigned flags) {
    PathAt a = pathAt(from);
    PathAt b = pathAt(to);
    if (nowhere(a) || nowhere(b)) return -1;
    if (flags == 0) return renameat(a.dir, a.name, b.dir, b.name);
#ifdef SYS_renameat2
    return static_cast<int>(syscall(SYS_renameat2, a.dir, a.name, b.dir, b.name, flags));
#else
    errno = ENOSYS;
    return -1;
#endif
}
int posixRenameNoReplace(const char* from, const char* to) { return posixRenameAt2(from, to, RENAME_NOREPLACE); }
int posixRenameOver(const char* from, const char* to) { return posixRenameAt2(from, to, 0); }
int posixExchange(const char* a, const char* b) { return posixRenameAt2(a, b, RENAME_EXCHANGE); }
ssize_t posixReadLink(int fd, char* buffer, size_t size) { return readlinkat(fd, "", buffer, size); }
int posixLink(const char* from, const char* to) {
    PathAt a = pathAt(from);
    PathAt b = pathAt(to);
    return nowhere(a) || nowhere(b) ? -1 : linkat(a.dir, a.name, b.dir, b.name, 0);
}

using OpenFn = int (*)(const char*, int, mode_t);
using CloseFn = int (*)(int);
using ReadFn = ssize_t (*)(int, void*, size_t);
using PreadFn = ssize_t (*)(int, void*, size_t, off_t);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using LseekFn = off_t (*)(int, off_t, int);
using FstatFn = int (*)(int, struct stat*);
using StatFn = int (*)(const char*, struct stat*);
using FtruncateFn = int (*)(int, off_t);
using FcntlFn = int (*)(int, int, struct flock*);
using PathFn = int (*)(const char*);
using TwoPathFn = int (*)(const char*, const char*);
using FsyncFn = int (*)(int);
using FchownFn = int (*)(int, uid_t, gid_t);
using FchmodFn = int (*)(int, mode_t);
using FutimensFn = int (*)(int, const struct timespec*);
using GetrandomFn = ssize_t (*)(void*, size_t, unsigned);
using ReadLinkFn = ssize_t (*)(int, char*, size_t);
using SigactionFn = int (*)(int, const struct sigaction*, struct sigaction*);
using SigprocmaskFn = int (*)(int, const sigset_t*, sigset_t*);
using TimerCreateFn = int (*)(clockid_t, struct sigevent*, timer_t*);
using TimerSettimeFn = int (*)(timer_t, int, const struct itimerspec*, struct itimerspec*);
using TimerDeleteFn = int (*)(timer_t);

enum SyscallId {
    kSysOpen,
    kSysClose,
    kSysRead,
    kSysPread,
    kSysWrite,
    kSysLseek,
    kSysFstat,
    kSysStat,
    kSysFtruncate,
    kSysFcntl,
    kSysUnlink,
    kSysRename,
    kSysLink,
    kSysFsync,
    kSysExchange,
    kSysFchown,
    kSysFchmod,
    kSysFutimens,
    kSysGetrandom,
    kSysRenameOver,
    kSysReadLink,
    kSysSigaction,
    kSysSigprocmask,
    kSysTimerCreate,
    kSysTimerSettime,
    kSysTimerDelete,
    kSyscallCount,
};

struct Syscall {
    const char* name;       // the name tests know it by
    DosSyscallPtr current;  // what a test put in its place; null for the call itself
};

// In the order of SyscallId. Only names and nulls, so that the table is
// data in the program's file rather than code run at start-up.
Syscall aSyscall[] = {
    {"open", nullptr},
    {"close", nullptr},
    {"read", nullptr},
    {"pread", nullptr},
    {"write", nullptr},
    {"lseek", nullptr},
    {"fstat", nullptr},
    {"stat", nullptr},
    {"ftruncate", nullptr},
    {"fcntl", nullptr},
    {"unlink", nullptr},
    {"renameat2", nullptr},
    {"link", nullptr},
    {"fsync", nullptr},
    {"exchange", nullptr},
    {"fchown", nullptr},
    {"fchmod", nullptr},
    {"futimens", nullptr},
    {"getrandom", nullptr},
    {"rename", nullptr},
    {"readlink", nullptr},
    {"sigaction", nullptr},
    {"sigprocmask", nullptr},
    {"timer_create", nullptr},
    {"timer_settime", nullptr},
    {"timer_delete", nullptr},
};
static_assert(sizeof aSyscall / sizeof aSyscall[0] == kSyscallCount, "one entry per SyscallId");

// Counting and the failure a test asked for.
struct SyscallCounter {
    long calls;     // system calls made since the last reset
    long failAt;    // the value of calls at which a call fails; 0 for none
    int failErrno;  // the errno that call fails with
    long killAt;    // the value of calls at which the process dies; 0 for none
} syscalls;

// Counts one call; returns true (errno set) when it is the one to fail.
bool countCall() {
    ++syscalls.calls;
    if (syscalls.killAt != 0 && syscalls.calls == syscalls.killAt) kill(getpid(), SIGKILL);
    if (syscalls.failAt == 0 || syscalls.calls != syscalls.failAt) return false;
    syscalls.failAt = 0;
    errno = syscalls.failErrno;
    return true;
}

// The function for entry id: original, unless a test put another in its
// place.
template <class Fn>
Fn callFor(SyscallId id, Fn original) {
    return aSyscall[id].current != nullptr ? reinterpret_cast<Fn>(aSyscall[id].current) : original;
}

// Makes the call id through the table, retrying while it is interrupted.
template <class Fn, class... Args>
auto robustCall(SyscallId id, Fn original, Args... args) {
    Fn call = callFor(id, original);
    for (;;) {
        auto result = countCall() ? -1 : call(args...);
        if (result != -1 || errno != EINTR) return result;
    }
}

int osOpen(const char* path, int flags, mode_t mode) {
    return robustCall<OpenFn>(kSysOpen, posixOpen, path, flags, mode);
}
ssize_t osRead(int fd, void* buffer, size_t n) { return robustCall<ReadFn>(kSysRead, read, fd, buffer, n); }
ssize_t osPread(int fd, void* buffer, size_t n, off_t at) {
    return robustCall<PreadFn>(kSysPread, pread, fd, buffer, n, at);
}
ssize_t osWrite(int fd, const void* buffer, size_t n) { return robustCall<WriteFn>(kSysWrite, write, fd, buffer, n); }
off_t osLseek(int fd, off_t offset, int whence) { return robustCall<LseekFn>(kSysLseek, lseek, fd, offset, whence); }
int osFstat(int fd, struct stat* st) { return robustCall<FstatFn>(kSysFstat, fstat, fd, st); }
int osStat(const char* path, struct stat* st) { return robustCall<StatFn>(kSysStat, posixStat, path, st); }
int osFtruncate(int fd, off_t length) { return robustCall<FtruncateFn>(kSysFtruncate, ftruncate, fd, length); }
int osFcntl(int fd, int cmd, struct flock* lock) {
    return robustCall<FcntlFn>(kSysFcntl, posixFcntlLock, fd, cmd, lock);
}
int osUnlink(const char* path) { return robustCall<PathFn>(kSysUnlink, posixUnlink, path); }
int osRenameNoReplace(const char* from, const char* to) {
    return robustCall<TwoPathFn>(kSysRename, posixRenameNoReplace, from, to);
}
ssize_t osReadLink(int fd, char* buffer, size_t size) {
    return robustCall<ReadLinkFn>(kSysReadLink, posixReadLink, fd, buffer, size);
}
int osRenameOver(const char* from, const char* to) {
    return robustCall<TwoPathFn>(kSysRenameOver, posixRenameOver, from, to);
}
int osLink(const char* from, const char* to) { return robustCall<TwoPathFn>(kSysLink, posixLink, from, to); }
int osFsync(int fd) { return robustCall<FsyncFn>(kSysFsync, fsync, fd); }
int osExchange(const char* a, const char* b) { return robustCall<TwoPathFn>(kSysExchange, posixExchange, a, b); }
int osFchown(int fd, uid_t uid, gid_t gid) { return robustCall<FchownFn>(kSysFchown, fchown, fd, uid, gid); }
int osFchmod(int fd, mode_t mode) { return robustCall<FchmodFn>(kSysFchmod, fchmod, fd, mode); }
int osFutimens(int fd, const struct timespec* times) {
    return robustCall<FutimensFn>(kSysFutimens, futimens, fd, times);
}
ssize_t osGetrandom(void* buffer, size_t n, unsigned flags) {
    return robustCall<GetrandomFn>(kSysGetrandom, getrandom, buffer, n, flags);
}
int osSigaction(int sig, const struct sigaction* action) {
    return robustCall<SigactionFn>(kSysSigaction, sigaction, sig, action, static_cast<struct sigaction*>(nullptr));
}
int osSigprocmask(int how, const sigset_t* set) {
    return robustCall<SigprocmaskFn>(kSysSigprocmask, sigprocmask, how, set, static_cast<sigset_t*>(nullptr));
}
int osTimerCreate(clockid_t clock, struct sigevent* event, timer_t* timer) {
    return robustCall<TimerCreateFn>(kSysTimerCreate, timer_create, clock, event, timer);
}
int osTimerSettime(timer_t timer, const struct itimerspec* value) {
    return robustCall<TimerSettimeFn>(kSysTimerSettime, timer_settime, timer, 0, value,
                                      static_cast<struct itimerspec*>(nullptr));
}
int osTimerDelete(timer_t timer) { return robustCall<TimerDeleteFn>(kSysTimerDelete, timer_delete, timer); }

// A lock call that waits (F_OFD_SETLKW), made once: an interruption is the
// caller's to judge, as it may be the end of the wait.
int osFcntlWaiting(int fd, struct flock* lock) {
    FcntlFn call = callFor<FcntlFn>(kSysFcntl, posixFcntlLock);
    return countCall() ? -1 : call(fd, F_OFD_SETLKW, lock);
}

// The system call behind entry id, cast as the table holds replacements.
template <class Fn>
DosSyscallPtr cast(Fn fn) {
    return reinterpret_cast<DosSyscallPtr>(fn);
}
DosSyscallPtr originalCall(SyscallId id) {
    switch (id) {
        case kSysOpen: return cast<OpenFn>(posixOpen);
        case kSysClose: return cast<CloseFn>(close);
        case kSysRead: return cast<ReadFn>(read);
        case kSysPread: return cast<PreadFn>(pread);
        case kSysWrite: return cast<WriteFn>(write);
        case kSysLseek: return cast<LseekFn>(lseek);
        case kSysFstat: return cast<FstatFn>(fstat);
        case kSysStat: return cast<StatFn>(posixStat);
        case kSysFtruncate: return cast<FtruncateFn>(ftruncate);
        case kSysFcntl: return cast<FcntlFn>(posixFcntlLock);
        case kSysUnlink: return cast<PathFn>(posixUnlink);
        case kSysRename: return cast<TwoPathFn>(posixRenameNoReplace);
        case kSysLink: return cast<TwoPathFn>(posixLink);
        case kSysFsync: return cast<FsyncFn>(fsync);
        case kSysExchange: return cast<TwoPathFn>(posixExchange);
        case kSysFchown: return cast<FchownFn>(fchown);
        case kSysFchmod: return cast<FchmodFn>(fchmod);
        case kSysFutimens: return cast<FutimensFn>(futimens);
        case kSysGetrandom: return cast<GetrandomFn>(getrandom);
        case kSysRenameOver: return cast<TwoPathFn>(posixRenameOver);
        case kSysReadLink: return cast<ReadLinkFn>(posixReadLink);
        case kSysSigaction: return cast<SigactionFn>(sigaction);
        case kSysSigprocmask: return cast<SigprocmaskFn>(sigprocmask);
        case kSysTimerCreate: return cast<TimerCreateFn>(timer_create);
        case kSysTimerSettime: return cast<TimerSettimeFn>(timer_settime);
        case kSysTimerDelete: return cast<TimerDeleteFn>(timer_delete);
        case kSyscallCount: break;
    }
    return nullptr;
}

// Closes fd. Never retried: Linux frees the descriptor even when close is
// interrupted, and a retry could close a descriptor opened meanwhile.
int osClose(int fd) {
    bool fails = countCall();
    int saved = errno;
    int result = callFor<CloseFn>(kSysClose, close)(fd);
    if (fails) {
        errno = saved;
        return -1;
    }
    return result;
}

// Forgets the stat of the last dosExists (in the layer's state, below).
void forgetLook();

Syscall* findSyscall(const char* name) {
    for (Syscall& s : aSyscall) {
        if (std::strcmp(s.name, name) == 0) return &s;
    }
    return nullptr;
}

}  // namespace

bool dosSetSyscall(const char* name, DosSyscallPtr fn) {
    Syscall* s = findSyscall(name);
    if (!s) return false;
    s->current = fn;
    return true;
}

DosSyscallPtr dosOriginalSyscall(const char* name) {
    Syscall* s = findSyscall(name);
    return s ? originalCall(static_cast<SyscallId>(s - aSyscall)) : nullptr;
}

void dosKillAtNthCall(long n) { syscalls.killAt = n > 0 ? syscalls.calls + n : 0; }

void dosFailNthCall(long n, int err) {
    syscalls.failAt = n > 0 ? syscalls.calls + n : 0;
    syscalls.failErrno = err;
}

long dosSyscallCount() { return syscalls.calls; }

void dosResetSyscalls() {
    forgetLook();
    for (Syscall& s : aSyscall) s.current = nullptr;
    syscalls.calls = 0;
    syscalls.failAt = 0;
    syscalls.killAt = 0;
}

// ---------------------------------------------------------------------------
// Errors and state
//
// The errno of a failed call becomes a DosError in one function. DOS gives a
// program small integer handles and closes them for it when the program
// ends. Here handles are descriptors, kept in a table so that dosCloseAll
// can close what a door left open, however it ended.
// ---------------------------------------------------------------------------

DosError dosErrorFromErrno(int err) {
    switch (err) {
        case 0: return kDosOk;
        case ENOENT: return kDosFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return kDosPathNotFound;
        case EMFILE:
        case ENFILE: return kDosTooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ETXTBSY:
        case EBUSY: return kDosAccessDenied;
        case EBADF: return kDosInvalidHandle;
        case ENOMEM: return kDosNoMemory;
        case EXDEV: return kDosNotSameDevice;
        case EROFS: return kDosWriteProtected;
        case EAGAIN: return kDosLockViolation;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return kDosDiskFull;
        case EEXIST:
        case ENOTEMPTY: return kDosFileExists;
        case EINVAL: return kDosInvalidParameter;
        default: return kDosGeneralFailure;
    }
}

// The layer's state is all zeros at start (a slot is free until it is
// open), so that it takes no room in the program's file and only the pages
// a session uses are ever touched.
struct DosStream {
    bool open;        // the slot holds an open stream
    int fd;           // its descriptor
    uint32_t next;    // first byte of buffer not yet handed out
    uint32_t end;     // end of the bytes in buffer
    bool failed;      // a read failed; the stream reads as ended
    char buffer[512]; // the only part of the file held at a time
};

namespace {

constexpr int kMaxHandles = 32;  // DOS programs usually get 20
constexpr int kMaxStreams = 4;

// The permission bits of a file the layer creates, whatever the umask: the
// board's user and group may read and write it, other users nothing, so
// that they cannot even take read locks on it.
constexpr mode_t kDosFileMode = 0660;

// Refused paths already reported in this run, as hashes; more than fit are
// reported every time.
constexpr int kMaxReportedRefusals = 32;

// Directories whose files root could not give away, told once a run each, as
// hashes; past these, nothing more is told.
constexpr int kMaxUngivenDirs = 4;

struct Handle {
    bool open;      // the slot holds an open handle
    int fd;         // its descriptor, which is the handle
    bool canRead;   // the access the door asked for, not the
    bool canWrite;  // descriptor's, which may be wider
};

// The layer's run state: what every session uses, in one page.
struct DosLayerState {
    DosError lastError;             // the error of the last failure (kDosOk, 0, at first)
    const char* lastRefusal;        // why the last failed open refused its file
    int reportedCount;              // how many of reported are in use
    long lookCall;                  // the count of system calls just after the stat of look; 0 none
    uint64_t lookPath;              // the hash of the native path it was of
    struct stat look;               // what the stat of the last dosExists found
    volatile sig_atomic_t waitTimedOut;  // the timer of a wait for a region lock fired
    bool waitSignalCaught;          // that timer's signal is caught, once for the process
    Handle handles[kMaxHandles];    // every handle the door holds open
    DosStream streams[kMaxStreams]; // every stream the door holds open
    uint64_t reported[kMaxReportedRefusals];  // refused paths reported
    void (*tellUngiven)(const DosUngivenFile&);  // who hears of a file root could not give away; null: no one
    int ungivenCount;                           // how many of ungivenDirs are in use
    uint64_t ungivenDirs[kMaxUngivenDirs];      // directories whose ungiven file was told
} dosLayer;
static_assert(kDosOk == 0, "the layer's state starts as zeros");

// The native path the last refused open refused; apart from the run state,
// since only a refusal writes it.
char refusedPath[PATH_MAX] TAVI_COLD_STORAGE;

void forgetLook() { dosLayer.lookCall = 0; }

// Records e as the last error; returns -1 for the callers' convenience.
int fail(DosError e) {
    dosLayer.lastError = e;
    return -1;
}
int failErrno() { return fail(dosErrorFromErrno(errno)); }

Handle* findHandle(int handle) {
    if (handle < 0) return nullptr;
    for (Handle& h : dosLayer.handles) {
        if (h.open && h.fd == handle) return &h;
    }
    return nullptr;
}

Handle* freeHandle() {
    for (Handle& h : dosLayer.handles) {
        if (!h.open) return &h;
    }
    return nullptr;
}

// A door path translated, as long as any path the system takes: in the
// frame when it is as short as a path of the door's usually is, else on
// the heap. A frame that always held the longest would push every call
// below it a page further down the stack.
struct NativePath {
    char* path;
    bool ok;
    char small[256];
    explicit NativePath(const char* door) : path(small), ok(false) {
        if (door == nullptr) return;
        size_t n = std::strlen(door);
        if (n >= PATH_MAX) return;
        if (n >= sizeof small && (path = static_cast<char*>(std::malloc(n + 1))) == nullptr) {
            path = small;
            return;
        }
        ok = dosNativePath(door, path, n + 1);
    }
    ~NativePath() {
        if (path != small) std::free(path);
    }
    NativePath(const NativePath&) = delete;
    NativePath& operator=(const NativePath&) = delete;
};

// ---------------------------------------------------------------------------
// Sharing modes
//
// What DOS promises. Every open names an access (read, write, both) and a
// sharing mode (deny all, deny write, deny read, deny none), and with SHARE
// loaded DOS enforces them between all programs on the machine or the
// network: an open fails with a sharing violation when its access is denied
// by an open already in place, or when its own sharing mode denies an access
// that an open in place already has.
//
// How POSIX differs. Locks are advisory: nothing stops an open, a program
// must ask. Classic fcntl record locks (F_SETLK) belong to the process, so two
// opens in one process never conflict, and all of a process's locks on a file
// vanish when it closes any descriptor of that file, even one that some
// library opened behind its back. flock() is per open but not honoured over
// every network file system.
//
// How this layer bridges the gap. Sharing modes are kept with Linux
// open-file-description locks (F_OFD_SETLK), which belong to the one open and
// outlive other closes, on marker bytes far beyond any real data, in three
// ranges: the readers', the writers' and the deny-writers'. Such a lock can
// be taken by anyone who can open the file: a read lock needs a descriptor
// open for reading, a write lock one open for writing. A program of another
// user that may only read a file can therefore hold read locks on any byte
// of it, and that must never stall or refuse the door's opens. So every
// marker that keeps others out is a write lock, and the door looks for them
// with read-lock probes, which only write locks answer:
//
// - Reading. An open with read access takes a read lock over the whole
//   readers' range, in one call: it fails exactly when an open that denies
//   reading holds a write lock on its own byte of that range. An open that
//   denies reading takes such a write lock, which fails while anyone reads
//   the range (another program reading the file included, which DOS would
//   refuse just the same).
// - Writing. An open with write access takes a write lock on its own byte of
//   the writers' range, then probes the deny-writers' range; an open that
//   denies writing takes its own byte of the deny-writers' range and probes
//   the writers'. Each takes its lock before it looks, so two racing opens
//   may both fail but never both succeed. A read lock that another program
//   holds on an open's own byte only makes it try another byte, and failing
//   that go on without its marker: the open is not refused for it.
//
// An open's own byte is made of the process id and the handle's slot, so
// that two opens never want the same one. An open that may not write the
// file cannot take write locks: it keeps to others' markers and sets no
// deny marker of its own (an open for writing on a file it may not read
// opens write-only). On a file system that refuses these locks (EINVAL,
// ENOLCK and the like) the open is allowed, as DOS allows every open without
// SHARE.
//
// Files that other users may read stay open to their read locks on every
// byte, so the door creates its files with no permission bits for others
// (0660 whatever the umask; settleNewFile says who owns them);
// wall/wall_lock.cpp says how its lock file copes.
//
// Only plain files are used. Every open passes O_NOFOLLOW, so a symbolic
// link under a door file's name (from an archive, or from anyone who may
// write the directory) is never followed to a file elsewhere; O_NONBLOCK
// and an fstat turn away FIFOs, devices and directories. Both fail as
// kDosAccessDenied, and the layer remembers which path it refused and why,
// so that the door can report each refused file once.
// ---------------------------------------------------------------------------

// The marker ranges, far beyond any data a file of this door can hold.
constexpr off_t kMarkerBase = 0x7000000000000000;
constexpr off_t kMarkerSpan = static_cast<off_t>(1) << 32;
enum MarkerRange { kReadersRange, kWritersRange, kDenyWritersRange };

off_t rangeStart(MarkerRange r) { return kMarkerBase + static_cast<off_t>(r) * kMarkerSpan; }

// An open's own byte: 22 bits of process id and 6 of handle slot. When that
// byte is taken, the tries after it move by kSlotStride.
constexpr int kSlotTries = 4;
constexpr off_t kSlotStride = static_cast<off_t>(1) << 28;

off_t ownSlot(int slotIndex) {
    return (static_cast<off_t>(getpid() & 0x3FFFFF) << 6) | static_cast<off_t>(slotIndex & 0x3F);
}

// What checking an open against the others came to; kShareGoOn, inside
// the check, for a step that decides nothing.
enum ShareResult { kShareOk, kShareConflict, kShareFailed, kShareGoOn };

// Whether err says that this file system keeps no such locks.
bool locksUnsupported(int err) {
    return err == EINVAL || err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS;
}

bool lockConflict(int err) { return err == EAGAIN || err == EACCES; }

// Sets a lock of type on length bytes from start for fd's open; returns 0 or
// the errno.
int setMarkerLock(int fd, short type, off_t start, off_t length) {
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    return osFcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

// Takes a write lock on fd's own byte of range r; returns 0, EAGAIN when
// every byte tried was held, or another errno.
int takeOwnByte(int fd, MarkerRange r, off_t slot) {
    for (int k = 0; k < kSlotTries; ++k) {
        int err = setMarkerLock(fd, F_WRLCK, rangeStart(r) + slot + k * kSlotStride, 1);
        if (!lockConflict(err)) return err;
    }
    return EAGAIN;
}

// What a probe of a marker range found.
enum RangeProbe {
    kRangeFree,    // no other open holds a write lock there
    kRangeHeld,    // another open does
    kProbeFailed,  // the probe failed, errno set
};

// Whether another open holds a write lock in range r.
RangeProbe probeRange(int fd, MarkerRange r) {
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = F_RDLCK;  // only write locks answer a read probe
    lock.l_whence = SEEK_SET;
    lock.l_start = rangeStart(r);
    lock.l_len = kMarkerSpan;
    if (osFcntl(fd, F_OFD_GETLK, &lock) != 0) return kProbeFailed;
    return lock.l_type != F_UNLCK ? kRangeHeld : kRangeFree;
}

// What an open is and does, and what its descriptor allows.
struct OpenMarks {
    bool read, write, denyRead, denyWrite;  // the door's access and sharing mode
    bool fdReads, fdWrites;                 // what locks the descriptor can take
};

// The outcome of a lock call's errno err: kShareGoOn, or the result to stop
// with (errno set for kShareFailed).
ShareResult lockOutcome(int err, bool conflictIsRefusal) {
    if (err == 0) return kShareGoOn;
    if (lockConflict(err)) return conflictIsRefusal ? kShareConflict : kShareGoOn;
    if (locksUnsupported(err)) return kShareOk;
    errno = err;
    return kShareFailed;
}

// Marks fd's open and checks it against every other open of the file (see
// this division's banner); kShareFailed leaves errno set.
ShareResult markOpen(int fd, const OpenMarks& m, int slotIndex) {
    ShareResult stop;
    if (m.read && m.fdReads) {
        stop = lockOutcome(setMarkerLock(fd, F_RDLCK, rangeStart(kReadersRange), kMarkerSpan), true);
        if (stop != kShareGoOn) return stop;
    }
    off_t slot = m.fdWrites && (m.denyRead || m.write || m.denyWrite) ? ownSlot(slotIndex) : 0;
    if (m.denyRead && m.fdWrites) {
        stop = lockOutcome(takeOwnByte(fd, kReadersRange, slot), true);
        if (stop != kShareGoOn) return stop;
    }
    // (what this open does, its marker's range, the range it must find empty)
    const struct {
        bool wanted;
        MarkerRange mine, partner;
    } writing[] = {
        {m.write, kWritersRange, kDenyWritersRange},
        {m.denyWrite, kDenyWritersRange, kWritersRange},
    };
    for (const auto& w : writing) {
        if (!w.wanted) continue;
        if (m.fdWrites) {
            // A byte held by a reader elsewhere: go on without the marker.
            stop = lockOutcome(takeOwnByte(fd, w.mine, slot), false);
            if (stop != kShareGoOn) return stop;
        }
        RangeProbe found = probeRange(fd, w.partner);
        if (found == kRangeHeld) return kShareConflict;
        if (found == kProbeFailed) return locksUnsupported(errno) ? kShareOk : kShareFailed;
    }
    return kShareOk;
}

// Records that the open of path refused what it found there; returns -1.
int refuse(const char* path, const char* why) {
    dosLayer.lastRefusal = why;
    std::snprintf(refusedPath, sizeof refusedPath, "%s", path);
    return fail(kDosAccessDenied);
}

// Tells whoever listens (dosOnUngivenFile) that root could not give the file
// at path to the owner of its directory dir, once a run for each directory:
// every file made there after it fares the same.
void tellUngivenFile(const char* path, const char* dir, const struct stat& st, const struct stat& in,
                     mode_t mode, int err) {
    if (dosLayer.tellUngiven == nullptr) return;
    uint64_t h = fnv1a(dir, std::strlen(dir));
    for (int i = 0; i < dosLayer.ungivenCount; ++i) {
        if (dosLayer.ungivenDirs[i] == h) return;
    }
    if (dosLayer.ungivenCount == kMaxUngivenDirs) return;
    dosLayer.ungivenDirs[dosLayer.ungivenCount++] = h;
    DosUngivenFile file = {path, st.st_uid, st.st_gid, static_cast<unsigned>(mode), in.st_uid, in.st_gid, err};
    dosLayer.tellUngiven(file);
}

// A file that a program run as root makes in the board's directories
// would be root's and closed to the BBS's user, who then sees blank lines
// and can add none. So a new file takes the owner and group of the
// directory it is made in when root makes it (others keep their own user
// and get the directory's group from its set-group-id bit), and its mode
// whatever the umask. Where root cannot give files away (a vfat file
// system keeps no owners, NFS maps root to nobody), the file stays as a
// program without root makes it, its maker's, with the group the
// directory's set-group-id bit gave it: it is still made, and the listener
// is told whose it is. Done on the descriptor, before anything is written;
// returns 0, or -1 with errno set.
int settleNewFile(int fd, const char* path, const struct stat& st, mode_t mode) {
    char dir[PATH_MAX] = ".";
    struct stat in;
    int refused = 0;  // fchown's errno when root could not give the file away
    if (geteuid() == 0) {
        const char* slash = std::strrchr(path, '/');
        if (slash != nullptr) {
            std::snprintf(dir, sizeof dir, "%.*s", slash == path ? 1 : static_cast<int>(slash - path), path);
        }
        if (osStat(dir, &in) != 0) return -1;
        if ((in.st_uid != st.st_uid || in.st_gid != st.st_gid) && osFchown(fd, in.st_uid, in.st_gid) != 0) {
            refused = errno;
        }
    }
    if ((st.st_mode & 07777) != mode && osFchmod(fd, mode) != 0) return -1;
    if (refused != 0) tellUngivenFile(path, dir, st, in, mode, refused);
    return 0;
}

// Opens path (a native path) with flags besides the access, for the door's
// access and sharing mode, never through a symbolic link and only as a
// regular file; returns the descriptor, or -1 with the last error set. A
// file that O_EXCL made is given to the board.
int openShared(const char* path, int flags, bool canRead, bool canWrite, DosShare share,
               int slotIndex) {
    // O_NONBLOCK keeps a FIFO left under a wall file's name from hanging the
    // open; it changes nothing for regular files.
    flags |= O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;
    OpenMarks m;
    m.read = canRead;
    m.write = canWrite;
    m.denyRead = share == kDosDenyAll || share == kDosDenyRead;
    m.denyWrite = share == kDosDenyAll || share == kDosDenyWrite;
    // Deny markers are write locks, so a deny open wants a writable descriptor.
    m.fdWrites = canWrite || m.denyRead || m.denyWrite;
    m.fdReads = true;
    int fd = osOpen(path, flags | (m.fdWrites ? O_RDWR : O_RDONLY), kDosFileMode);
    if (fd < 0 && errno == EACCES && m.fdWrites && !(canRead && canWrite)) {
        // A file this program may only write, or only read.
        m.fdReads = canRead;
        m.fdWrites = canWrite;
        fd = osOpen(path, flags | (canWrite ? O_WRONLY : O_RDONLY), kDosFileMode);
    }
    if (fd < 0) return errno == ELOOP ? refuse(path, "a symbolic link") : failErrno();

    struct stat st;
    if (osFstat(fd, &st) != 0) {
        int err = errno;
        osClose(fd);
        return fail(dosErrorFromErrno(err));
    }
    if (!S_ISREG(st.st_mode)) {
        osClose(fd);
        return refuse(path, S_ISDIR(st.st_mode) ? kDosRefusedDirectory : "not a regular file");
    }
    if ((flags & O_EXCL) != 0 && settleNewFile(fd, path, st, kDosFileMode) != 0) {
        // A file the board's user could not use is no file made.
        int err = errno;
        osClose(fd);
        osUnlink(path);
        return fail(dosErrorFromErrno(err));
    }

    ShareResult r = markOpen(fd, m, slotIndex);
    if (r == kShareOk) return fd;
    int err = errno;
    osClose(fd);
    return fail(r == kShareConflict ? kDosSharingViolation : dosErrorFromErrno(err));
}

}  // namespace

const char kDosRefusedDirectory[] = "a directory";
const char kDosRefusedForeignLink[] = "a symbolic link of another user's";

namespace {

bool validShare(DosShare share) {
    return share == kDosDenyAll || share == kDosDenyWrite || share == kDosDenyRead ||
           share == kDosDenyNone;
}

// Opens and registers a handle; returns it, or -1 with the last error set.
int openHandle(const char* path, int flags, bool canRead, bool canWrite, DosShare share) {
    dosLayer.lastRefusal = nullptr;
    NativePath p(path);
    if (!p.ok) return fail(kDosPathNotFound);
    Handle* slot = freeHandle();
    if (!slot) return fail(kDosTooManyOpenFiles);
    int fd = openShared(p.path, flags, canRead, canWrite, share, static_cast<int>(slot - dosLayer.handles));
    if (fd < 0) return -1;
    slot->open = true;
    slot->fd = fd;
    slot->canRead = canRead;
    slot->canWrite = canWrite;
    return fd;
}

}  // namespace

// ---------------------------------------------------------------------------
// Paths and names
//
// What DOS promises. A rename never replaces a file: it fails when the
// target name exists. DOS writes a file's directory entry with the file's
// commit.
//
// How POSIX differs. rename() silently replaces its target, and testing for
// the target first leaves a gap in which another node's file can be lost.
// POSIX keeps names apart, in the directory, so a create, rename or delete
// survives a power cut only once the directory itself is committed (fsync()
// on the directory).
//
// How this layer bridges the gap. A rename is renameat2(RENAME_NOREPLACE),
// which fails when the target exists; where the kernel or file system lacks
// it, link() and unlink() do the same, since link() never replaces either. A
// swap of two names (which DOS lacks) is renameat2(RENAME_EXCHANGE); it has
// no such stand-in, so where it is missing it fails (bindfs and other FUSE
// file systems, NFS). What every file system has is a link(), which never
// replaces, and a rename() that replaces its target in one step (dosLink,
// dosRenameOver), of which the wall lock builds its stand-in. Delete and
// rename of a file that is open elsewhere succeed here, which DOS refuses;
// the other open keeps its data, so nothing a reader relies on changes.
// dosCommitDirectoryOf commits the names (see the commit of a file, under
// Handles, for what a failed commit means).
// ---------------------------------------------------------------------------

bool dosNativePath(const char* path, char* out, size_t size) {
    if (!path) return false;
    size_t n = std::strlen(path);
    if (n >= size) return false;
    for (size_t i = 0; i < n; ++i) out[i] = path[i] == '\\' ? '/' : path[i];
    out[n] = '\0';
    return true;
}

bool dosGiveNewFile(int fd, const char* nativePath, unsigned mode) {
    struct stat st;
    if (osFstat(fd, &st) != 0) return false;
    return settleNewFile(fd, nativePath, st, static_cast<mode_t>(mode)) == 0;
}

bool dosJoinPath(const char* dir, const char* name, char* out, size_t size) {
    size_t length = dir != nullptr ? std::strlen(dir) : 0;
    bool ends = length > 0 && (dir[length - 1] == '/' || dir[length - 1] == '\\');
    int n = std::snprintf(out, size, "%s%s%s", dir != nullptr ? dir : "", ends ? "" : "/", name);
    return n >= 0 && static_cast<size_t>(n) < size;
}

namespace {

// Cuts the trailing separators off a native path (the root keeps its one),
// which would have the last link on it followed.
void cutTrailingSeparators(char* path) {
    size_t length = std::strlen(path);
    while (length > 1 && path[length - 1] == '/') path[--length] = '\0';
}

// The links a directory to hold is followed through, at most.
constexpr int kMaxHeldLinks = 8;

// The name at, opened to be held (O_PATH, which takes no permission on the
// directory itself, as a path through it takes none) without following a
// link (O_NOFOLLOW), and what fstat says of it in *st; -1 with *err set
// when there is nothing to open.
int lookToHold(const char* at, struct stat* st, int* err) {
    int fd = osOpen(at, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd >= 0 && osFstat(fd, st) == 0) return fd;
    *err = errno;
    if (fd >= 0) osClose(fd);
    return -1;
}

// Follows the name native, open as fd and no directory (st says what it
// is), to the directory it names: a link is followed, by what it says, only
// when it is root's or this program's user's (the sysop's short path to a
// board that lies deeper), since anyone who may write the directory above
// could put a link of their own there. Returns the directory's descriptor,
// or -1 with *err set (and *foreignLink for a link of another user's). Out
// of line: its paths take stack only where a held name is no directory.
[[gnu::noinline]] int holdThroughLinks(const char* native, int fd, struct stat st, int* err, bool* foreignLink) {
    char at[PATH_MAX];
    std::snprintf(at, sizeof at, "%s", native);
    for (int links = 0;; ++links) {
        char target[PATH_MAX];
        bool trusted = S_ISLNK(st.st_mode) && (st.st_uid == 0 || st.st_uid == geteuid());
        ssize_t n = trusted ? osReadLink(fd, target, sizeof target - 1) : -1;
        *foreignLink = S_ISLNK(st.st_mode) && !trusted;
        osClose(fd);
        if (n < 0) return *err = ENOTDIR, -1;
        target[n] = '\0';
        // A relative link is read from the directory it lies in.
        const char* slash = std::strrchr(at, '/');
        int dirLength = target[0] == '/' || slash == nullptr ? 0 : static_cast<int>(slash - at) + 1;
        char next[PATH_MAX];
        int length = std::snprintf(next, sizeof next, "%.*s%s", dirLength, at, target);
        if (length < 0 || static_cast<size_t>(length) >= sizeof next) return *err = ENAMETOOLONG, -1;
        if (links == kMaxHeldLinks) return *err = ELOOP, -1;
        std::memcpy(at, next, static_cast<size_t>(length) + 1);
        cutTrailingSeparators(at);
        st = {};
        fd = lookToHold(at, &st, err);
        if (fd < 0 || S_ISDIR(st.st_mode)) return fd;
    }
}

// Opens the directory at the native path to hold it; a link under its name
// is followed as holdThroughLinks says. Returns the descriptor, or -1 with
// *err set (and *foreignLink for a link of another user's).
int openToHold(const char* native, int* err, bool* foreignLink) {
    *foreignLink = false;
    struct stat st = {};
    int fd = lookToHold(native, &st, err);
    if (fd < 0 || S_ISDIR(st.st_mode)) return fd;
    return holdThroughLinks(native, fd, st, err, foreignLink);
}

}  // namespace

int dosHoldDirectory(const char* path) {
    dosLayer.lastRefusal = nullptr;
    HeldDirectory* slot = nullptr;
    for (HeldDirectory& d : heldDirs.slots) {
        if (!d.held) slot = &d;
    }
    if (slot == nullptr) return fail(kDosTooManyOpenFiles);
    NativePath p(path);
    if (!p.ok) return fail(kDosPathNotFound);
    char* native = p.path;
    cutTrailingSeparators(native);
    size_t length = std::strlen(native);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr) return fail(kDosNoMemory);
    std::memcpy(copy, native, length + 1);
    int err = 0;
    bool foreignLink = false;
    int fd = openToHold(native, &err, &foreignLink);
    slot->held = true;
    slot->fd = err == 0 ? fd : -1;
    slot->err = err;
    slot->length = length;
    slot->path = copy;
    ++heldDirs.count;
    if (err == 0) return fd;
    if (foreignLink) return refuse(native, kDosRefusedForeignLink);
    return fail(dosErrorFromErrno(err));
}

void dosReleaseDirectory(const char* path) {
    NativePath p(path);
    if (!p.ok) return;
    const char* native = p.path;
    cutTrailingSeparators(p.path);
    for (HeldDirectory& d : heldDirs.slots) {
        if (!d.held || std::strcmp(d.path, native) != 0) continue;
        d.held = false;
        --heldDirs.count;
        std::free(d.path);
        d.path = nullptr;
        if (d.fd >= 0) osClose(d.fd);
        return;
    }
}

int dosDirectoryFor(const char* nativePath, const char** name) {
    PathAt at = pathAt(nativePath);
    *name = at.name;
    return at.err != 0 ? -1 : at.dir;
}

bool dosExists(const char* path) {
    NativePath p(path);
    if (!p.ok) return fail(kDosPathNotFound), false;
    dosLayer.lookCall = 0;
    if (osStat(p.path, &dosLayer.look) != 0) return failErrno(), false;
    if (!S_ISREG(dosLayer.look.st_mode)) return fail(kDosFileNotFound), false;
    dosLayer.lookCall = syscalls.calls;
    dosLayer.lookPath = fnv1a(p.path, std::strlen(p.path));
    return true;
}

bool dosLookJustTaken(const char* nativePath, struct stat* st) {
    // The count starts again at a reset: a look from before it is no look.
    if (dosLayer.lookCall == 0 || dosLayer.lookCall != syscalls.calls ||
        dosLayer.lookPath != fnv1a(nativePath, std::strlen(nativePath))) {
        return false;
    }
    *st = dosLayer.look;
    return true;
}

DosError dosCheckDirectory(const char* path) {
    NativePath p(path);
    if (!p.ok) return fail(kDosPathNotFound), kDosPathNotFound;
    // "dir/." can be looked up only when dir may be searched. Put together in
    // the frame when it is as short as paths usually are, else on the heap.
    size_t n = std::strlen(p.path);
    char small[256];
    char* dot = n + 3 <= sizeof small ? small : static_cast<char*>(std::malloc(n + 3));
    if (dot == nullptr) return fail(kDosNoMemory), kDosNoMemory;
    std::memcpy(dot, p.path, n);
    std::memcpy(dot + n, "/.", 3);
    struct stat st;
    int looked = osStat(dot, &st);
    int err = errno;
    if (dot != small) std::free(dot);
    if (looked != 0) {
        DosError e = err == EACCES || err == EPERM ? kDosAccessDenied : kDosPathNotFound;
        return fail(e), e;
    }
    return kDosOk;
}

bool dosRename(const char* from, const char* to) {
    NativePath a(from);
    NativePath b(to);
    if (!a.ok || !b.ok) return fail(kDosPathNotFound), false;
    if (osRenameNoReplace(a.path, b.path) == 0) return true;
    if (errno != ENOSYS && errno != EINVAL) return failErrno(), false;
    // No RENAME_NOREPLACE here; link() refuses an existing target just the same.
    if (osLink(a.path, b.path) != 0) return failErrno(), false;
    if (osUnlink(a.path) != 0) {
        int err = errno;
        osUnlink(b.path);  // the name this call made; the file keeps its old one
        return fail(dosErrorFromErrno(err)), false;
    }
    return true;
}

namespace {

// Makes call, a call of the table on two names, on the door paths a and b.
bool onTwoPaths(const char* a, const char* b, int (*call)(const char*, const char*)) {
    NativePath p(a);
    NativePath q(b);
    if (!p.ok || !q.ok) return fail(kDosPathNotFound), false;
    if (call(p.path, q.path) != 0) return failErrno(), false;
    return true;
}

}  // namespace

bool dosExchange(const char* a, const char* b) { return onTwoPaths(a, b, osExchange); }

bool dosLink(const char* from, const char* to) { return onTwoPaths(from, to, osLink); }

bool dosRenameOver(const char* from, const char* to) { return onTwoPaths(from, to, osRenameOver); }

bool dosDelete(const char* path) {
    NativePath p(path);
    if (!p.ok) return fail(kDosPathNotFound), false;
    if (osUnlink(p.path) != 0) return failErrno(), false;
    return true;
}

bool dosCommitDirectoryOf(const char* path) {
    NativePath p(path);
    if (!p.ok) return fail(kDosPathNotFound), false;
    char* slash = std::strrchr(p.path, '/');
    const char* dir = slash == nullptr ? "." : slash == p.path ? "/" : p.path;
    if (slash != nullptr && slash != p.path) *slash = '\0';
    int fd = osOpen(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return failErrno(), false;
    bool committed = osFsync(fd) == 0 || errno == EINVAL;
    int err = errno;
    osClose(fd);
    errno = err;
    if (!committed) return failErrno(), false;
    return true;
}

// ---------------------------------------------------------------------------
// Handles
//
// What DOS promises. A create cuts an existing file to length 0 and opens it
// for reading and writing. A commit (function 68h of interrupt 21h) puts the
// file's data and length on the disk before it returns. A write of zero
// bytes is a truncation at the file position.
//
// How this layer bridges the gap. A create checks the sharing modes before it
// cuts the file, so a file held deny-write elsewhere is left as it is. A
// commit is fsync(); the file's name is its directory's to commit (Paths and
// names). Neither kind of commit is retried after a failure: Linux may drop
// the data that did not reach the disk and report success the next time. A
// file system that cannot commit that kind of file at all (EINVAL) keeps
// nothing to commit. A write of zero bytes writes nothing.
//
// An open for reading, deny none, costs three system calls (the open, an
// fstat for the regular-file check, one lock). A read is one read(2), as DOS
// reads: a short count means the end of the file.
//
// Reading outside the sharing modes. The readers' lock of such an open only
// ever meets an open that denies reading. Files that nothing opens so are
// read with dosReadFile instead: the open, one read and the close, three
// calls where the fstat and the lock made five (and the lock cost a
// file-lock record set up and torn down each time). The read is a pread at
// offset 0, which doubles as the regular-file check: a FIFO or a terminal
// cannot take it (ESPIPE), nor a directory (EISDIR). What passes is a
// regular file or a device node that seeks, and only root can make a device
// node in a directory (the nodes of /dev are on a file system of their own,
// which no link leaves). A file in a held directory is opened by its name
// there (see the held directories), not by a walk along its whole path.
//
// The wall's lines are such files. The door and its tools open them deny
// none and never deny reading. A DOS copy of the door on the same directory
// (in an emulator, or over a file server) reads them deny none as well and
// writes them with plain creates, and its sharing modes live in its own DOS
// or server, which never saw these locks: it loses nothing. Nor did the lock
// ever keep a reader from a half-written line, since every writer's open is
// deny none too; a line is whole by the way it is written. A new line 1 is
// written under a temporary name and renamed into place, so a reader opens
// the old file or the whole new one; a line reserved while its caller types
// is an empty file (shown as an empty line) until one write puts all its
// 102 bytes in, and the file's length grows only once they are there; the
// rotation's renames never change a file's bytes.
// ---------------------------------------------------------------------------

int dosOpen(const char* path, DosAccess access, DosShare share) {
    if ((access != kDosRead && access != kDosWrite && access != kDosReadWrite) ||
        !validShare(share)) {
        return fail(kDosInvalidParameter);
    }
    return openHandle(path, 0, access != kDosWrite, access != kDosRead, share);
}

int dosCreate(const char* path) {
    // Not O_TRUNC: the file is cut only once no other open denies writing.
    // An existing file is opened as it is; only one this call makes is
    // given to the board, so the make is O_EXCL.
    int handle = -1;
    for (int tries = 0; handle < 0 && tries < 4; ++tries) {
        handle = openHandle(path, 0, true, true, kDosDenyNone);
        if (handle >= 0 || !dosNotFound(dosLastError())) break;
        handle = openHandle(path, O_CREAT | O_EXCL, true, true, kDosDenyNone);
        if (handle < 0 && dosLastError() != kDosFileExists) break;
    }
    if (handle < 0) return -1;
    if (osFtruncate(handle, 0) != 0) {
        int err = errno;
        dosClose(handle);
        return fail(dosErrorFromErrno(err));
    }
    return handle;
}

int dosCreateNew(const char* path) { return openHandle(path, O_CREAT | O_EXCL, true, true, kDosDenyNone); }

int dosOpenOrCreate(const char* path, DosAccess access, DosShare share, const void* first, uint32_t count,
                    bool* created) {
    bool made = false;
    int handle = dosOpen(path, access, share);
    if (handle < 0 && dosNotFound(dosLastError())) {
        // Made only when the name is free: a file another process made a
        // moment ago may hold what it wrote already.
        handle = dosCreateNew(path);
        made = handle >= 0;
        bool filled = made && (count == 0 || dosWrite(handle, first, count) == static_cast<int32_t>(count));
        if (made && !(filled && dosCommitDirectoryOf(path))) {
            dosClose(handle);
            handle = -1;
        }
    }
    // Another process made it in between: its file is the one.
    if (handle < 0 && !made && dosLastError() == kDosFileExists) handle = dosOpen(path, access, share);
    if (created != nullptr) *created = made;
    return handle;
}

namespace {

// Reads up to count bytes from the start of the file open on fd and closes
// it; returns the count, or -1 with the last error set and, for a file that
// is refused, *refusal saying why (null otherwise).
int32_t readFromStart(int fd, void* buffer, uint32_t count, const char** refusal) {
    *refusal = nullptr;
    if (count > INT32_MAX) count = INT32_MAX;
    // A read at an offset, which only a file that can seek takes: a FIFO, a
    // socket or a terminal fails it with ESPIPE and a directory with EISDIR,
    // so the read is the regular-file check as well (see the banner of
    // Handles).
    ssize_t got = osPread(fd, buffer, count, 0);
    int err = errno;
    osClose(fd);
    if (got >= 0) return static_cast<int32_t>(got);
    if (err == EISDIR) *refusal = kDosRefusedDirectory;
    if (err == ESPIPE) *refusal = "not a regular file";
    return fail(*refusal != nullptr ? kDosAccessDenied : dosErrorFromErrno(err));
}

}  // namespace

int32_t dosReadFile(const char* path, void* buffer, uint32_t count) {
    dosLayer.lastRefusal = nullptr;
    NativePath p(path);
    if (!p.ok) return fail(kDosPathNotFound);
    int fd = osOpen(p.path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0);
    if (fd < 0) return errno == ELOOP ? refuse(p.path, "a symbolic link") : failErrno();
    const char* refusal;
    int32_t got = readFromStart(fd, buffer, count, &refusal);
    return refusal != nullptr ? refuse(p.path, refusal) : got;
}

int64_t dosFileLength(int handle) {
    if (!findHandle(handle)) return fail(kDosInvalidHandle);
    struct stat st;
    if (osFstat(handle, &st) != 0) return failErrno();
    return static_cast<int64_t>(st.st_size);
}

int32_t dosRead(int handle, void* buffer, uint32_t count) {
    Handle* h = findHandle(handle);
    if (!h) return fail(kDosInvalidHandle);
    if (!h->canRead) return fail(kDosAccessDenied);
    if (count > INT32_MAX) count = INT32_MAX;
    // A regular file gives all it has in one read; only its end cuts it short.
    ssize_t got = osRead(handle, buffer, count);
    if (got < 0) return failErrno();
    return static_cast<int32_t>(got);
}

bool dosReadAt(int handle, int64_t offset, void* buffer, uint32_t count) {
    if (offset < 0 || dosSeek(handle, offset, kDosSeekSet) != offset) return false;
    for (uint32_t done = 0; done < count;) {
        int32_t got = dosRead(handle, static_cast<char*>(buffer) + done, count - done);
        if (got <= 0) return false;
        done += static_cast<uint32_t>(got);
    }
    return true;
}

int32_t dosWrite(int handle, const void* buffer, uint32_t count) {
    Handle* h = findHandle(handle);
    if (!h) return fail(kDosInvalidHandle);
    if (!h->canWrite) return fail(kDosAccessDenied);
    if (count > INT32_MAX) count = INT32_MAX;
    uint32_t done = 0;
    while (done < count) {
        ssize_t put = osWrite(handle, static_cast<const char*>(buffer) + done, count - done);
        if (put <= 0) {
            // As DOS does, a write cut short by a full disk reports what it wrote.
            if (put == 0) errno = ENOSPC;
            if (done == 0) return failErrno();
            failErrno();
            break;
        }
        done += static_cast<uint32_t>(put);
    }
    return static_cast<int32_t>(done);
}

bool dosCommit(int handle) {
    if (!findHandle(handle)) return fail(kDosInvalidHandle), false;
    if (osFsync(handle) != 0 && errno != EINVAL) return failErrno(), false;
    return true;
}

int64_t dosSeek(int handle, int64_t offset, DosSeekFrom from) {
    if (!findHandle(handle)) return fail(kDosInvalidHandle);
    int whence = from == kDosSeekSet ? SEEK_SET : from == kDosSeekCur ? SEEK_CUR : from == kDosSeekEnd ? SEEK_END : -1;
    if (whence < 0) return fail(kDosInvalidParameter);
    off_t at = osLseek(handle, static_cast<off_t>(offset), whence);
    if (at < 0) return failErrno();
    return static_cast<int64_t>(at);
}

bool dosSetLength(int handle, int64_t length) {
    Handle* h = findHandle(handle);
    if (!h) return fail(kDosInvalidHandle), false;
    if (!h->canWrite) return fail(kDosAccessDenied), false;
    if (length < 0) return fail(kDosInvalidParameter), false;
    if (osFtruncate(handle, static_cast<off_t>(length)) != 0) return failErrno(), false;
    return true;
}

bool dosClose(int handle) {
    Handle* h = findHandle(handle);
    if (!h) return fail(kDosInvalidHandle), false;
    h->open = false;  // gone whatever close says
    if (osClose(handle) != 0) return failErrno(), false;
    return true;
}

DosError dosLastError() { return dosLayer.lastError; }

const char* dosLastRefusal() { return dosLayer.lastRefusal; }

bool dosNotFound(DosError error) { return error == kDosFileNotFound || error == kDosPathNotFound; }

bool dosTakeRefusal(const char** path, const char** why) {
    if (dosLayer.lastRefusal == nullptr) return false;
    uint64_t h = fnv1a(refusedPath, std::strlen(refusedPath));
    for (int i = 0; i < dosLayer.reportedCount; ++i) {
        if (dosLayer.reported[i] == h) return false;
    }
    if (dosLayer.reportedCount < kMaxReportedRefusals) dosLayer.reported[dosLayer.reportedCount++] = h;
    *path = refusedPath;
    *why = dosLayer.lastRefusal;
    return true;
}

void dosForgetRefusals() {
    dosLayer.reportedCount = 0;
    dosLayer.ungivenCount = 0;
}

void dosOnUngivenFile(void (*tell)(const DosUngivenFile& file)) { dosLayer.tellUngiven = tell; }

// ---------------------------------------------------------------------------
// Streams
// ---------------------------------------------------------------------------

DosStream* dosStreamOpen(const char* path) {
    dosLayer.lastRefusal = nullptr;
    NativePath p(path);
    if (!p.ok) return fail(kDosPathNotFound), nullptr;
    DosStream* s = nullptr;
    for (DosStream& candidate : dosLayer.streams) {
        if (!candidate.open) {
            s = &candidate;
            break;
        }
    }
    if (!s) return fail(kDosTooManyOpenFiles), nullptr;
    int fd = openShared(p.path, 0, true, false, kDosDenyNone,
                        kMaxHandles + static_cast<int>(s - dosLayer.streams));
    if (fd < 0) return nullptr;
    s->open = true;
    s->fd = fd;
    s->next = s->end = 0;
    s->failed = false;
    return s;
}

size_t dosStreamGets(char* buffer, size_t size, DosStream* s) {
    if (!s || !s->open || size == 0) return 0;
    size_t n = 0;
    while (n + 1 < size) {
        if (s->next == s->end) {
            if (s->failed) break;
            ssize_t got = osRead(s->fd, s->buffer, sizeof s->buffer);
            if (got < 0) {
                failErrno();
                s->failed = true;
                break;
            }
            if (got == 0) break;
            s->next = 0;
            s->end = static_cast<uint32_t>(got);
        }
        size_t take = s->end - s->next;
        if (take > size - 1 - n) take = size - 1 - n;
        const char* from = s->buffer + s->next;
        const void* lf = std::memchr(from, '\n', take);
        if (lf) take = static_cast<size_t>(static_cast<const char*>(lf) - from) + 1;
        std::memcpy(buffer + n, from, take);
        n += take;
        s->next += static_cast<uint32_t>(take);
        if (lf) break;
    }
    buffer[n] = '\0';
    return n;
}

void dosStreamClose(DosStream* s) {
    if (!s || !s->open) return;
    bool known = false;
    for (DosStream& candidate : dosLayer.streams) known = known || &candidate == s;
    if (!known) return;
    int fd = s->fd;
    s->open = false;
    osClose(fd);
}

void dosCloseAll() {
    for (Handle& h : dosLayer.handles) {
        if (h.open) dosClose(h.fd);
    }
    for (DosStream& s : dosLayer.streams) dosStreamClose(&s);
}

// ---------------------------------------------------------------------------
// Region locks
//
// DOS's lock call locks bytes of a file for one handle. Here it is an
// open-file-description lock (F_OFD_SETLK), as the sharing modes' markers
// are (see there why not a classic fcntl lock), so that it is the handle's
// alone and goes with its close or the end of the process. A shared lock
// (dosShareRegion) is a read lock, which DOS lacks: it keeps every region
// lock out as a reader's does, and only for a moment.
// ---------------------------------------------------------------------------

namespace {

// Sets (F_WRLCK) or clears (F_UNLCK) this handle's lock on a region; a lock
// held by another open fails at once with kDosLockViolation, as DOS's lock
// call does.
bool regionLock(int handle, short type, uint32_t offset, uint32_t length) {
    Handle* h = findHandle(handle);
    if (!h) return fail(kDosInvalidHandle), false;
    if ((!h->canWrite && type == F_WRLCK) || (!h->canRead && type == F_RDLCK)) return fail(kDosAccessDenied), false;
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = static_cast<off_t>(length);
    if (osFcntl(handle, F_OFD_SETLK, &lock) == 0) return true;
    if (errno == EAGAIN || errno == EACCES) return fail(kDosLockViolation), false;
    return failErrno(), false;
}

}  // namespace

bool dosLockRegion(int handle, uint32_t offset, uint32_t length) {
    return regionLock(handle, F_WRLCK, offset, length);
}

bool dosShareRegion(int handle, uint32_t offset, uint32_t length) {
    return regionLock(handle, F_RDLCK, offset, length);
}

bool dosUnlockRegion(int handle, uint32_t offset, uint32_t length) {
    return regionLock(handle, F_UNLCK, offset, length);
}

namespace {

// A wait for a region lock blocks in the kernel (F_OFD_SETLKW), which hands
// the lock over the moment its holder lets go, and a timer of its own ends
// the wait: its signal, caught without SA_RESTART, interrupts the lock
// call. A POSIX timer on a real-time signal, so that the host's own timers
// and signals (an interval timer on SIGALRM, say) are left alone. The timer
// fires again every kWaitTimerRepeatMs after the end of the wait, so that a
// signal that came just before the lock call began to wait is followed by
// another. Any other signal that interrupts the wait (a hang-up) only makes
// it go on.
constexpr long kWaitTimerRepeatMs = 10;

int waitSignal() { return SIGRTMIN; }

void onWaitTimer(int) { dosLayer.waitTimedOut = 1; }

// Catches the timer's signal (once for the process) and lets it through,
// should whatever started the program or runs in it have blocked it; false
// with errno set when that cannot be done.
bool catchWaitSignal() {
    if (!dosLayer.waitSignalCaught) {
        struct sigaction action = {};
        action.sa_handler = onWaitTimer;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: the lock call returns
        if (osSigaction(waitSignal(), &action) != 0) return false;
        dosLayer.waitSignalCaught = true;
    }
    sigset_t signal;
    sigemptyset(&signal);
    sigaddset(&signal, waitSignal());
    return osSigprocmask(SIG_UNBLOCK, &signal) == 0;
}

struct timespec millisecondsSpan(long ms) { return {static_cast<time_t>(ms / 1000), (ms % 1000) * 1000000L}; }

// Makes *timer fire after waitMs and every kWaitTimerRepeatMs after that;
// false with errno set when there is no such timer to be had.
bool armWaitTimer(int32_t waitMs, timer_t* timer) {
    if (!catchWaitSignal()) return false;
    struct sigevent event = {};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = waitSignal();
    if (osTimerCreate(CLOCK_MONOTONIC, &event, timer) != 0) return false;
    dosLayer.waitTimedOut = 0;
    struct itimerspec span = {millisecondsSpan(kWaitTimerRepeatMs), millisecondsSpan(waitMs)};
    if (osTimerSettime(*timer, &span) == 0) return true;
    int err = errno;
    osTimerDelete(*timer);
    errno = err;
    return false;
}

}  // namespace

bool dosLockRegionWaiting(int handle, uint32_t offset, uint32_t length, int32_t waitMs) {
    Handle* h = findHandle(handle);
    if (!h) return fail(kDosInvalidHandle), false;
    if (waitMs <= 0 || !h->canWrite) return regionLock(handle, F_WRLCK, offset, length);
    timer_t timer;
    // No timer (EAGAIN when the system has none left) is no lock in the way.
    if (!armWaitTimer(waitMs, &timer)) return fail(kDosGeneralFailure), false;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = static_cast<off_t>(length);
    int result;
    int err;
    do {
        result = osFcntlWaiting(handle, &lock);
        err = errno;
    } while (result != 0 && err == EINTR && dosLayer.waitTimedOut == 0);
    osTimerDelete(timer);
    if (result == 0) return true;
    if (err == EINTR || lockConflict(err)) return fail(kDosLockViolation), false;
    errno = err;
    return failErrno(), false;
}

namespace {

// The type of the first lock of another open that a lock of type probe on
// the region of a valid handle would meet: F_UNLCK when none, -1 when the
// question cannot be asked (the DOS error set). A read probe is met by
// write locks alone, a write probe by locks of either kind.
int regionConflict(int handle, short probe, uint32_t offset, uint32_t length) {
    struct flock lock = {};
    lock.l_type = probe;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = static_cast<off_t>(length);
    if (osFcntl(handle, F_OFD_GETLK, &lock) != 0) return failErrno(), -1;
    return lock.l_type;
}

}  // namespace

bool dosRegionHasLocker(int handle, uint32_t offset, uint32_t length) {
    if (!findHandle(handle)) return fail(kDosInvalidHandle), false;
    // When the question cannot be asked, something may be in the way.
    return regionConflict(handle, F_RDLCK, offset, length) != F_UNLCK;
}

bool dosRegionHasReader(int handle, uint32_t offset, uint32_t length) {
    if (!findHandle(handle)) return fail(kDosInvalidHandle), false;
    return regionConflict(handle, F_WRLCK, offset, length) == F_RDLCK;
}

bool dosFileTime(int handle, DosFileTime* time) {
    if (!findHandle(handle)) return fail(kDosInvalidHandle), false;
    struct stat st;
    if (osFstat(handle, &st) != 0) return failErrno(), false;
    time->seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    time->nanoseconds = static_cast<int32_t>(st.st_mtim.tv_nsec);
    return true;
}

bool dosSetFileTime(int handle, const DosFileTime& time) {
    Handle* h = findHandle(handle);
    if (!h) return fail(kDosInvalidHandle), false;
    if (!h->canWrite) return fail(kDosAccessDenied), false;
    if (time.nanoseconds < 0 || time.nanoseconds >= 1000000000) return fail(kDosInvalidParameter), false;
    // The time of last access is left as it is: only the writing's counts.
    struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(time.seconds), time.nanoseconds}};
    if (osFutimens(handle, times) != 0) return failErrno(), false;
    return true;
}

bool dosHandleIsPath(int handle, const char* path) {
    if (!findHandle(handle)) return fail(kDosInvalidHandle), false;
    NativePath p(path);
    if (!p.ok) return fail(kDosPathNotFound), false;
    struct stat mine;
    struct stat named;
    if (osFstat(handle, &mine) != 0 || osStat(p.path, &named) != 0) return failErrno(), false;
    return mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

// ---------------------------------------------------------------------------
// Random bytes
//
// DOS had none; the door asks the kernel (getrandom), through the table, so
// that a test can make them known.
// ---------------------------------------------------------------------------

bool dosRandomBytes(void* buffer, uint32_t count) {
    // The pool is ready once the machine has run a moment; until then this
    // says no rather than wait.
    return osGetrandom(buffer, count, GRND_NONBLOCK) == static_cast<ssize_t>(count);
}
