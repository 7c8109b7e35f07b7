// A session ends quickly, with the terminal put back, however the caller
// leaves: hanging up, a signal from the BBS, no keys for too long, time
// running out. The door waits for Enter after its missing-path message,
// which gives every case a wait to end in.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/stat.h>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos_file.h"
#include "tests/support/door_screen.h"
#include "tests/support/pty_screen.h"
#include "tests/support/scripted_host.h"
#include "tests/support/temp_dir.h"

namespace {

const char kNeedPath[] = "Need Path For Tavi Files As An Argument";

struct Dirs : DoorDirs {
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
    EXPECT_EQ(WEXITSTATUS(screen.exitStatus()), 2) << "no data directory: a bad command line";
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
    EXPECT_EQ(WEXITSTATUS(screen.exitStatus()), 2) << "no data directory: a bad command line";
    // The door asked for the window's size, and takes the caller's answer.
    EXPECT_NE(screen.rawOutput().find("\xff\xfd\x1f"), std::string::npos);  // DO NAWS
    EXPECT_EQ(screen.rawOutput().find("\xff\xfe\x1f"), std::string::npos);  // no DONT NAWS
}

TEST(HangUp, InactivityEndsTheSessionWithAMessage) {
    Dirs d;
    PtyScreen screen;
    ASSERT_TRUE(screen.start({"--local", "--utf8", "--idle", "1", "--system-dir", d.system}));
    ASSERT_TRUE(screen.waitFor(kNeedPath));
    // Warned first, on the bottom row, half the limit before its end.
    ASSERT_TRUE(screen.waitFor("Press a key, or you go back to the BBS", 3000)) << screen.screenText();
    EXPECT_NE(screen.rowText(24).find("Press a key"), std::string::npos);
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

namespace {

// A caller who presses Enter on a line and hangs up at once, while another
// node holds the history log: the door waits for the log as it would
// anyway, stores the line, and only then ends.
TEST(HangUp, LineTypedJustBeforeTheHangUpIsStored) {
    DoorDirs d;
    for (int n = 1; n <= 15; ++n) d.writeWallLine(n, "W" + std::to_string(n), "line " + std::to_string(n));
    d.writeDataFile("TAVI_HST.LOG", "");
    PtyScreen screen;
    ASSERT_TRUE(screen.start(d.localArgs()));
    ASSERT_TRUE(waitForBar(screen, 1));
    screen.send("\x1b[C\r");  // Use Real Name
    ASSERT_TRUE(screen.waitFor("Maximum 60 Chars"));

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        alarm(10);
        int h = dosOpen((d.data + "\\TAVI_HST.LOG").c_str(), kDosWrite, kDosDenyWrite);
        char c = h >= 0 ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1) _exit(2);
        usleep(800 * 1000);
        _exit(0);  // the log is let go with the process
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    screen.send("typed just before the hang-up\r");
    screen.pump(200);  // the door is waiting for the log now
    screen.signal(SIGHUP);
    ASSERT_TRUE(screen.waitExit(3000));
    waitpid(other, nullptr, 0);
    close(ready[0]);
    close(ready[1]);

    std::string line1 = readFileBytes(d.data + "/TAVI_1LN.1");
    ASSERT_EQ(line1.size(), 102u);
    EXPECT_EQ(line1.substr(39, 29), "typed just before the hang-up");
    EXPECT_EQ(readFileBytes(d.data + "/TAVI_1LN.2"), wallRecord("W1", "line 1"));
    EXPECT_NE(readFileBytes(d.data + "/TAVI_HST.LOG").find("line 15"), std::string::npos);
}

}  // namespace
