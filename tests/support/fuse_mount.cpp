#include "tests/support/fuse_mount.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

// Runs program with args (found on PATH) to its end, its output and errors
// in *said; its exit status, or -1 when it could not be run or was killed.
int runToEnd(const std::vector<std::string>& args, std::string* said) {
    int out[2];
    if (pipe(out) != 0) return -1;
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        alarm(20);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    char buffer[512];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) said->append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

dev_t deviceOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

}  // namespace

FuseMount::FuseMount(const std::string& from, const std::string& to) : source(from), at(to) {
    mkdir(source.c_str(), 0755);
    mkdir(at.c_str(), 0755);
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        whyNot = std::string("/dev/fuse cannot be used here: ") + std::strerror(errno);
        return;
    }
    std::string said;
    // The output of bindfs goes to the pipe only while it starts: once the
    // file system is up, it runs on without it.
    int status = runToEnd({"bindfs", "--no-allow-other", source, at}, &said);
    if (status == 127) {
        whyNot = "bindfs is not installed (scripts/install-deps.sh --test installs it)";
    } else if (status != 0 || deviceOf(at) == deviceOf(source)) {
        whyNot = "bindfs could not mount a FUSE file system here (status " + std::to_string(status) + "): " + said;
    } else {
        mounted = true;
    }
}

FuseMount::~FuseMount() {
    if (!mounted) return;
    std::string said;
    if (runToEnd({"fusermount3", "-u", "-z", at}, &said) != 0 && runToEnd({"fusermount", "-u", "-z", at}, &said) != 0) {
        runToEnd({"umount", "-l", at}, &said);
    }
}

bool swapsNames(const std::string& dir) {
    const std::string a = dir + "/.swap-a";
    const std::string b = dir + "/.swap-b";
    writeFileBytes(a, "a");
    writeFileBytes(b, "b");
    bool swapped = syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), 2 /* RENAME_EXCHANGE */) == 0;
    unlink(a.c_str());
    unlink(b.c_str());
    return swapped;
}
