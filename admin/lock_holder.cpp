#include "admin/lock_holder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "hosts/native/plain_file.h"
#include "platform/bbs_host.h"

namespace {

constexpr int kLockStepMs = 50;

// The lock watch's run state.
struct LockWatch {
    void (*pause)(int32_t ms);  // a test's pause between two looks; null for the host's sleep_ms
};
LockWatch watch;

// Whether a "lock:" line of /proc/PID/fdinfo/FD is a lock of the type
// (" WRITE " or " READ ") on byte 0 of the file with the given device and
// inode. The lines read
// "lock:\t1: OFDLCK  ADVISORY  WRITE -1 fe:00:10952883 0 0", the device in
// hexadecimal, then the first and last byte ("EOF" for the end of the file).
bool locksFirstByte(const char* line, const char* type, const char* fileId) {
    if (std::strncmp(line, "lock:", 5) != 0) return false;
    if (std::strstr(line, type) == nullptr) return false;
    const char* id = std::strstr(line, fileId);
    if (id == nullptr) return false;
    long first = -1;
    return std::sscanf(id + std::strlen(fileId), "%ld", &first) == 1 && first == 0;
}

// The command name of process pid, "" when it cannot be read.
std::string commandName(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/comm", static_cast<int>(pid));
    FILE* file = std::fopen(path, "re");
    if (file == nullptr) return "";
    char name[64] = "";
    if (std::fgets(name, sizeof name, file) == nullptr) name[0] = '\0';
    std::fclose(file);
    name[std::strcspn(name, "\n")] = '\0';
    return name;
}

// Whether any open file of process pid holds the lock; the fdinfo files of
// other users' processes cannot be read, and those are not found.
bool processHolds(const char* pid, const char* type, const char* fileId) {
    std::string dir = std::string("/proc/") + pid + "/fdinfo";
    DIR* fds = opendir(dir.c_str());
    if (fds == nullptr) return false;
    bool holds = false;
    while (struct dirent* fd = readdir(fds)) {
        if (fd->d_name[0] == '.') continue;
        FILE* info = std::fopen((dir + "/" + fd->d_name).c_str(), "re");
        if (info == nullptr) continue;
        char line[256];
        while (!holds && std::fgets(line, sizeof line, info) != nullptr) {
            holds = locksFirstByte(line, type, fileId);
        }
        std::fclose(info);
        if (holds) break;
    }
    closedir(fds);
    return holds;
}

}  // namespace

bool findLockHolder(const char* path, LockHolder* holder) {
    *holder = LockHolder{};
    int fd = heldOpen(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    struct flock probe = {};
    probe.l_type = F_WRLCK;  // conflicts with any lock another open holds
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 1;
    bool asked = fstat(fd, &st) == 0 && fcntl(fd, F_OFD_GETLK, &probe) == 0;
    int savedErrno = errno;
    close(fd);
    if (!asked) {
        errno = savedErrno;
        return false;
    }
    holder->held = probe.l_type != F_UNLCK;
    holder->reader = probe.l_type == F_RDLCK;
    if (!holder->held) return true;
    const char* type = holder->reader ? " READ " : " WRITE ";

    // An open-file-description lock names no process: look for the open
    // that holds it among every process's open files.
    char fileId[64];
    std::snprintf(fileId, sizeof fileId, " %02x:%02x:%lu ", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long>(st.st_ino));
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return true;
    while (struct dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        if (!processHolds(entry->d_name, type, fileId)) continue;
        holder->seen = true;
        holder->pid = static_cast<pid_t>(std::atol(entry->d_name));
        holder->program = commandName(holder->pid);
        break;
    }
    closedir(proc);
    return true;
}

bool watchLockHolder(const char* path, LockHolder* holder) {
    for (int waited = 0; waited < kLockWatchMs && holder->held; waited += kLockStepMs) {
        (watch.pause != nullptr ? watch.pause : bbs.sleep_ms)(kLockStepMs);
        if (!findLockHolder(path, holder)) return false;
    }
    return true;
}

void setLockWatchPause(void (*pause)(int32_t ms)) { watch.pause = pause; }
