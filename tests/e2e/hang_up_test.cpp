// A session ends quickly, with the terminal put back, however the caller
// leaves: hanging up, a signal from the BBS, no keys for too long, time
// running out. The door waits for Enter after its missing-path message,
// which gives every case a wait to end in.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/stat.h>

#include "tests/support/door_screen.h"
#include "tests/support/pty_screen.h"
#include "tests/support/temp_dir.h"

namespace {

const char kNeedPath[] = "Need Path For Tavi Files As An Argument";

struct Dirs {
    TempDir tmp;
    std::string data = tmp.path() + "/data";
    std::string system = tmp.path() + "/system";
    Dirs() {
        mkdir(data.c_str(), 0755);
        mkdir(system.c_str(), 0755);
    }
    std::string log() const { return readFileBytes(system + "/TAVI.LOG"); }
};

void expectEndedWithin2s(PtyScreen& screen) {
    ASSERT_TRUE(screen.waitExit(2000)) << "still running 2 s after the end was asked for";
    EXPECT_LT(screen.msToExit(), 2000);
    EXPECT_TRUE(WIFEXITED(screen.exitStatus()));
}

TEST(HangUp, TerminalIsRawDuringTheSessionAndRestoredAfterEnter) {
    Dirs d;
    PtyScreen screen;
    ASSERT_TRUE(screen.start({"--local", "--utf8", "--system-dir", d.system}));
    ASSERT_TRUE(screen.waitFor(kNeedPath));
    struct termios during;
    ASSERT_TRUE(screen.terminalSettings(&during));
    EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG), 0u);
    screen.send("\r\n");  // CR LF is one Enter
    ASSERT_TRUE(screen.waitExit(2000));
    EXPECT_EQ(WEXITSTATUS(screen.exitStatus()), 0);
    expectRestored(screen);
}

TEST(HangUp, ClosingThePseudoTerminalEndsTheWait) {
    Dirs d;
    PtyScreen screen;
    ASSERT_TRUE(screen.start({"--local", "--utf8", "--system-dir", d.system}));
    ASSERT_TRUE(screen.waitFor(kNeedPath));
    screen.hangUp();
    expectEndedWithin2s(screen);
    // The terminal is gone with the master; its settings cannot be read.
}

TEST(HangUp, SignalsEndTheSessionAndRestoreTheTerminal) {
    struct Case {
        int signal;
        const char* logged;
    } cases[] = {
        {SIGHUP, "hung up"},
        {SIGTERM, "ended by a signal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        Dirs d;
        PtyScreen screen;
        ASSERT_TRUE(screen.start({"--local", "--utf8", "--system-dir", d.system}));
        ASSERT_TRUE(screen.waitFor(kNeedPath));
        screen.signal(c.signal);
        expectEndedWithin2s(screen);
        expectRestored(screen);
        EXPECT_NE(d.log().find(c.logged), std::string::npos) << d.log();
    }
}

// A DOOR32.SYS for a telnet caller; the socket itself comes by --socket.
std::string door32(const Dirs& d) {
    std::string path = d.tmp.path() + "/DOOR32.SYS";
    writeFileBytes(path, "2\r\n0\r\n115200\r\nTest BBS\r\n1\r\nJane Doe\r\nJD\r\n20\r\n"
                         "60\r\n1\r\n2\r\n");
    return path;
}

TEST(HangUp, ClosingTheSocketEndsTheWait) {
    for (bool telnet : {true, false}) {
        SCOPED_TRACE(telnet ? "telnet" : "raw socket");
        Dirs d;
        PtyScreen screen;
        ASSERT_TRUE(screen.startOnSocket({telnet ? "--telnet" : "--no-telnet", "--utf8", "-D",
                                          door32(d), "--system-dir", d.system},
                                         telnet));
        ASSERT_TRUE(screen.waitFor(kNeedPath));
        screen.hangUp();
        expectEndedWithin2s(screen);
    }
}

TEST(HangUp, TelnetNegotiationNeverReachesTheDoor) {
    Dirs d;
    PtyScreen screen;
    ASSERT_TRUE(screen.startOnSocket({"--utf8", "-D", door32(d), "--system-dir", d.system}, true));
    ASSERT_TRUE(screen.waitFor(kNeedPath));
    EXPECT_EQ(screen.rawOutput().substr(0, 6), "\xff\xfb\x01\xff\xfb\x03");  // WILL ECHO, SGA
    // WILL NAWS, a window-size subnegotiation split over two sends, a
    // doubled IAC inside it, then Enter as CR NUL.
    const char first[] = "\xff\xfb\x1f\xff\xfa\x1f\x00\xff";
    const char second[] = "\xff\x00\x19\xff\xf0\r\x00";
    screen.send(std::string(first, sizeof first - 1));
    screen.pump(50);
    screen.send(std::string(second, sizeof second - 1));
    ASSERT_TRUE(screen.waitExit(2000));
    EXPECT_EQ(WEXITSTATUS(screen.exitStatus()), 0);
    EXPECT_NE(screen.rawOutput().find("\xff\xfe\x1f"), std::string::npos);  // DONT NAWS
}

TEST(HangUp, InactivityEndsTheSessionWithAMessage) {
    Dirs d;
    PtyScreen screen;
    ASSERT_TRUE(screen.start({"--local", "--utf8", "--idle", "1", "--system-dir", d.system}));
    ASSERT_TRUE(screen.waitFor(kNeedPath));
    ASSERT_TRUE(screen.waitFor("No key for too long", 3000)) << screen.screenText();
    ASSERT_TRUE(screen.waitExit(2000));
    expectRestored(screen);
    EXPECT_NE(d.log().find("inactivity"), std::string::npos);
}

TEST(HangUp, TheCallersTimeRunningOutEndsTheSession) {
    Dirs d;
    // DOOR.SYS with one second left (line 18) and the minutes on line 19.
    std::string lines[53];
    lines[1] = "COM0:";
    lines[4] = "1";
    lines[10] = "Jane Doe";
    lines[14] = "SECRET";
    lines[18] = "1";
    lines[19] = "1";
    lines[20] = "GR";
    std::string doorSys;
    for (int i = 1; i <= 52; ++i) doorSys += lines[i] + "\r\n";
    writeFileBytes(d.tmp.path() + "/DOOR.SYS", doorSys);
    PtyScreen screen;
    ASSERT_TRUE(screen.start({"-D", d.tmp.path() + "/DOOR.SYS", "--utf8", "--system-dir", d.system}));
    ASSERT_TRUE(screen.waitFor("Your time is up", 3000)) << screen.screenText();
    ASSERT_TRUE(screen.waitExit(2000));
    expectRestored(screen);
    EXPECT_EQ(d.log().find("SECRET"), std::string::npos);
}

}  // namespace
