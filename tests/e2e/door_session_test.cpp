// Whole sessions through the real binary: keys in their terminal forms, and
// hang-ups while the door waits at its menu or in the middle of a line.
// Tests of door parts that do not wait for the caller yet (a menu that
// quits at once) skip themselves.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "tests/support/door_screen.h"
#include "tests/support/pty_screen.h"
#include "tests/support/scripted_host.h"
#include "tests/support/temp_dir.h"

namespace {

struct Session : DoorDirs {
    PtyScreen screen;
    bool onSocket;

    explicit Session(bool socket, const std::string& ini = "") : onSocket(socket) {
        writeWallLine(1, "Anna Lee", "Hello from node 2.");
        if (!ini.empty()) writeFileBytes(system + "/TAVI.INI", ini);
    }
    bool start() {
        PtyScreen::Environment env = {{"WEX", system}};
        if (!onSocket) {
            return screen.start({"--local", "--utf8", "--system-dir", system, data}, env);
        }
        std::string dropfile = tmp.path() + "/DOOR32.SYS";
        writeFileBytes(dropfile, "2\r\n0\r\n0\r\nTest BBS\r\n1\r\nJane Doe\r\nJD\r\n20\r\n60\r\n1\r\n1\r\n");
        return screen.startOnSocket({"--utf8", "-D", dropfile, "--system-dir", system, data}, true, env);
    }
    // Whether the door is still waiting after it has drawn the wall.
    bool waitsAfterTheWall() {
        if (!screen.waitFor("Hello from node 2.")) return false;
        screen.pump(300);
        return !screen.waitExit(0);
    }
};

void expectEndsWithin2s(PtyScreen& screen) {
    ASSERT_TRUE(screen.waitExit(2000)) << "still running 2 s after the hang-up";
    EXPECT_LT(screen.msToExit(), 2000);
}

TEST(DoorSession, KeySequencesDoNotDisturbAWaitForEnter) {
    TempDir tmp;
    PtyScreen screen;
    ASSERT_TRUE(screen.start({"--local", "--utf8", "--system-dir", tmp.path()}));
    ASSERT_TRUE(screen.waitFor("Need Path"));
    screen.send("\x1bOC\x1b[3~\x1b[A\x1b[1;5C\x1b[Zx");
    screen.pump(100);
    EXPECT_FALSE(screen.waitExit(0));
    screen.send("\r");
    ASSERT_TRUE(screen.waitExit(2000));
    EXPECT_EQ(WEXITSTATUS(screen.exitStatus()), 2) << "no data directory: a bad command line";
}

TEST(DoorSession, HangUpAtTheMenu) {
    for (bool socket : {false, true}) {
        SCOPED_TRACE(socket ? "socket" : "pseudo-terminal");
        Session s(socket);
        ASSERT_TRUE(s.start());
        ASSERT_TRUE(s.waitsAfterTheWall());
        s.screen.hangUp();
        expectEndsWithin2s(s.screen);
    }
}

TEST(DoorSession, HangUpInTheMiddleOfALine) {
    for (bool socket : {false, true}) {
        SCOPED_TRACE(socket ? "socket" : "pseudo-terminal");
        Session s(socket, "USE_CURSKEYS=N\r\n");
        ASSERT_TRUE(s.start());
        ASSERT_TRUE(s.waitsAfterTheWall());
        s.screen.send("y");
        s.screen.pump(300);
        s.screen.send("half a li");
        ASSERT_TRUE(s.screen.waitFor("half a li", 1500));
        s.screen.hangUp();
        expectEndsWithin2s(s.screen);
    }
}

TEST(DoorSession, ApplicationModeCursorKeysMoveTheLightbar) {
    Session s(false);
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.waitsAfterTheWall());
    const int menuRow = 23;
    std::string onQuit = s.screen.rowAttributes(menuRow);
    s.screen.send("\x1bOC");  // Right, as xterm sends it in application mode
    s.screen.pump(400);
    std::string moved = s.screen.rowAttributes(menuRow);
    EXPECT_NE(moved, onQuit);
    s.screen.send("\x1b[D");  // Left, back onto Quit
    s.screen.pump(400);
    EXPECT_EQ(s.screen.rowAttributes(menuRow), onQuit);
    s.screen.send("\r");
    ASSERT_TRUE(s.screen.waitExit(2000));
}

}  // namespace
