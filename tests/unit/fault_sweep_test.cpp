// Every system call of an add-a-line run made to fail in turn: whatever
// fails, no line already stored is lost or damaged, and the door ends.
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <sys/stat.h>

#include "platform/dos_syscalls.h"
#include "tests/support/scripted_host.h"

namespace {

constexpr int kWallSize = 5;

std::string textOf(int n) { return "stored line " + std::to_string(n); }

// A full wall plus a history with one entry, asking yes or no.
void setUp(ScriptedHost& host) {
    host.writeSystemFile("TAVI.INI", "USE_CURSKEYS=N\n");
    for (int n = 1; n <= kWallSize; ++n) host.writeWallLine(n, "W" + std::to_string(n), textOf(n));
    host.writeDataFile("TAVI_HST.LOG", "old              : " + std::string("earlier line") + std::string(48, ' ') + "\r");
    host.yesNo(true);
    host.line("the new line");
}

// What the wall and the history hold after a run.
struct Stored {
    std::multiset<std::string> wallTexts;  // the text column of every wall file
    std::string history;
    std::string problem;  // a damaged wall file, when there is one
};

Stored lookAt(const ScriptedHost& host) {
    Stored s;
    for (int n = 1; n <= kWallSize + 1; ++n) {
        std::string file = "TAVI_1LN." + std::to_string(n);
        struct stat st;
        if (stat(host.dataPath(file).c_str(), &st) != 0) continue;
        std::string bytes = host.readDataFile(file);
        if (bytes.empty() && n == 1) continue;  // created, then its record failed
        if (bytes.size() != 102) {
            s.problem = file + " holds " + std::to_string(bytes.size()) + " bytes";
            continue;
        }
        std::string text = bytes.substr(39, 60);
        s.wallTexts.insert(text.substr(0, text.find_last_not_of(' ') + 1));
    }
    s.history = host.readDataFile("TAVI_HST.LOG");
    return s;
}

// The commits of a run, counted as they pass to the disk.
int commits = 0;
int countCommit(int fd) {
    ++commits;
    return reinterpret_cast<int (*)(int)>(dosOriginalSyscall("fsync"))(fd);
}

TEST(FaultSweep, EveryFailingCallLeavesStoredLinesIntact) {
    long calls = 0;
    {
        ScriptedHost host;
        setUp(host);
        dosResetSyscalls();
        ASSERT_TRUE(dosSetSyscall("fsync", reinterpret_cast<DosSyscallPtr>(countCommit)));
        host.run({"DATA", std::to_string(kWallSize), "M"});
        calls = dosSyscallCount();
        Stored s = lookAt(host);
        ASSERT_EQ(s.wallTexts.count("the new line"), 1u) << "the run without failures stores the line";
    }
    ASSERT_GT(calls, 10);
    // Among the calls the sweep fails: every commit of the add.
    EXPECT_GE(commits, 6);

    for (int err : {EIO, ENOSPC, EACCES}) {
        for (long n = 1; n <= calls + 2; ++n) {
            ScriptedHost host;
            setUp(host);
            dosResetSyscalls();
            dosFailNthCall(n, err);
            host.run({"DATA", std::to_string(kWallSize), "M"});
            dosResetSyscalls();
            const std::string where = "call " + std::to_string(n) + " failing with errno " + std::to_string(err);

            Stored s = lookAt(host);
            EXPECT_EQ(s.problem, "") << where;
            EXPECT_EQ(s.history.rfind("old              : earlier line", 0), 0u) << where << ": history start kept";
            EXPECT_LE(s.wallTexts.count("the new line"), 1u) << where;
            for (int line = 1; line <= kWallSize; ++line) {
                bool onWall = s.wallTexts.count(textOf(line)) > 0;
                bool inHistory = s.history.find(textOf(line)) != std::string::npos;
                EXPECT_TRUE(onWall || inHistory) << where << ": " << textOf(line) << " lost";
            }
        }
    }
}

}  // namespace
