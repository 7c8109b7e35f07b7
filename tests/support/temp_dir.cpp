#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/system_files.h"

namespace {

// The names in the directory open as dir, but "." and "..".
std::vector<std::string> entriesOf(int dir) {
    std::vector<std::string> names;
    int again = dup(dir);
    DIR* listing = again >= 0 ? fdopendir(again) : nullptr;
    if (listing == nullptr) {
        if (again >= 0) close(again);
        return names;
    }
    while (struct dirent* e = readdir(listing)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(listing);
    return names;
}

// Opens the directory name of parent to be emptied: never through a link
// (O_NOFOLLOW), and a directory the test closed even to its owner opened
// after its mode was set through a path descriptor of the directory itself
// (the descriptor's name in /proc, which names no link). -1 when name is no
// directory.
int openToEmpty(int parent, const char* name) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int dir = openat(parent, name, flags);
    if (dir < 0 && errno == EACCES) {
        int path = openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (path < 0) return -1;
        chmod(("/proc/self/fd/" + std::to_string(path)).c_str(), 0700);
        close(path);
        dir = openat(parent, name, flags);
    }
    return dir;
}

// Removes name from parent with everything under it. A link is removed,
// never followed; no file's mode is touched, and a directory's only when it
// lacks the owner's bits that removing its entries needs.
void removeEntry(int parent, const char* name) {
    int dir = openToEmpty(parent, name);
    if (dir < 0) {
        unlinkat(parent, name, 0);
        return;
    }
    struct stat st;
    if (fstat(dir, &st) == 0 && (st.st_mode & 0700) != 0700) fchmod(dir, (st.st_mode & 07777) | 0700);
    for (const std::string& entry : entriesOf(dir)) removeEntry(dir, entry.c_str());
    close(dir);
    unlinkat(parent, name, AT_REMOVEDIR);
}

}  // namespace

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tavi-test-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
#ifndef TAVI_FUZZ_SUPPORT
    watchSystemFiles();
#endif
}

TempDir::~TempDir() {
    removeEntry(AT_FDCWD, path_.c_str());
    // The fuzz targets have no test to fail: their clean-up follows no link
    // and changes no mode all the same.
#ifndef TAVI_FUZZ_SUPPORT
    expectSystemFilesUnchanged();
#endif
}

void writeFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool fileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool setWrittenTime(const std::string& path, long long seconds, long nanoseconds) {
    struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

std::string bytesOfHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

std::string directoryEntries(const std::string& dir) {
    std::string all;
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return all;
    std::vector<std::string> names = entriesOf(fd);
    close(fd);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) all += name + "=" + readFileBytes(dir + "/" + name) + " ";
    return all;
}
