// The DOS file layer on POSIX.
//
// What DOS promises. A program works with small integer handles that DOS
// closes for it when the program ends. Every open names an access (read,
// write, both) and a sharing mode (deny all, deny write, deny read, deny
// none), and with SHARE loaded DOS enforces them between all programs on the
// machine or the network: an open fails with a sharing violation when its
// access is denied by an open already in place, or when its own sharing mode
// denies an access that an open in place already has. A rename never replaces
// a file: it fails when the target name exists. A create cuts an existing
// file to length 0 and opens it for reading and writing.
//
// How POSIX differs. Locks are advisory: nothing stops an open, a program
// must ask. Classic fcntl record locks (F_SETLK) belong to the process, so two
// opens in one process never conflict, and all of a process's locks on a file
// vanish when it closes any descriptor of that file, even one that some
// library opened behind its back. flock() is per open but not honoured over
// every network file system. rename() silently replaces its target, and
// testing for the target first leaves a gap in which another node's file
// can be lost.
//
// How this layer bridges the gap. Sharing modes are kept with Linux
// open-file-description locks (F_OFD_SETLK), which belong to the one open and
// outlive other closes. Each open takes a shared lock on marker bytes far
// beyond any real data, one marker per thing it is or does: "has read
// access", "has write access", "denies read", "denies write". Then it asks
// (F_OFD_GETLK with a write-lock probe) whether any other open holds the
// partner marker of one of its own: its read access against others' "denies
// read", its "denies write" against others' "has write access", and so on.
// If one does, it closes and fails with kDosSharingViolation. Because each
// open takes its locks before it looks, two racing opens may both fail but
// never both succeed. A shared lock needs a descriptor open for reading, so
// an open for writing opens read-write underneath (it still refuses to read);
// on a file the program may only write, such an open takes no locks of its
// own but still honours everyone else's. On a file system that refuses these
// locks (EINVAL, ENOLCK and the like) the open is allowed, as DOS allows every
// open without SHARE. A create checks the sharing modes before it cuts the
// file, so a file held deny-write elsewhere is left as it is.
//
// A rename is renameat2(RENAME_NOREPLACE), which fails when the target
// exists; where the kernel or file system lacks it, link() and unlink() do the
// same, since link() never replaces either. Delete and rename of a file that
// is open elsewhere succeed here, which DOS refuses; the other open keeps its
// data, so nothing a reader relies on changes. A write of zero bytes, which
// DOS turns into a truncation at the file position, writes nothing.
//
// Handles are descriptors, kept in a table so that dosCloseAll can close what
// a door left open, however it ended. Every system call goes through the
// table of host/dos_syscalls.h, is retried on EINTR in one place, and its
// errno becomes a DosError in one function.
#include "host/dos_file.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "host/dos_syscalls.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

// ---------------------------------------------------------------------------
// The system call table
// ---------------------------------------------------------------------------

namespace {

// Fixed-signature wrappers for the calls that are variadic or have no
// function of their own, so that the table holds plain function types.
int posixOpen(const char* path, int flags, mode_t mode) { return open(path, flags, mode); }
int posixFcntlLock(int fd, int cmd, struct flock* lock) { return fcntl(fd, cmd, lock); }
int posixRenameNoReplace(const char* from, const char* to) {
#ifdef SYS_renameat2
    return static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
#else
    (void)from;
    (void)to;
    errno = ENOSYS;
    return -1;
#endif
}

using OpenFn = int (*)(const char*, int, mode_t);
using CloseFn = int (*)(int);
using ReadFn = ssize_t (*)(int, void*, size_t);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using LseekFn = off_t (*)(int, off_t, int);
using FstatFn = int (*)(int, struct stat*);
using StatFn = int (*)(const char*, struct stat*);
using FtruncateFn = int (*)(int, off_t);
using FcntlFn = int (*)(int, int, struct flock*);
using PathFn = int (*)(const char*);
using TwoPathFn = int (*)(const char*, const char*);

template <class Fn>
DosSyscallPtr entry(Fn fn) {
    return reinterpret_cast<DosSyscallPtr>(fn);
}

enum SyscallId {
    kSysOpen,
    kSysClose,
    kSysRead,
    kSysWrite,
    kSysLseek,
    kSysFstat,
    kSysStat,
    kSysFtruncate,
    kSysFcntl,
    kSysUnlink,
    kSysRename,
    kSysLink,
    kSyscallCount,
};

struct Syscall {
    const char* name;       // the name tests know it by
    DosSyscallPtr current;  // what the layer calls
    DosSyscallPtr original; // the system call itself
};

// In the order of SyscallId.
Syscall aSyscall[] = {
    {"open", entry<OpenFn>(posixOpen), entry<OpenFn>(posixOpen)},
    {"close", entry<CloseFn>(close), entry<CloseFn>(close)},
    {"read", entry<ReadFn>(read), entry<ReadFn>(read)},
    {"write", entry<WriteFn>(write), entry<WriteFn>(write)},
    {"lseek", entry<LseekFn>(lseek), entry<LseekFn>(lseek)},
    {"fstat", entry<FstatFn>(fstat), entry<FstatFn>(fstat)},
    {"stat", entry<StatFn>(stat), entry<StatFn>(stat)},
    {"ftruncate", entry<FtruncateFn>(ftruncate), entry<FtruncateFn>(ftruncate)},
    {"fcntl", entry<FcntlFn>(posixFcntlLock), entry<FcntlFn>(posixFcntlLock)},
    {"unlink", entry<PathFn>(unlink), entry<PathFn>(unlink)},
    {"renameat2", entry<TwoPathFn>(posixRenameNoReplace), entry<TwoPathFn>(posixRenameNoReplace)},
    {"link", entry<TwoPathFn>(link), entry<TwoPathFn>(link)},
};
static_assert(sizeof aSyscall / sizeof aSyscall[0] == kSyscallCount, "one entry per SyscallId");

// Counting and the failure a test asked for.
struct {
    long calls;     // system calls made since the last reset
    long failAt;    // the value of calls at which a call fails; 0 for none
    int failErrno;  // the errno that call fails with
} S;

// Counts one call; returns true (errno set) when it is the one to fail.
bool countCall() {
    ++S.calls;
    if (S.failAt == 0 || S.calls != S.failAt) return false;
    S.failAt = 0;
    errno = S.failErrno;
    return true;
}

// Makes the call id through the table, retrying while it is interrupted.
template <class Fn, class... Args>
auto robustCall(SyscallId id, Args... args) {
    for (;;) {
        auto result = countCall() ? -1 : reinterpret_cast<Fn>(aSyscall[id].current)(args...);
        if (result != -1 || errno != EINTR) return result;
    }
}

int osOpen(const char* path, int flags, mode_t mode) { return robustCall<OpenFn>(kSysOpen, path, flags, mode); }
ssize_t osRead(int fd, void* buffer, size_t n) { return robustCall<ReadFn>(kSysRead, fd, buffer, n); }
ssize_t osWrite(int fd, const void* buffer, size_t n) { return robustCall<WriteFn>(kSysWrite, fd, buffer, n); }
off_t osLseek(int fd, off_t offset, int whence) { return robustCall<LseekFn>(kSysLseek, fd, offset, whence); }
int osFstat(int fd, struct stat* st) { return robustCall<FstatFn>(kSysFstat, fd, st); }
int osStat(const char* path, struct stat* st) { return robustCall<StatFn>(kSysStat, path, st); }
int osFtruncate(int fd, off_t length) { return robustCall<FtruncateFn>(kSysFtruncate, fd, length); }
int osFcntl(int fd, int cmd, struct flock* lock) { return robustCall<FcntlFn>(kSysFcntl, fd, cmd, lock); }
int osUnlink(const char* path) { return robustCall<PathFn>(kSysUnlink, path); }
int osRenameNoReplace(const char* from, const char* to) { return robustCall<TwoPathFn>(kSysRename, from, to); }
int osLink(const char* from, const char* to) { return robustCall<TwoPathFn>(kSysLink, from, to); }

// Closes fd. Never retried: Linux frees the descriptor even when close is
// interrupted, and a retry could close a descriptor opened meanwhile.
int osClose(int fd) {
    bool fails = countCall();
    int saved = errno;
    int result = reinterpret_cast<CloseFn>(aSyscall[kSysClose].current)(fd);
    if (fails) {
        errno = saved;
        return -1;
    }
    return result;
}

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
    s->current = fn ? fn : s->original;
    return true;
}

DosSyscallPtr dosOriginalSyscall(const char* name) {
    Syscall* s = findSyscall(name);
    return s ? s->original : nullptr;
}

void dosFailNthCall(long n, int err) {
    S.failAt = n > 0 ? S.calls + n : 0;
    S.failErrno = err;
}

long dosSyscallCount() { return S.calls; }

void dosResetSyscalls() {
    for (Syscall& s : aSyscall) s.current = s.original;
    S.calls = 0;
    S.failAt = 0;
}

// ---------------------------------------------------------------------------
// Errors and state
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

struct DosStream {
    int fd = -1;        // -1 while the slot is free
    uint32_t next = 0;  // first byte of buffer not yet handed out
    uint32_t end = 0;   // end of the bytes in buffer
    bool failed = false;  // a read failed; the stream reads as ended
    char buffer[512];   // the only part of the file held at a time
};

namespace {

constexpr int kMaxHandles = 32;  // DOS programs usually get 20
constexpr int kMaxStreams = 4;

struct Handle {
    int fd = -1;        // -1 while the slot is free
    bool canRead = false;   // the access the door asked for, not the
    bool canWrite = false;  // descriptor's, which may be wider
};

// The layer's run state.
struct {
    Handle handles[kMaxHandles];    // every handle the door holds open
    DosStream streams[kMaxStreams]; // every stream the door holds open
    DosError lastError = kDosOk;    // the error of the last failure
} F;

// Records e as the last error; returns -1 for the callers' convenience.
int fail(DosError e) {
    F.lastError = e;
    return -1;
}
int failErrno() { return fail(dosErrorFromErrno(errno)); }

Handle* findHandle(int handle) {
    if (handle < 0) return nullptr;
    for (Handle& h : F.handles) {
        if (h.fd == handle) return &h;
    }
    return nullptr;
}

Handle* freeHandle() {
    for (Handle& h : F.handles) {
        if (h.fd < 0) return &h;
    }
    return nullptr;
}

// A door path translated, in a buffer as long as any path the system takes.
struct NativePath {
    char path[PATH_MAX];
    bool ok;
    explicit NativePath(const char* door) { ok = door && dosNativePath(door, path, sizeof path); }
};

// ---------------------------------------------------------------------------
// Sharing modes
// ---------------------------------------------------------------------------

// The marker bytes, far beyond any data a file of this door can hold.
constexpr off_t kMarkerBase = 0x7FFFFFFFFFFFFF00;
enum Marker { kHasRead, kHasWrite, kDeniesRead, kDeniesWrite, kMarkerCount };

// The marker that conflicts with m when another open holds it.
Marker partner(Marker m) {
    switch (m) {
        case kHasRead: return kDeniesRead;
        case kHasWrite: return kDeniesWrite;
        case kDeniesRead: return kHasRead;
        default: return kHasWrite;
    }
}

enum ShareResult { kShareOk, kShareConflict, kShareFailed };

// Whether err says that this file system keeps no such locks.
bool locksUnsupported(int err) {
    return err == EINVAL || err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS;
}

// Marks fd's open with its markers (shared locks, unless takeLocks is off)
// and checks them against every other open of the file; kShareFailed leaves
// errno set.
ShareResult markOpen(int fd, const bool (&mine)[kMarkerCount], bool takeLocks) {
    struct flock lock;
    for (int m = 0; takeLocks && m < kMarkerCount; ++m) {
        if (!mine[m]) continue;
        std::memset(&lock, 0, sizeof lock);
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = kMarkerBase + m;
        lock.l_len = 1;
        if (osFcntl(fd, F_OFD_SETLK, &lock) == 0) continue;
        // Only a write lock on a marker, which this layer never takes, keeps
        // a shared one out; whoever holds it wants the file alone.
        if (errno == EAGAIN || errno == EACCES) return kShareConflict;
        return locksUnsupported(errno) ? kShareOk : kShareFailed;
    }
    for (int m = 0; m < kMarkerCount; ++m) {
        if (!mine[m]) continue;
        std::memset(&lock, 0, sizeof lock);
        lock.l_type = F_WRLCK;  // conflicts with any lock but this open's own
        lock.l_whence = SEEK_SET;
        lock.l_start = kMarkerBase + partner(static_cast<Marker>(m));
        lock.l_len = 1;
        if (osFcntl(fd, F_OFD_GETLK, &lock) != 0) {
            return locksUnsupported(errno) ? kShareOk : kShareFailed;
        }
        if (lock.l_type != F_UNLCK) return kShareConflict;
    }
    return kShareOk;
}

// Opens path (a native path) with flags besides the access, for the door's
// access and sharing mode, and checks that it is a regular file; returns the
// descriptor, or -1 with the last error set.
int openShared(const char* path, int flags, bool canRead, bool canWrite, DosShare share) {
    // O_NONBLOCK keeps a FIFO left under a wall file's name from hanging the
    // open; it changes nothing for regular files.
    flags |= O_CLOEXEC | O_NONBLOCK;
    bool takeLocks = true;
    int fd = osOpen(path, flags | (canWrite ? O_RDWR : O_RDONLY), 0666);
    if (fd < 0 && errno == EACCES && canWrite && !canRead) {
        // A file the program may only write: no descriptor for shared locks.
        fd = osOpen(path, flags | O_WRONLY, 0666);
        takeLocks = false;
    }
    if (fd < 0) return failErrno();

    struct stat st;
    if (osFstat(fd, &st) != 0) {
        int err = errno;
        osClose(fd);
        return fail(dosErrorFromErrno(err));
    }
    if (!S_ISREG(st.st_mode)) {
        osClose(fd);
        return fail(kDosAccessDenied);
    }

    bool denyRead = share == kDosDenyAll || share == kDosDenyRead;
    bool denyWrite = share == kDosDenyAll || share == kDosDenyWrite;
    const bool mine[kMarkerCount] = {canRead, canWrite, denyRead, denyWrite};
    ShareResult r = markOpen(fd, mine, takeLocks);
    if (r == kShareOk) return fd;
    int err = errno;
    osClose(fd);
    return fail(r == kShareConflict ? kDosSharingViolation : dosErrorFromErrno(err));
}

bool validShare(DosShare share) {
    return share == kDosDenyAll || share == kDosDenyWrite || share == kDosDenyRead ||
           share == kDosDenyNone;
}

// Opens and registers a handle; returns it, or -1 with the last error set.
int openHandle(const char* path, int flags, bool canRead, bool canWrite, DosShare share) {
    NativePath p(path);
    if (!p.ok) return fail(kDosPathNotFound);
    Handle* slot = freeHandle();
    if (!slot) return fail(kDosTooManyOpenFiles);
    int fd = openShared(p.path, flags, canRead, canWrite, share);
    if (fd < 0) return -1;
    slot->fd = fd;
    slot->canRead = canRead;
    slot->canWrite = canWrite;
    return fd;
}

}  // namespace

// ---------------------------------------------------------------------------
// Paths and names
// ---------------------------------------------------------------------------

bool dosNativePath(const char* path, char* out, size_t size) {
    if (!path) return false;
    size_t n = std::strlen(path);
    if (n >= size) return false;
    for (size_t i = 0; i < n; ++i) out[i] = path[i] == '\\' ? '/' : path[i];
    out[n] = '\0';
    return true;
}

bool dosExists(const char* path) {
    NativePath p(path);
    if (!p.ok) return fail(kDosPathNotFound), false;
    struct stat st;
    if (osStat(p.path, &st) != 0) return failErrno(), false;
    if (!S_ISREG(st.st_mode)) return fail(kDosFileNotFound), false;
    return true;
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

bool dosDelete(const char* path) {
    NativePath p(path);
    if (!p.ok) return fail(kDosPathNotFound), false;
    if (osUnlink(p.path) != 0) return failErrno(), false;
    return true;
}

// ---------------------------------------------------------------------------
// Handles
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
    int handle = openHandle(path, O_CREAT, true, true, kDosDenyNone);
    if (handle < 0) return -1;
    if (osFtruncate(handle, 0) != 0) {
        int err = errno;
        dosClose(handle);
        return fail(dosErrorFromErrno(err));
    }
    return handle;
}

int dosCreateNew(const char* path) { return openHandle(path, O_CREAT | O_EXCL, true, true, kDosDenyNone); }

int32_t dosFileLength(int handle) {
    if (!findHandle(handle)) return fail(kDosInvalidHandle);
    struct stat st;
    if (osFstat(handle, &st) != 0) return failErrno();
    if (st.st_size > INT32_MAX) return fail(kDosGeneralFailure);
    return static_cast<int32_t>(st.st_size);
}

int32_t dosRead(int handle, void* buffer, uint32_t count) {
    Handle* h = findHandle(handle);
    if (!h) return fail(kDosInvalidHandle);
    if (!h->canRead) return fail(kDosAccessDenied);
    if (count > INT32_MAX) count = INT32_MAX;
    uint32_t done = 0;
    while (done < count) {
        ssize_t got = osRead(handle, static_cast<char*>(buffer) + done, count - done);
        if (got < 0) {
            if (done == 0) return failErrno();
            failErrno();
            break;
        }
        if (got == 0) break;
        done += static_cast<uint32_t>(got);
    }
    return static_cast<int32_t>(done);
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

int32_t dosSeek(int handle, int32_t offset, DosSeekFrom from) {
    if (!findHandle(handle)) return fail(kDosInvalidHandle);
    int whence = from == kDosSeekSet ? SEEK_SET : from == kDosSeekCur ? SEEK_CUR : from == kDosSeekEnd ? SEEK_END : -1;
    if (whence < 0) return fail(kDosInvalidParameter);
    off_t at = osLseek(handle, offset, whence);
    if (at < 0) return failErrno();
    if (at > INT32_MAX) return fail(kDosInvalidParameter);
    return static_cast<int32_t>(at);
}

bool dosSetLength(int handle, int32_t length) {
    Handle* h = findHandle(handle);
    if (!h) return fail(kDosInvalidHandle), false;
    if (!h->canWrite) return fail(kDosAccessDenied), false;
    if (length < 0) return fail(kDosInvalidParameter), false;
    if (osFtruncate(handle, length) != 0) return failErrno(), false;
    return true;
}

bool dosClose(int handle) {
    Handle* h = findHandle(handle);
    if (!h) return fail(kDosInvalidHandle), false;
    h->fd = -1;  // gone whatever close says
    if (osClose(handle) != 0) return failErrno(), false;
    return true;
}

DosError dosLastError() { return F.lastError; }

// ---------------------------------------------------------------------------
// Streams
// ---------------------------------------------------------------------------

DosStream* dosStreamOpen(const char* path) {
    NativePath p(path);
    if (!p.ok) return fail(kDosPathNotFound), nullptr;
    DosStream* s = nullptr;
    for (DosStream& candidate : F.streams) {
        if (candidate.fd < 0) {
            s = &candidate;
            break;
        }
    }
    if (!s) return fail(kDosTooManyOpenFiles), nullptr;
    int fd = openShared(p.path, 0, true, false, kDosDenyNone);
    if (fd < 0) return nullptr;
    s->fd = fd;
    s->next = s->end = 0;
    s->failed = false;
    return s;
}

size_t dosStreamGets(char* buffer, size_t size, DosStream* s) {
    if (!s || s->fd < 0 || size == 0) return 0;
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
    if (!s || s->fd < 0) return;
    bool known = false;
    for (DosStream& candidate : F.streams) known = known || &candidate == s;
    if (!known) return;
    int fd = s->fd;
    s->fd = -1;
    osClose(fd);
}

void dosCloseAll() {
    for (Handle& h : F.handles) {
        if (h.fd >= 0) dosClose(h.fd);
    }
    for (DosStream& s : F.streams) dosStreamClose(&s);
}

// ---------------------------------------------------------------------------
// Region locks
// ---------------------------------------------------------------------------

namespace {

// Sets (F_WRLCK) or clears (F_UNLCK) this handle's lock on a region; a lock
// held by another open fails at once with kDosLockViolation, as DOS's lock
// call does.
bool regionLock(int handle, short type, uint32_t offset, uint32_t length) {
    Handle* h = findHandle(handle);
    if (!h) return fail(kDosInvalidHandle), false;
    if (!h->canWrite && type == F_WRLCK) return fail(kDosAccessDenied), false;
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

bool dosUnlockRegion(int handle, uint32_t offset, uint32_t length) {
    return regionLock(handle, F_UNLCK, offset, length);
}

bool dosHandleDeleted(int handle) {
    if (!findHandle(handle)) return fail(kDosInvalidHandle), false;
    struct stat st;
    return osFstat(handle, &st) == 0 && st.st_nlink == 0;
}
