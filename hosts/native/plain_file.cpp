/*
 * Turns each path into a directory descriptor and a name through dosDirectoryFor, then works on
 * that pair with the *at system calls. openPlainFile also checks the opened descriptor itself, so
 * the verdict holds for the very file returned. openPlainDirectory builds its listing on heldOpen.
 */
#include "hosts/native/plain_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos_file.h"

const char* openPlainFile(const char* path, int flags, int* fd) {
    // O_NONBLOCK keeps a FIFO from stalling the open before fstat can refuse it.
    flags |= O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    bool made = false;
    *fd = -1;
    // A file of a directory the DOS layer holds is reached through it.
    const char* name = path;
    int dir = dosDirectoryFor(path, &name);
    // Opening first and creating only with O_EXCL tells a file made here from one found; on EEXIST
    // another process made it in between, so the next round opens that one.
    for (int tries = 0; *fd < 0 && tries < 4; ++tries) {
        *fd = openat(dir, name, flags & ~O_CREAT);
        if (*fd >= 0 || errno != ENOENT || (flags & O_CREAT) == 0) break;
        *fd = openat(dir, name, flags | O_EXCL, 0660);
        made = *fd >= 0;
        if (*fd < 0 && errno != EEXIST) break;
    }
    // Null also covers other failures, so callers must test *fd.
    if (*fd < 0) return errno == ELOOP ? "a symbolic link" : nullptr;
    struct stat st;
    if (fstat(*fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (!made || dosGiveNewFile(*fd, path, 0660)) return nullptr;
        close(*fd);
        unlinkat(dir, name, 0);
        *fd = -1;
        return nullptr;
    }
    close(*fd);
    *fd = -1;
    return "not a regular file";
}

DIR* openPlainDirectory(const char* path) {
    int fd = heldOpen(path, O_RDONLY | O_DIRECTORY);
    // On success the listing owns fd, and closedir closes it.
    DIR* listing = fd >= 0 ? fdopendir(fd) : nullptr;
    if (listing == nullptr && fd >= 0) {
        int err = errno;
        close(fd);
        errno = err;
    }
    return listing;
}

int heldOpen(const char* path, int flags) {
    const char* name = path;
    int dir = dosDirectoryFor(path, &name);
    // No mode is passed, so flags must not contain O_CREAT.
    return openat(dir, name, flags | O_CLOEXEC);
}

int heldStat(const char* path, struct stat* st, int atFlags) {
    const char* name = path;
    int dir = dosDirectoryFor(path, &name);
    return fstatat(dir, name, st, atFlags);
}

int heldChmod(const char* path, mode_t mode) {
    const char* name = path;
    int dir = dosDirectoryFor(path, &name);
    return fchmodat(dir, name, mode, 0);
}
