/*
 * Starts programs as child processes with pipes on their standard output and error, gathers both
 * streams in a poll loop under a deadline, and reaps the child for its exit status. The run
 * functions are a start followed by finishProgram; a test that must act while the program is alive
 * starts it, watches it with waitForError and then calls finishProgram on the same StartedProgram,
 * which carries the pid, the pipe ends and the text read so far. Around that are helpers that find
 * programs, build a wall and snapshot a directory. Two further types fork processes that hold
 * locks and report over a pipe once they have them, so a test goes on only when the lock is in
 * place.
 */
#include "tests/admin/admin_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <grp.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "hosts/native/user_names.h"
#include "platform/dos_file.h"
#include "tests/support/door_screen.h"
#include "tests/support/scripted_host.h"
#include "tests/support/temp_dir.h"
#include "wall/data_files.h"
#include "wall/wall_lock.h"
#include "wall/wall_place.h"
#include "wall/wall_store.h"

namespace {

// A monotonic clock, so that setting the system time can't shorten or stretch a deadline.
long long nowMs() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Counted anew for each readOutput call: a waitForError and the finishProgram after it may take
// this long each.
constexpr long long kKillAfterMs = 60000;

// On failure the pid stays -1, which waitForError and finishProgram test first. The program must
// be given as a path, since execve does not search PATH; a relative one is resolved after the
// change to how.cwd.
StartedProgram startProgram(const std::string& program, const std::vector<std::string>& args,
                            const ProgramSetting& how = ProgramSetting{}) {
    StartedProgram started = {-1, -1, -1, {-1, "", ""}};
    int out[2], err[2];
    // Close-on-exec drops the original pipe ends at the exec, while the copies dup2 makes on 1 and
    // 2 stay open. A write end left open in some other child would keep the reader from ever
    // seeing end of file.
    if (pipe2(out, O_CLOEXEC) != 0) return started;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return started;
    }
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argvp;
    // These point into argv's own strings, so argv must not change from here on.
    for (auto& a : argv) argvp.push_back(&a[0]);
    argvp.push_back(nullptr);
    std::string path = std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    char home[] = "HOME=/tmp";
    char term[] = "TERM=xterm";
    char* envp[] = {&path[0], home, term, nullptr};

    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (how.umask >= 0) umask(static_cast<mode_t>(how.umask));
        if (!how.cwd.empty() && chdir(how.cwd.c_str()) != 0) _exit(126);
        // Groups go before the user: once the uid is no longer root's, setgroups and setresgid
        // would be refused. Status 126 marks a failed setup, 127 a failed exec.
        if (how.gid >= 0 && (setgroups(0, nullptr) != 0 || setresgid(static_cast<gid_t>(how.gid),
                                                                      static_cast<gid_t>(how.gid),
                                                                      static_cast<gid_t>(how.gid)) != 0)) {
            _exit(126);
        }
        if (how.uid >= 0 && setresuid(static_cast<uid_t>(how.uid), static_cast<uid_t>(how.uid),
                                      static_cast<uid_t>(how.uid)) != 0) {
            _exit(126);
        }
        if (how.run != nullptr) {
            // As the exec would leave it: the environment of envp alone.
            clearenv();
            // putenv keeps the pointer instead of copying; the strings live in this frame, which
            // lasts until _exit.
            for (char** e = envp; *e != nullptr; ++e) putenv(*e);
            int status = how.run(static_cast<int>(argv.size()), argvp.data());
            // _exit does not flush stdio, so what the run printed would be lost without this. A
            // plain exit would also run the tests' own exit handlers in the child.
            std::fflush(nullptr);
            _exit(status);
        }
        execve(argvp[0], argvp.data(), envp);
        _exit(127);
    }
    // The parent must give up its write ends, or its reads would never report end of file.
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
        close(out[0]);
        close(err[0]);
        return started;
    }
    started.pid = pid;
    started.out = out[0];
    started.err = err[0];
    return started;
}

// Reads the program's output until until() holds or both pipes close;
// false when the time ran out (the program is then killed).
template <typename Until>
bool readOutput(StartedProgram* p, long long deadline, Until until) {
    // The three arrays run in parallel: index 0 is standard output, 1 standard error. Both are
    // read even when the caller wants just one, because a program blocks once a pipe nobody reads
    // is full.
    struct pollfd fds[2] = {{p->out, POLLIN, 0}, {p->err, POLLIN, 0}};
    std::string* into[2] = {&p->result.out, &p->result.err};
    int* ends[2] = {&p->out, &p->err};
    while ((fds[0].fd >= 0 || fds[1].fd >= 0) && !until()) {
        // Worked out afresh each round, so steady output can't extend the time: with 45000 of
        // 60000 ms gone, poll waits 15000 at most.
        long long left = deadline - nowMs();
        if (left <= 0) {
            kill(p->pid, SIGKILL);
            return false;
        }
        if (poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // Any event counts, not just POLLIN: a closed write end may show as POLLHUP alone, and
            // the read then returns 0 and ends this stream.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[8192];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll passes over a negative descriptor, so the other stream can go on alone. The
                // -1 stored through ends keeps finishProgram from closing the number again.
                fds[i].fd = -1;
                *ends[i] = -1;
            }
        }
    }
    return true;
}

}  // namespace

StartedProgram startAdmin(const std::vector<std::string>& args) { return startProgram(TAVI_ADMIN_BINARY, args); }

// Text that an earlier call already read counts too, as the condition is tested before the first
// poll. After a timeout the program is killed but not reaped; finishProgram still has to be called
// for that.
bool waitForError(StartedProgram* program, const std::string& text) {
    if (program->pid < 0) return false;
    auto found = [&] { return program->result.err.find(text) != std::string::npos; };
    readOutput(program, nowMs() + kKillAfterMs, found);
    return found();
}

ProgramResult finishProgram(StartedProgram* program) {
    if (program->pid < 0) return program->result;
    // The condition never holds, so reading goes on until both pipes close or the time runs out.
    bool inTime = readOutput(program, nowMs() + kKillAfterMs, [] { return false; });
    for (int* fd : {&program->out, &program->err}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    int status = 0;
    while (waitpid(program->pid, &status, 0) < 0 && errno == EINTR) {
    }
    program->pid = -1;
    // The status stays -1 for a program ended by a signal or by the deadline. With the pid now -1,
    // a second call just returns the same result.
    if (inTime && WIFEXITED(status)) program->result.status = WEXITSTATUS(status);
    return program->result;
}

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args) {
    StartedProgram started = startProgram(program, args);
    return finishProgram(&started);
}

ProgramResult runAdmin(const std::vector<std::string>& args) {
    return runProgram(TAVI_ADMIN_BINARY, args);
}

ProgramResult runProgramAs(const ProgramSetting& how, const std::string& program,
                           const std::vector<std::string>& args) {
    StartedProgram started = startProgram(program, args, how);
    return finishProgram(&started);
}

ProgramResult runAdminAs(const ProgramSetting& how, const std::vector<std::string>& args) {
    return runProgramAs(how, TAVI_ADMIN_BINARY, args);
}

// Asks test -x under that user and group, with no supplementary groups. A failure to switch to
// them gives 126, which also reads as false.
bool runnableAs(long uid, long gid, const std::string& program) {
    return runProgramAs({"", uid, gid}, "/usr/bin/test", {"-x", program}).status == 0;
}

namespace {

// The first of the colon-separated dirs that holds an executable name.
std::string findIn(const std::string& dirs, const std::string& name) {
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        struct stat st;
        // An empty piece is skipped: "/a::/b" is searched as "/a" and "/b". The regular-file test
        // matters because a directory can pass X_OK as well.
        if (end > start && stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
}

// Where Debian puts the programs of system daemons (binkd), which an
// ordinary user's PATH leaves out.
const char kSystemProgramDirs[] = "/usr/local/sbin:/usr/sbin:/sbin";

}  // namespace

std::string findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    return findIn(path != nullptr ? path : "/usr/bin:/bin", name);
}

std::string findProgram(const std::string& name) {
    std::string found = findOnPath(name);
    return found.empty() ? findIn(kSystemProgramDirs, name) : found;
}

std::string missingPrograms(const std::vector<std::string>& names) {
    std::string missing;
    for (const std::string& name : names) {
        if (findProgram(name).empty()) missing += (missing.empty() ? "" : ", ") + name;
    }
    if (missing.empty()) return "";
    return missing + " not found on PATH, nor in /usr/local/sbin, /usr/sbin or /sbin "
                     "(scripts/install-deps.sh --test installs what the tests run)";
}

// A final newline adds no empty line, but empty lines within are kept: "a\n\nb\n" gives "a", ""
// and "b". Empty text gives no lines.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

void writeSoundWall(const DoorDirs& dirs) {
    dirs.writeWallLine(1, "Anna", "Hello");
    dirs.writeWallLine(2, "Bob", "Hi there");
    dirs.writeWallLine(3, "Carl", "Good night");
    dirs.writeDataFile("TAVI_HST.LOG", historyEntry("Dora", std::string(60, 'd')) +
                                           historyEntry("Ed", "short one"));
    dirs.writeDataFile("TAVI.LCK", "");
    for (const char* name : {"TAVI_1LN.1", "TAVI_1LN.2", "TAVI_1LN.3", "TAVI_HST.LOG", "TAVI.LCK"}) {
        // chmod sets the mode whatever umask the tests run under, which a mode given at creation
        // would not.
        chmod((dirs.data + "/" + name).c_str(), 0660);
    }
}

std::vector<std::string> commandArgs(const DoorDirs& dirs, int wallSize, const std::vector<std::string>& command) {
    std::vector<std::string> args = {"--system-dir", dirs.system, "--wall-size", std::to_string(wallSize), dirs.data};
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

// The names are looked up in /etc/passwd and /etc/group as the programs
// look them up, so that the tests expect what the programs print whether or
// not the user running them has a name there.

std::string loginName() {
    UserNames names;
    // An entry with an empty login counts as no name here, whereas userName returns it as it is.
    if (findUserNames(getuid(), &names) && !names.login.empty()) return names.login;
    return "uid " + std::to_string(static_cast<unsigned long>(getuid()));
}

std::string userName() {
    UserNames names;
    if (findUserNames(getuid(), &names)) return names.login;
    return std::to_string(static_cast<unsigned long>(getuid()));
}

std::string groupName() {
    std::string name;
    if (findGroupName(getegid(), &name)) return name;
    return std::to_string(static_cast<unsigned long>(getegid()));
}

// A regular file of mode 0660 holding "abc" gives "33200 3 1 abc": mode with type in decimal,
// size, link count, bytes. Subdirectories are not entered, times are not recorded, and a directory
// that can't be opened gives an empty map.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> entries;
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr) return entries;
    while (struct dirent* e = readdir(listing)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = dir + "/" + name;
        struct stat st;
        // lstat describes a symbolic link itself, so a link swapped for a file with the same
        // content still shows.
        lstat(path.c_str(), &st);
        std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                           std::to_string(st.st_nlink) + " ";
        if (S_ISLNK(st.st_mode)) {
            char target[256] = "";
            // readlink adds no terminator, so its return value sets the length; a target beyond
            // 255 bytes is cut.
            ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
            what += std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
        } else if (S_ISREG(st.st_mode)) {
            what += readFileBytes(path);
        }
        entries[name] = what;
    }
    closedir(listing);
    return entries;
}

// The child takes the lock and answers "y" or "n"; the constructor returns only after that answer,
// or after end of file if the child died first.
WallLockHolder::WallLockHolder(const std::string& lockFile, const char* name, short type) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid = fork();
    if (pid == 0) {
        close(ready[0]);
        prctl(PR_SET_NAME, name);
        // fcntl wants a descriptor open for reading for a read lock and open for writing for a
        // write lock.
        int fd = open(lockFile.c_str(), type == F_RDLCK ? O_RDONLY : O_RDWR);
        struct flock lock = {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        lock.l_len = 1;
        // Does not wait: a conflicting lock gives "n" at once. The zeroed struct starts the range
        // at byte 0, and open file description locks require its l_pid to be 0.
        bool held = fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) == 0;
        if (write(ready[1], held ? "y" : "n", 1) != 1) _exit(1);
        for (;;) pause();
    }
    close(ready[1]);
    char answer = 'n';
    if (read(ready[0], &answer, 1) != 1 || answer != 'y') {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
    close(ready[0]);
}

// Once waitpid returns, the process's descriptors are closed and the lock is gone. The pid test
// makes a second call harmless, so the destructor may follow an explicit release.
void WallLockHolder::release() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

bool CallerChoosingAName::start(const DoorDirs& dirs, const std::string& line) {
    writeSoundWall(dirs);
    chmod(dirs.data.c_str(), 0750);
    int ready[2], alias[2];
    if (pipe(ready) != 0 || pipe(alias) != 0) return false;
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // Ends the process by SIGALRM if the test never gets as far as the alias.
        alarm(20);
        close(ready[0]);
        // Without this the child would hold a write end of its own, and its read for the alias
        // would not end when the parent closes the pipe.
        close(alias[1]);
        prctl(PR_SET_NAME, "older tavi");
        bool filled = false;
        {  // its temporary directory goes before _exit
            ScriptedHost older;
            older.load({dirs.data, "15"});
            older.call([&] {
                // Room for the line, under the lock: the sound wall is short
                // of its 15 lines, so nothing leaves; each line moves down.
                WallLockResult why;
                int lock = lockWallWaiting(nullptr, &why);
                char from[kDoorPathSize], to[kDoorPathSize];
                for (int n = 14; n >= 1; --n) {
                    if (wallLinePath(n, from, sizeof from) && wallLinePath(n + 1, to, sizeof to)) dosRename(from, to);
                }
                // The caller's place: an empty line 1, its record's bytes held.
                int place = wallLinePath(1, to, sizeof to) ? dosCreateNew(to) : -1;
                bool held = place >= 0 && dosLockRegion(place, 0, kWallRecordSize);
                // The wall lock is let go while the region lock stays, so others can work on the
                // wall while the caller is still typing.
                unlockWall(lock);
                if (write(ready[1], held ? "y" : "n", 1) != 1 || !held) return;
                // The alias, then the record written through the handle into
                // whatever line the place has become.
                char name[64] = "";
                ssize_t n = read(alias[0], name, sizeof name - 1);
                if (n <= 0) return;
                name[n] = '\0';
                lock = lockWallWaiting(nullptr, &why);
                char record[kWallRecordSize];
                formatWallRecord(name, line.c_str(), record);
                filled = dosWrite(place, record, kWallRecordSize) == kWallRecordSize;
                dosClose(place);
                unlockWall(lock);
            });
        }
        _exit(filled ? 0 : 1);
    }
    close(ready[1]);
    close(alias[0]);
    // Kept before the answer is known, so the destructor cleans up the pipe and process even when
    // this returns false.
    toAlias = alias[1];
    char answer = 'n';
    bool held = read(ready[0], &answer, 1) == 1 && answer == 'y';
    close(ready[0]);
    return held;
}

// The alias goes in one write because the door takes it with a single read of up to 63 bytes. Exit
// status 0 means the full record was written. If the write falls short, the process is left to the
// destructor.
bool CallerChoosingAName::finish(const std::string& alias) {
    if (pid <= 0 || write(toAlias, alias.data(), alias.size()) != static_cast<ssize_t>(alias.size())) return false;
    close(toAlias);
    toAlias = -1;
    int status = 0;
    bool ended = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    pid = -1;
    return ended;
}

CallerChoosingAName::~CallerChoosingAName() {
    if (toAlias >= 0) close(toAlias);
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}
