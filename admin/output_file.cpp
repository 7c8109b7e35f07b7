#include "admin/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos_file.h"

namespace {

bool toStandardOutput(const char* path) { return path == nullptr || std::strcmp(path, "-") == 0; }

// Writes all of bytes to fd; false with errno set.
bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

std::string failure(const char* what, const char* path) {
    return std::string("tavi-admin: cannot ") + what + " '" + path + "': " + std::strerror(errno);
}

}  // namespace

bool outputIsTerminal(const char* path) { return toStandardOutput(path) && isatty(1) == 1; }

bool writeOutput(const char* path, const std::string& bytes, std::string* error) {
    if (toStandardOutput(path)) {
        if (writeAll(1, bytes)) return true;
        *error = failure("write to", "standard output");
        return false;
    }
    // A new file in the same directory, renamed over the old one once it is
    // whole: a reader sees the old page or the new one, never a part.
    std::string temporary = std::string(path) + ".XXXXXX";
    int fd = mkstemp(&temporary[0]);
    if (fd < 0) {
        *error = failure("create a file beside", path);
        return false;
    }
    // mkstemp makes the file private; a page is for others to read, as any
    // file the sysop creates would be (the directory is the web server's or
    // the sysop's, not the board's, so the umask counts). Made by root, it
    // takes the directory's owner and group, so that the BBS's user can
    // replace it after a run as root.
    mode_t mask = umask(0);
    umask(mask);
    bool ok = dosGiveNewFile(fd, temporary.c_str(), 0666 & ~mask) && writeAll(fd, bytes) && fsync(fd) == 0;
    int savedErrno = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (ok && rename(temporary.c_str(), path) == 0) return true;
    if (ok) savedErrno = errno;
    unlink(temporary.c_str());
    errno = savedErrno;
    *error = failure("write", path);
    return false;
}
