// Placeholder DOS file layer: plain POSIX calls, no sharing modes yet.
#include "host/dos_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
DosError lastError = kDosOk;
int fail(DosError e) {
    lastError = e;
    return -1;
}
DosError fromErrno(int e) {
    switch (e) {
        case ENOENT: return kDosFileNotFound;
        case EEXIST: return kDosFileExists;
        case EACCES: case EPERM: return kDosAccessDenied;
        default: return kDosGeneralFailure;
    }
}
struct Native {
    char path[8192];
    bool ok;
    explicit Native(const char* p) { ok = dosNativePath(p, path, sizeof path); }
};
}  // namespace

struct DosStream {
    FILE* f;
};

bool dosNativePath(const char* path, char* out, size_t size) {
    size_t n = std::strlen(path);
    if (n + 1 > size) return false;
    for (size_t i = 0; i <= n; ++i) out[i] = path[i] == '\\' ? '/' : path[i];
    return true;
}

bool dosExists(const char* path) {
    Native p(path);
    struct stat st;
    return p.ok && stat(p.path, &st) == 0 && S_ISREG(st.st_mode);
}

int dosOpen(const char* path, DosAccess access, DosShare) {
    Native p(path);
    if (!p.ok) return fail(kDosPathNotFound);
    int flags = access == kDosRead ? O_RDONLY : access == kDosWrite ? O_WRONLY : O_RDWR;
    int fd = open(p.path, flags | O_CLOEXEC);
    return fd < 0 ? fail(fromErrno(errno)) : fd;
}

int dosCreate(const char* path) {
    Native p(path);
    if (!p.ok) return fail(kDosPathNotFound);
    int fd = open(p.path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return fd < 0 ? fail(fromErrno(errno)) : fd;
}

int dosCreateNew(const char* path) {
    Native p(path);
    if (!p.ok) return fail(kDosPathNotFound);
    int fd = open(p.path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return fd < 0 ? fail(fromErrno(errno)) : fd;
}

int32_t dosFileLength(int h) {
    struct stat st;
    return fstat(h, &st) == 0 ? static_cast<int32_t>(st.st_size) : fail(kDosInvalidHandle);
}
int32_t dosRead(int h, void* b, uint32_t n) { return static_cast<int32_t>(read(h, b, n)); }
int32_t dosWrite(int h, const void* b, uint32_t n) { return static_cast<int32_t>(write(h, b, n)); }
int32_t dosSeek(int h, int32_t o, DosSeekFrom w) { return static_cast<int32_t>(lseek(h, o, w)); }
bool dosClose(int h) { return close(h) == 0; }

bool dosRename(const char* from, const char* to) {
    Native a(from), b(to);
    if (!a.ok || !b.ok) return false;
    if (dosExists(to)) return fail(kDosFileExists), false;
    return rename(a.path, b.path) == 0;
}

bool dosDelete(const char* path) {
    Native p(path);
    return p.ok && unlink(p.path) == 0;
}

DosError dosLastError() { return lastError; }
void dosCloseAll() {}

DosStream* dosStreamOpen(const char* path) {
    Native p(path);
    if (!p.ok) return nullptr;
    FILE* f = std::fopen(p.path, "rb");
    return f ? new DosStream{f} : nullptr;
}
size_t dosStreamGets(char* buffer, size_t size, DosStream* s) {
    if (!std::fgets(buffer, static_cast<int>(size), s->f)) return 0;
    return std::strlen(buffer);
}
void dosStreamClose(DosStream* s) {
    std::fclose(s->f);
    delete s;
}

namespace {
bool regionLock(int h, short type, uint32_t offset, uint32_t length) {
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = length;
    if (fcntl(h, F_OFD_SETLK, &fl) == 0) return true;
    lastError = errno == EAGAIN || errno == EACCES ? kDosLockViolation : fromErrno(errno);
    return false;
}
}  // namespace

bool dosLockRegion(int h, uint32_t offset, uint32_t length) { return regionLock(h, F_WRLCK, offset, length); }
bool dosUnlockRegion(int h, uint32_t offset, uint32_t length) { return regionLock(h, F_UNLCK, offset, length); }
bool dosHandleDeleted(int h) {
    struct stat st;
    return fstat(h, &st) == 0 && st.st_nlink == 0;
}
