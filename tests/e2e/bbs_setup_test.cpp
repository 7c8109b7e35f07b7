// What a BBS hands the door, through the real binary: a dropfile named in
// either case, the terminal.ini beside it, a socket it has negotiated on
// already, the board's names in TAVI.INI, and a caller without ANSI.
#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>

#include "tests/support/door_screen.h"
#include "tests/support/pty_screen.h"
#include "tests/support/temp_dir.h"

namespace {

// DOOR32.SYS of a caller on standard input and output, emulation as given.
std::string door32(int commType, int handle, int emulation) {
    return std::to_string(commType) + "\r\n" + std::to_string(handle) +
           "\r\n38400\r\nTest BBS\r\n1\r\nJane Doe\r\nJD\r\n20\r\n60\r\n" +
           std::to_string(emulation) + "\r\n1\r\n";
}

struct Board : DoorDirs {
    Board() { writeWallLine(1, "Anna Lee", "Hello from node 2."); }
    std::string at(const std::string& name) const { return tmp.path() + "/" + name; }
};

TEST(BbsSetup, TheDropfileIsFoundInTheOtherCase) {
    struct Case {
        const char* written;
        const char* given;
    } cases[] = {
        {"DOOR32.SYS", "door32.sys"},
        {"door32.sys", "DOOR32.SYS"},
        {"DOOR32.SYS", "Door32.Sys"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.written) + " given as " + c.given);
        Board b;
        writeFileBytes(b.at(c.written), door32(0, 0, 1));
        PtyScreen screen;
        ASSERT_TRUE(screen.start({"-D", b.at(c.given), "--utf8", "--system-dir", b.system, b.data}));
        ASSERT_TRUE(waitForBar(screen, 1)) << screen.screenText();
        screen.send("\r");
        ASSERT_TRUE(screen.waitExit(2000));
        EXPECT_EQ(WEXITSTATUS(screen.exitStatus()), 0);
    }
}

TEST(BbsSetup, AMissingDropfileEndsWithAMessage) {
    Board b;
    PtyScreen screen;
    ASSERT_TRUE(screen.start({"-D", b.at("door32.sys"), "--system-dir", b.system, b.data}));
    ASSERT_TRUE(screen.waitExit(2000));
    EXPECT_EQ(WEXITSTATUS(screen.exitStatus()), 1);
    EXPECT_NE(screen.screenText().find("cannot read dropfile"), std::string::npos) << screen.screenText();
}

TEST(BbsSetup, TerminalIniBesideTheDropfileSetsTheCharacterSet) {
    const std::string utf8Corner = "\xe2\x95\x94", cp437Corner = "\xc9";
    struct Case {
        const char* what;
        const char* iniName;  // nullptr: no terminal.ini
        const char* ini;
        const char* option;   // nullptr: none
        bool utf8;
    } cases[] = {
        {"no terminal.ini", nullptr, "", nullptr, false},
        {"chars=UTF-8", "terminal.ini", "cols=80\nrows=25\nchars=UTF-8\n", nullptr, true},
        {"in upper case", "TERMINAL.INI", "CHARS=utf-8\r\n", nullptr, true},
        {"chars=CP437", "terminal.ini", "chars=CP437\n", nullptr, false},
        {"--cp437 wins", "terminal.ini", "chars=UTF-8\n", "--cp437", false},
        {"--utf8 wins", "terminal.ini", "chars=CP437\n", "--utf8", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Board b;
        writeFileBytes(b.at("DOOR32.SYS"), door32(0, 0, 1));
        if (c.iniName != nullptr) writeFileBytes(b.at(c.iniName), c.ini);
        std::vector<std::string> args = {"-D", b.at("DOOR32.SYS"), "--system-dir", b.system, b.data};
        if (c.option != nullptr) args.insert(args.begin(), c.option);
        PtyScreen screen;
        ASSERT_TRUE(screen.start(args));
        ASSERT_TRUE(screen.waitUntil([&] { return screen.rawOutput().find("View History") != std::string::npos; }));
        const std::string& out = screen.rawOutput();
        EXPECT_EQ(out.find(utf8Corner) != std::string::npos, c.utf8);
        EXPECT_EQ(out.find(cp437Corner) != std::string::npos, !c.utf8);
        screen.send("\r");
        ASSERT_TRUE(screen.waitExit(2000));
    }
}

// The BBS negotiated with the client before it handed the socket over: the
// door sends no offer of its own, still answers what the client asks and
// keeps telnet commands out of the input.
TEST(BbsSetup, ASocketFromTheDropfileGetsNoTelnetOffers) {
    constexpr int kHandle = 9;
    Board b;
    writeFileBytes(b.at("DOOR32.SYS"), door32(2, kHandle, 1));
    PtyScreen screen;
    ASSERT_TRUE(screen.startOnSocket({"-D", b.at("DOOR32.SYS"), "--utf8", "--system-dir", b.system, b.data},
                                     true, {}, kHandle));
    ASSERT_TRUE(waitForBar(screen, 1)) << screen.screenText();
    EXPECT_EQ(screen.rawOutput().find('\xff'), std::string::npos) << "the door opened a negotiation";
    screen.send("\xff\xfd\x01\x1b[C");  // DO ECHO, then Right
    ASSERT_TRUE(waitForBar(screen, 2)) << screen.screenText();
    EXPECT_NE(screen.rawOutput().find("\xff\xfb\x01"), std::string::npos) << "DO ECHO got no WILL ECHO";
    screen.send("\x1b[D\r");
    ASSERT_TRUE(screen.waitExit(2000));
}

// DOOR32.SYS carries no board names: the host takes them from TAVI.INI,
// where the command line does not give them.
TEST(BbsSetup, TheBoardsNamesComeFromTaviIniOrTheCommandLine) {
    struct Case {
        const char* what;
        bool iniInWex;           // TAVI.INI in the directory WEX names, not the system directory
        std::vector<std::string> options;
        const char* shown;
    } cases[] = {
        {"defaults", false, {}, "BBS by Sysop at ."},
        {"TAVI.INI", false, {"ini"}, "Night Owl BBS by Jane Sysop at Springfield."},
        {"TAVI.INI where WEX says", true, {"ini"}, "Night Owl BBS by Jane Sysop at Springfield."},
        {"the command line wins", false, {"ini", "--bbs-name", "Owl", "--sysop", "Joe"},
         "Owl by Joe at Springfield."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Board b;
        b.writeWallLine(1, "Anna Lee", "%SYSTEM by %SYSOP at %SYSTEMLOCATION.");
        writeFileBytes(b.at("DOOR32.SYS"), door32(0, 0, 1));
        std::vector<std::string> args;
        PtyScreen::Environment env;
        for (const std::string& o : c.options) {
            if (o != "ini") {
                args.push_back(o);
                continue;
            }
            std::string dir = c.iniInWex ? b.tmp.path() : b.system;
            writeFileBytes(dir + "/TAVI.INI",
                           "[names]\r\nBBS_NAME = Night Owl BBS\r\nSysop=Jane Sysop\r\nLOCATION=Springfield\r\n");
            if (c.iniInWex) env.push_back({"WEX", b.tmp.path()});
        }
        args.insert(args.end(), {"-D", b.at("DOOR32.SYS"), "--utf8", "--system-dir", b.system, b.data});
        PtyScreen screen;
        ASSERT_TRUE(screen.start(args, env));
        ASSERT_TRUE(waitForBar(screen, 1)) << screen.screenText();
        EXPECT_EQ(screen.rowText(4).substr(19), c.shown);
        screen.send("\r");
        ASSERT_TRUE(screen.waitExit(2000));
    }
}

// A caller whose dropfile says ASCII would not see the bar: the door asks
// its yes/no question instead, and no is Quit.
TEST(BbsSetup, ACallerWithoutAnsiIsAskedInsteadOfShownTheBar) {
    Board b;
    writeFileBytes(b.at("DOOR32.SYS"), door32(0, 0, 0));
    PtyScreen screen;
    ASSERT_TRUE(screen.start({"-D", b.at("DOOR32.SYS"), "--system-dir", b.system, b.data}));
    ASSERT_TRUE(screen.waitFor("Would you like to enter a OneLiner")) << screen.screenText();
    EXPECT_EQ(screen.screenText().find("View History"), std::string::npos);
    EXPECT_EQ(screen.rawOutput().find('\x1b'), std::string::npos);
    screen.send("n");
    ASSERT_TRUE(screen.waitExit(2000));
}

// A BBS entry that adds a host option at the end of the line gets it, and
// one with a mistyped option is refused with one line and status 2 before
// any caller's screen is touched.
TEST(BbsSetup, HostOptionsAfterTheDataDirectoryCount) {
    const std::string utf8Corner = "\xe2\x95\x94";
    Board b;
    writeFileBytes(b.at("DOOR32.SYS"), door32(0, 0, 1));
    PtyScreen screen;
    ASSERT_TRUE(screen.start({"-D", b.at("DOOR32.SYS"), "--system-dir", b.system, b.data, "--utf8"}));
    ASSERT_TRUE(waitForBar(screen, 1)) << screen.screenText();
    EXPECT_NE(screen.rawOutput().find(utf8Corner), std::string::npos) << "--utf8 after the data directory was ignored";
    screen.send("\r");
    ASSERT_TRUE(screen.waitExit(2000));

    PtyScreen refused;
    ASSERT_TRUE(refused.start({"-D", b.at("DOOR32.SYS"), "--system-dir", b.system, b.data, "--utf-8"}));
    ASSERT_TRUE(refused.waitExit(2000));
    EXPECT_EQ(WEXITSTATUS(refused.exitStatus()), 2);
    EXPECT_EQ(refused.rawOutput().find('\x1b'), std::string::npos) << "the door ran";
    EXPECT_NE(refused.screenText().find("tavi: unknown option '--utf-8'"), std::string::npos) << refused.screenText();
}

}  // namespace
