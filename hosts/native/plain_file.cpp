#include "hosts/native/plain_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos_file.h"

const char* openPlainFile(const char* path, int flags, int* fd) {
    flags |= O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    bool made = false;
    *fd = -1;
    for (int tries = 0; *fd < 0 && tries < 4; ++tries) {
        *fd = open(path, flags & ~O_CREAT);
        if (*fd >= 0 || errno != ENOENT || (flags & O_CREAT) == 0) break;
        *fd = open(path, flags | O_EXCL, 0660);
        made = *fd >= 0;
        if (*fd < 0 && errno != EEXIST) break;
    }
    if (*fd < 0) return errno == ELOOP ? "a symbolic link" : nullptr;
    struct stat st;
    if (fstat(*fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (!made || dosGiveNewFile(*fd, path, 0660)) return nullptr;
        close(*fd);
        unlink(path);
        *fd = -1;
        return nullptr;
    }
    close(*fd);
    *fd = -1;
    return "not a regular file";
}
