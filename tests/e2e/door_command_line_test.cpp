// The door's command line as a sysop writes it into a BBS. A data directory
// that cannot hold a wall (missing, mistyped, a file, none given): the
// caller reads why in the door's words and leaves with Enter, the sysop
// reads it on standard error and in the BBS log, the exit status is man
// tavi's, and nothing is made; an empty directory is a new board. A number
// that is no wall size is ignored, and the log says so.
#include <gtest/gtest.h>

#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/support/door_screen.h"

namespace {

const char kDoor32[] = "0\r\n0\r\n38400\r\nTest BBS\r\n1\r\nJane Doe\r\nJD\r\n20\r\n60\r\n1\r\n1\r\n";

// The names in a directory, "." and ".." left out.
std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    for (struct dirent* e; d != nullptr && (e = readdir(d)) != nullptr;) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    if (d != nullptr) closedir(d);
    return names;
}

TEST(DataDir, OneThatCannotHoldAWallOpensNoSession) {
    struct Case {
        const char* what;
        const char* path;    // "" for no data directory at all; "<empty>" for an empty argument
        const char* caller;  // what the caller reads
        const char* reason;  // the sysop's line, after "tavi: " and "TAVI: "
        int status;
    } cases[] = {
        {"a mistyped path", "/tavi/dta", "Path For Tavi Files Not Found",
         "the data directory '@/tavi/dta' does not exist", 1},
        {"a path a BBS cut short", "/tavi/d", "Path For Tavi Files Not Found",
         "the data directory '@/tavi/d' does not exist", 1},
        {"a file", "/tavi/data.zip", "Path For Tavi Files Is Not A Directory",
         "the data directory '@/tavi/data.zip' is a file, not a directory", 1},
        {"no data directory", "", "Need Path For Tavi Files As An Argument",
         "no data directory on the command line", 2},
        {"an empty argument", "<empty>", "Need Path For Tavi Files As An Argument",
         "no data directory on the command line", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DoorDirs d;
        mkdir((d.tmp.path() + "/tavi").c_str(), 0755);
        writeFileBytes(d.tmp.path() + "/tavi/data.zip", "PK");
        std::string dropfile = d.tmp.path() + "/DOOR32.SYS";
        writeFileBytes(dropfile, kDoor32);
        std::string reason = c.reason;
        if (reason.find('@') != std::string::npos) reason.replace(reason.find('@'), 1, d.tmp.path());
        std::vector<std::string> args = {"-D", dropfile, "--utf8", "--system-dir", d.system};
        if (std::string(c.path) == "<empty>") {
            args.push_back("");
        } else if (c.path[0] != '\0') {
            args.push_back(d.tmp.path() + c.path);
        }

        PtyScreen screen;
        screen.captureErrors();
        ASSERT_TRUE(screen.start(args));
        ASSERT_TRUE(screen.waitFor(c.caller)) << screen.screenText();
        // The door waits for Enter, so the caller can read it.
        screen.pump(100);
        EXPECT_FALSE(screen.waitExit(0));
        screen.send("\r");
        ASSERT_TRUE(screen.waitExit(2000));
        EXPECT_EQ(WEXITSTATUS(screen.exitStatus()), c.status);
        EXPECT_EQ(screen.errorOutput(), "tavi: " + reason + "\n");
        std::string log = readFileBytes(d.system + "/TAVI.LOG");
        EXPECT_NE(log.find("TAVI: " + reason + "\n"), std::string::npos) << log;
        EXPECT_EQ(screen.screenText().find("TAVI v1.01"), std::string::npos) << "no wall screen";
        // Nothing is made: no wall, no node activity.
        EXPECT_EQ(namesIn(d.system), std::vector<std::string>{"TAVI.LOG"});
        EXPECT_TRUE(namesIn(d.data).empty());
        EXPECT_EQ(namesIn(d.tmp.path() + "/tavi").size(), 1u);
    }
}

// At the sysop's own terminal the line comes after the door's screen, with
// the terminal back as it was.
TEST(DataDir, TheSysopAtTheTerminalReadsWhyBelowTheDoor) {
    DoorDirs d;
    PtyScreen screen;
    ASSERT_TRUE(screen.start({"--local", "--utf8", "--system-dir", d.system, d.data + "x"}));
    ASSERT_TRUE(screen.waitFor("Path For Tavi Files Not Found")) << screen.screenText();
    screen.send("\r");
    ASSERT_TRUE(screen.waitExit(2000));
    EXPECT_EQ(WEXITSTATUS(screen.exitStatus()), 1);
    EXPECT_TRUE(screen.waitFor("tavi: the data directory '" + d.data + "x' does not exist")) << screen.screenText();
    expectRestored(screen);
}

// An empty directory is a new board: the wall, empty, and its menu.
TEST(DataDir, AnEmptyDirectoryIsANewBoard) {
    DoorDirs d;
    PtyScreen screen;
    screen.captureErrors();
    ASSERT_TRUE(screen.start(d.localArgs()));
    ASSERT_TRUE(waitForBar(screen, 1)) << screen.screenText();
    screen.send("\r");
    ASSERT_TRUE(screen.waitExit(2000));
    EXPECT_EQ(WEXITSTATUS(screen.exitStatus()), 0);
    EXPECT_EQ(screen.errorOutput(), "");
    EXPECT_EQ(readFileBytes(d.system + "/TAVI.LOG").find("data directory"), std::string::npos);
}

TEST(WallSizeArgument, OneOutOfRangeIsIgnoredAndLoggedOnce) {
    DoorDirs d;
    for (int n = 1; n <= 16; ++n) d.writeWallLine(n, "W" + std::to_string(n), "line " + std::to_string(n));
    PtyScreen screen;
    std::vector<std::string> args = d.localArgs();
    args.insert(args.end(), {"3", "1000"});
    ASSERT_TRUE(screen.start(args));
    ASSERT_TRUE(waitForBar(screen, 1)) << screen.screenText();
    EXPECT_NE(screen.screenText().find("line 15"), std::string::npos) << "the wall keeps 15 lines";
    EXPECT_EQ(screen.screenText().find("line 16"), std::string::npos);
    screen.send("\r");
    ASSERT_TRUE(screen.waitExit(2000));
    EXPECT_EQ(WEXITSTATUS(screen.exitStatus()), 0);
    std::string log = readFileBytes(d.system + "/TAVI.LOG");
    const std::string line = "TAVI: the wall size '3' on the command line is ignored: a wall holds 5 to 999 lines\n";
    ASSERT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "once";
    EXPECT_EQ(log.find("'1000'"), std::string::npos) << log;
}

}  // namespace
