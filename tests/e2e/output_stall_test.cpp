// A caller who sends keys but never reads what the door sends cannot hold a
// node: once the connection takes no more output, the door ends within its
// inactivity limit as a hang-up does.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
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

TEST(OutputStall, CallerWhoNeverReadsIsEndedWithinTheIdleLimit) {
    TempDir tmp;
    const std::string data = tmp.path() + "/data";
    const std::string system = tmp.path() + "/system";
    mkdir(data.c_str(), 0755);
    mkdir(system.c_str(), 0755);
    const std::string dropfile = tmp.path() + "/DOOR32.SYS";
    writeFileBytes(dropfile, "2\r\n0\r\n115200\r\nTest BBS\r\n1\r\nJane Doe\r\nJD\r\n20\r\n60\r\n1\r\n2\r\n");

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
        std::vector<std::string> args = {TAVI_BINARY, "--socket", "3", "--no-telnet", "--idle", "3",
                                         "-D", dropfile, "--system-dir", system, data};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(sv[1]);
    fcntl(sv[0], F_SETFL, O_NONBLOCK);
    // Keys typed before the door starts are dropped: the keys go once it has
    // written its node's activity file, which it does as it starts.
    for (long long waited = nowMs(); !fileExists(system + "/USERDOES.2") && nowMs() - waited < 10000;) {
        usleep(1000);
    }
    ASSERT_TRUE(fileExists(system + "/USERDOES.2")) << "the door did not start";
    // Keys that each redraw the menu line, far more output than the
    // connection holds; none of it is read.
    long long start = nowMs();
    int status = 0;
    bool ended = false;
    for (int sent = 0; !ended && nowMs() - start < 25000; ++sent) {
        if (sent < 4000) {
            ssize_t ignored = send(sv[0], "\x1b[C", 3, MSG_NOSIGNAL);
            (void)ignored;
        } else {
            usleep(20 * 1000);
        }
        ended = waitpid(child, &status, WNOHANG) == child;
    }
    long long took = nowMs() - start;
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    close(sv[0]);
    ASSERT_TRUE(ended) << "the door was still blocked after " << took << " ms";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_LT(took, 3000 + 10000) << "ended by the inactivity limit of 3 s";
    std::string log = readFileBytes(system + "/TAVI.LOG");
    EXPECT_TRUE(endedByALimit(log)) << log;
}

TEST(OutputStall, PipeThatIsNeverReadEndsTheSessionAndStaysBlocking) {
    TempDir tmp;
    const std::string data = tmp.path() + "/data";
    const std::string system = tmp.path() + "/system";
    mkdir(data.c_str(), 0755);
    mkdir(system.c_str(), 0755);
    const std::string dropfile = tmp.path() + "/DOOR32.SYS";
    writeFileBytes(dropfile, "0\r\n0\r\n115200\r\nTest BBS\r\n1\r\nJane Doe\r\nJD\r\n20\r\n60\r\n1\r\n2\r\n");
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
        std::vector<std::string> args = {TAVI_BINARY, "--idle", "3", "-D", dropfile, "--system-dir", system, data};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The BBS keeps its own copy of the door's output, as one that started
    // the door through a shell does: the door must leave it blocking.
    close(keys[0]);
    close(screen[0]);
    for (long long waited = nowMs(); !fileExists(system + "/USERDOES.2") && nowMs() - waited < 10000;) {
        usleep(1000);
    }
    ASSERT_TRUE(fileExists(system + "/USERDOES.2")) << "the door did not start";
    long long start = nowMs();
    int status = 0;
    bool ended = false;
    bool everNonBlocking = false;
    fcntl(keys[1], F_SETFL, O_NONBLOCK);
    for (int sent = 0; !ended && nowMs() - start < 25000; ++sent) {
        if (sent < 20000) {
            ssize_t ignored = write(keys[1], "\x1b[C", 3);
            (void)ignored;
            if (sent % 100 == 0) usleep(1000);
        } else {
            usleep(20 * 1000);
        }
        everNonBlocking = everNonBlocking || (fcntl(screen[1], F_GETFL) & O_NONBLOCK) != 0;
        ended = waitpid(child, &status, WNOHANG) == child;
    }
    long long took = nowMs() - start;
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    close(keys[1]);
    close(screen[1]);
    ASSERT_TRUE(ended) << "the door was still blocked after " << took << " ms";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_LT(took, 3000 + 10000) << "ended by the inactivity limit of 3 s";
    EXPECT_FALSE(everNonBlocking) << "the door set O_NONBLOCK on the output it shares with the BBS";
    std::string log = readFileBytes(system + "/TAVI.LOG");
    EXPECT_TRUE(endedByALimit(log)) << log;
}

TEST(OutputStall, TerminalThatIsNeverReadEndsTheSessionToo) {
    TempDir tmp;
    const std::string data = tmp.path() + "/data";
    const std::string system = tmp.path() + "/system";
    mkdir(data.c_str(), 0755);
    mkdir(system.c_str(), 0755);
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::vector<std::string> args = {TAVI_BINARY, "--local", "--idle", "3", "--system-dir", system, data};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    fcntl(master, F_SETFL, O_NONBLOCK);
    long long start = nowMs();
    int status = 0;
    bool ended = false;
    for (int sent = 0; !ended && nowMs() - start < 25000; ++sent) {
        if (sent < 20000) {
            ssize_t ignored = write(master, "\x1b[C", 3);
            (void)ignored;
            if (sent % 100 == 0) usleep(1000);
        } else {
            usleep(20 * 1000);
        }
        ended = waitpid(child, &status, WNOHANG) == child;
    }
    long long took = nowMs() - start;
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    close(master);
    ASSERT_TRUE(ended) << "the door was still blocked after " << took << " ms";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string log = readFileBytes(system + "/TAVI.LOG");
    EXPECT_TRUE(endedByALimit(log)) << log;
}

}  // namespace
