// The loopback FTN network of tests/interbbs/ftn-testnet.sh, run from the
// tests: two systems in a temporary directory, a at 21:1/100 and b at
// 21:1/101, each with its binkd listening on its own 127.0.0.1 port, its
// crashmail, its JAM area FSX_DAT and its tavi (system directory tavi/,
// data directory tavi/data).
//
//   FtnTestNet net;
//   ASSERT_TRUE(net.start()) << net.failure();
//   net.crashmail("a", {"TOSSDIR", net.dir("a") + "/toss", "NOSECURITY"});
//   net.poll("a");                        // a calls b
//   net.crashmail("b", {"TOSS"});
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "tests/support/temp_dir.h"

// Starts argv in a process group of its own, its output appended to log;
// a program named without a directory is found as findProgram finds it.
pid_t startProgram(const std::vector<std::string>& argv, const std::string& log);

// Waits up to timeoutMs for pid; its exit status, or -1 when it had to be
// killed (with its process group).
int waitProgram(pid_t pid, int timeoutMs);

// Runs argv to its end (at most 20 s), its output appended to log; its exit
// status.
int runLogged(const std::vector<std::string>& argv, const std::string& log);

// Ends a program this test started, and whatever it forked.
void stopProgram(pid_t pid);

// The lines of crashmail's log that report a failure: they start with "!".
std::string failuresIn(const std::string& log);

class FtnTestNet {
public:
    FtnTestNet() = default;
    ~FtnTestNet();  // stops the listeners
    FtnTestNet(const FtnTestNet&) = delete;
    FtnTestNet& operator=(const FtnTestNet&) = delete;

    // Sets the systems up and starts both mailers listening; false (see
    // failure()) when a program is missing or a mailer does not listen.
    bool start();
    const std::string& failure() const { return failure_; }

    // The directory of system "a" or "b".
    std::string dir(const char* system) const { return tmp_.path() + "/" + system; }
    // Its FTN address.
    static const char* address(const char* system);

    // crashmail with system's configuration; fails the test on a "!" line.
    void crashmail(const char* system, const std::vector<std::string>& args);

    // from's binkd calls the other system, hands over what is queued and
    // quits; fails the test unless the session went well.
    void poll(const char* from);

private:
    TempDir tmp_;
    pid_t listeners_[2] = {-1, -1};
    std::string failure_;
};
