// A caller who sends keys but never reads what the door sends cannot hold a
// node: once the connection takes no more output, the door ends within its
// inactivity limit as a hang-up does.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <string>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/door_nodes.h"
#include "tests/support/temp_dir.h"

namespace {

// Whether the BBS log says the session ended on the output stall or on the
// inactivity limit: the last key the door read and the first write the
// caller did not take come moments apart, so either may end it first.
bool endedByALimit(const std::string& log) {
    return log.find("the caller took no output for too long") != std::string::npos ||
           log.find("inactivity limit reached") != std::string::npos;
}

// Runs tavi with args in this (forked) process.
[[noreturn]] void execTavi(std::vector<std::string> args) {
    args.insert(args.begin(), TAVI_BINARY);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// Waits for the door to write its node's activity file, which it does as it
// starts: keys typed before that are dropped. False when it did not start.
bool waitForStart(const std::string& activityFile) {
    for (long long waited = nowMs(); !fileExists(activityFile) && nowMs() - waited < 10000;) {
        usleep(1000);
    }
    return fileExists(activityFile);
}

// A data and a system directory, and a DOOR32.SYS for node 2 with the comm
// type given (0: standard input and output; 2: a socket).
struct DoorDirs {
    TempDir tmp;
    std::string data = tmp.path() + "/data";
    std::string system = tmp.path() + "/system";
    std::string dropfile = tmp.path() + "/DOOR32.SYS";
    explicit DoorDirs(char commType) {
        mkdir(data.c_str(), 0755);
        mkdir(system.c_str(), 0755);
        writeFileBytes(dropfile, std::string(1, commType) +
                                     "\r\n0\r\n115200\r\nTest BBS\r\n1\r\nJane Doe\r\nJD\r\n20\r\n60\r\n1\r\n2\r\n");
    }
};

struct Ending {
    bool ended;      // the door ended by itself
    int status;      // its wait status
    long long took;  // from the first key, in ms
};

// Types cursor keys with type(), keys of them as fast as they go and then
// none, until the door ends, at most 25 s (then it is killed); watch() is
// called on every turn. Each key redraws the menu line: far more output than
// the connection holds, and none of it is read.
Ending typeUntilEnded(pid_t child, int keys, const std::function<void()>& type,
                      const std::function<void()>& watch = [] {}) {
    long long start = nowMs();
    Ending e = {false, 0, 0};
    for (int sent = 0; !e.ended && nowMs() - start < 25000; ++sent) {
        if (sent < keys) {
            type();
            if (sent % 100 == 0) usleep(1000);
        } else {
            usleep(20 * 1000);
        }
        watch();
        e.ended = waitpid(child, &e.status, WNOHANG) == child;
    }
    e.took = nowMs() - start;
    if (!e.ended) {
        kill(child, SIGKILL);
        waitpid(child, &e.status, 0);
    }
    return e;
}

// What every stalled session must end with: by itself, with status 0, within
// the limit, and saying why in the BBS log.
void expectEndedByALimit(const Ending& e, const std::string& system) {
    ASSERT_TRUE(e.ended) << "the door was still blocked after " << e.took << " ms";
    EXPECT_TRUE(WIFEXITED(e.status) && WEXITSTATUS(e.status) == 0) << e.status;
    EXPECT_LT(e.took, 3000 + 10000) << "ended by the inactivity limit of 3 s";
    std::string log = readFileBytes(system + "/TAVI.LOG");
    EXPECT_TRUE(endedByALimit(log)) << log;
}

TEST(OutputStall, CallerWhoNeverReadsIsEndedWithinTheIdleLimit) {
    DoorDirs dirs('2');
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    int small = 4096;
    setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(sv[0], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        dup2(sv[1], 3);
        execTavi({"--socket", "3", "--no-telnet", "--idle", "3", "-D", dirs.dropfile, "--system-dir", dirs.system,
                  dirs.data});
    }
    close(sv[1]);
    fcntl(sv[0], F_SETFL, O_NONBLOCK);
    ASSERT_TRUE(waitForStart(dirs.system + "/USERDOES.2")) << "the door did not start";
    Ending e = typeUntilEnded(child, 4000, [&] {
        ssize_t ignored = send(sv[0], "\x1b[C", 3, MSG_NOSIGNAL);
        (void)ignored;
    });
    close(sv[0]);
    expectEndedByALimit(e, dirs.system);
}

TEST(OutputStall, PipeThatIsNeverReadEndsTheSessionAndStaysBlocking) {
    DoorDirs dirs('0');
    int keys[2], screen[2];
    ASSERT_EQ(pipe(keys), 0);
    ASSERT_EQ(pipe(screen), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(keys[0], 0);
        dup2(screen[1], 1);
        dup2(null, 2);
        execTavi({"--idle", "3", "-D", dirs.dropfile, "--system-dir", dirs.system, dirs.data});
    }
    // The BBS keeps its own copy of the door's output, as one that started
    // the door through a shell does: the door must leave it blocking.
    close(keys[0]);
    close(screen[0]);
    ASSERT_TRUE(waitForStart(dirs.system + "/USERDOES.2")) << "the door did not start";
    fcntl(keys[1], F_SETFL, O_NONBLOCK);
    bool everNonBlocking = false;
    Ending e = typeUntilEnded(
        child, 20000,
        [&] {
            ssize_t ignored = write(keys[1], "\x1b[C", 3);
            (void)ignored;
        },
        [&] { everNonBlocking = everNonBlocking || (fcntl(screen[1], F_GETFL) & O_NONBLOCK) != 0; });
    close(keys[1]);
    close(screen[1]);
    expectEndedByALimit(e, dirs.system);
    EXPECT_FALSE(everNonBlocking) << "the door set O_NONBLOCK on the output it shares with the BBS";
}

TEST(OutputStall, TerminalThatIsNeverReadEndsTheSessionToo) {
    DoorDirs dirs('0');
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) execTavi({"--local", "--idle", "3", "--system-dir", dirs.system, dirs.data});
    fcntl(master, F_SETFL, O_NONBLOCK);
    Ending e = typeUntilEnded(child, 20000, [&] {
        ssize_t ignored = write(master, "\x1b[C", 3);
        (void)ignored;
    });
    close(master);
    expectEndedByALimit(e, dirs.system);
}

}  // namespace
