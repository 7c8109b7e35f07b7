#include "tests/interbbs/ftn_testnet.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/admin/admin_process.h"

// ---------------------------------------------------------------------------
// Programs
// ---------------------------------------------------------------------------

pid_t startProgram(const std::vector<std::string>& argv, const std::string& log) {
    // A program named alone is looked for where Debian puts it too: binkd
    // is in /usr/sbin, off an ordinary user's PATH.
    std::string program = argv.empty() ? "" : argv[0];
    if (program.find('/') == std::string::npos && !findProgram(program).empty()) program = findProgram(program);
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        int null = open("/dev/null", O_RDONLY);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        if (null >= 0) dup2(null, 0);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(program.c_str(), args.data());
        _exit(127);
    }
    if (pid > 0) setpgid(pid, pid);
    return pid;
}

int waitProgram(pid_t pid, int timeoutMs) {
    for (int waited = 0;; waited += 10) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (r < 0 || waited >= timeoutMs) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

int runLogged(const std::vector<std::string>& argv, const std::string& log) {
    pid_t pid = startProgram(argv, log);
    return pid < 0 ? -1 : waitProgram(pid, 20000);
}

void stopProgram(pid_t pid) {
    if (pid <= 0) return;
    kill(-pid, SIGTERM);
    if (waitProgram(pid, 3000) == -1) kill(-pid, SIGKILL);
}

std::string failuresIn(const std::string& log) {
    std::string bad, text = readFileBytes(log);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (text[at] == '!') bad += text.substr(at, end - at) + "\n";
        at = end + 1;
    }
    return bad;
}

// ---------------------------------------------------------------------------
// The network
// ---------------------------------------------------------------------------

namespace {

// A TCP port on 127.0.0.1 that nothing listens on just now.
int freePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t n = sizeof a;
    int port = -1;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0) {
        port = ntohs(a.sin_port);
    }
    close(s);
    return port;
}

bool accepts(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

const char* const kSystems[2] = {"a", "b"};

}  // namespace

FtnTestNet::~FtnTestNet() {
    for (pid_t& pid : listeners_) stopProgram(pid);
}

const char* FtnTestNet::address(const char* system) {
    return std::strcmp(system, "a") == 0 ? "21:1/100" : "21:1/101";
}

bool FtnTestNet::start() {
    failure_ = missingPrograms({"binkd", "crashmail", "crashwrite"});
    if (!failure_.empty()) return false;
    // A port taken between the look and binkd's bind makes binkd log
    // "bind(): Address already in use" and quit; then try others.
    for (int attempt = 0; attempt < 5 && listeners_[1] <= 0; ++attempt) {
        for (pid_t& pid : listeners_) stopProgram(pid), pid = -1;
        int ports[2] = {freePort(), freePort()};
        if (ports[0] <= 0 || ports[1] <= 0 || ports[0] == ports[1]) continue;
        std::string setup = std::string(TAVI_FTN_TESTNET) + " " + tmp_.path() + " " + std::to_string(ports[0]) +
                            " " + std::to_string(ports[1]);
        if (std::system(setup.c_str()) != 0) {
            failure_ = "ftn-testnet.sh failed";
            return false;
        }
        bool listening = true;
        for (int i = 0; i < 2 && listening; ++i) {
            std::string d = dir(kSystems[i]);
            pid_t pid = startProgram({"binkd", "-s", "-q", d + "/binkd.cfg"}, d + "/binkd.out");
            for (int waited = 0; waited < 5000 && !accepts(ports[i]); waited += 10) {
                if (waitpid(pid, nullptr, WNOHANG) == pid) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            listening = accepts(ports[i]);
            listeners_[i] = pid;
        }
        if (!listening) {
            for (pid_t& pid : listeners_) stopProgram(pid), pid = -1;
        }
    }
    if (listeners_[1] <= 0) {
        failure_ = "the mailers do not listen: " + readFileBytes(dir("a") + "/binkd.log") +
                   readFileBytes(dir("b") + "/binkd.log");
        return false;
    }
    return true;
}

void FtnTestNet::crashmail(const char* system, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"crashmail", "SETTINGS", dir(system) + "/crashmail.prefs"};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_EQ(runLogged(argv, dir(system) + "/crashmail.out"), 0);
    EXPECT_EQ(failuresIn(dir(system) + "/crashmail.log"), "") << system;
}

namespace {

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

void FtnTestNet::poll(const char* from) {
    const char* to = std::strcmp(from, "a") == 0 ? "b" : "a";
    std::string peer = std::string(address(to)) + "@fsxnet";
    std::string log = dir(from) + "/binkd.log";
    const std::string done = "done (to " + peer + ", OK";
    size_t before = occurrences(readFileBytes(log), done);
    EXPECT_EQ(runLogged({"binkd", "-p", "-q", "-P", peer, dir(from) + "/binkd.cfg"}, dir(from) + "/binkd.out"), 0);
    EXPECT_EQ(occurrences(readFileBytes(log), done), before + 1) << readFileBytes(log);
}
