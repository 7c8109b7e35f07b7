// The wall as a caller sees it through the real binary in a pseudo-terminal.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/door_screen.h"
#include "tests/support/pty_screen.h"
#include "tests/support/scripted_host.h"
#include "tests/support/temp_dir.h"

namespace {

struct WallFixture : DoorDirs {
    WallFixture() {
        writeWallLine(1, "Anna Lee", "Hello from node 2.");
        writeWallLine(2, "Darkstar", "Trade Wars tonight?");
        writeWallLine(3, "A very long name indeed", "Cut at 17.");
    }
};

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Enter on the menu's first item, Quit, where the bar opens.
void quitAtTheMenu(PtyScreen& screen) {
    ASSERT_TRUE(screen.waitFor("View History")) << screen.screenText();
    screen.send("\r");
    ASSERT_TRUE(screen.waitExit(3000));
}

TEST(WallScreen, LocalSessionInUtf8LocaleDrawsTheBoxAndTheWall) {
    WallFixture f;
    PtyScreen screen;
    ASSERT_TRUE(screen.start({"--local", "--system-dir", f.system, f.data}, {{"LANG", "C.UTF-8"}}));
    ASSERT_TRUE(screen.waitFor("Trade Wars")) << screen.screenText();

    EXPECT_EQ(screen.rowText(0), "\u2554" + repeat("\u2550", 77) + "\u2557");
    EXPECT_NE(screen.rowText(1).find("WeX's  TAVI v1.01"), std::string::npos) << screen.rowText(1);
    EXPECT_EQ(screen.rowText(2), "\u255A" + repeat("\u2550", 77) + "\u255D");
    EXPECT_EQ(screen.rowText(3), "");
    EXPECT_EQ(screen.rowText(4).substr(0, 37), "Anna Lee         : Hello from node 2.");
    EXPECT_EQ(screen.rowText(5).substr(0, 38), "Darkstar         : Trade Wars tonight?");
    EXPECT_EQ(screen.rowText(6).substr(0, 29), "A very long name : Cut at 17.");

    // The frame, the names, the separator and the text each in their colour.
    CellColour frame = screen.cellColour(0, 0);
    CellColour name = screen.cellColour(4, 0);
    CellColour colon = screen.cellColour(4, 17);
    CellColour text = screen.cellColour(4, 19);
    EXPECT_EQ(frame.index, 4);
    EXPECT_EQ(name.index, 3);
    EXPECT_TRUE(name.bold);
    EXPECT_EQ(colon.index, 2);
    EXPECT_EQ(text.index, 7);

    quitAtTheMenu(screen);
    EXPECT_TRUE(WIFEXITED(screen.exitStatus()));
    EXPECT_EQ(WEXITSTATUS(screen.exitStatus()), 0);
    expectRestored(screen);
}

// A line another program left with an escape sequence in it reaches the
// caller as harmless text: the screen above it stays.
TEST(WallScreen, StoredEscapeSequenceDoesNotClearTheCallersScreen) {
    WallFixture f;
    writeFileBytes(f.data + "/TAVI_1LN.2", wallRecord("Darkstar", "Trade\x1b[2J\x1b[H Wars\x07!"));
    PtyScreen screen;
    ASSERT_TRUE(screen.start({"--local", "--utf8", "--system-dir", f.system, f.data}));
    ASSERT_TRUE(screen.waitFor("View History")) << screen.screenText();
    EXPECT_NE(screen.rowText(1).find("TAVI v1.01"), std::string::npos) << screen.screenText();
    EXPECT_EQ(screen.rowText(4).substr(0, 37), "Anna Lee         : Hello from node 2.");
    EXPECT_EQ(screen.rowText(5).substr(0, 36), "Darkstar         : Trade [2J [H Wars");
    EXPECT_EQ(screen.rawOutput().find("\x1b[2J\x1b[H Wars"), std::string::npos);
    quitAtTheMenu(screen);
}

// What the real binary finds under a line's name in the data directory but
// a plain file of its own: a link to a file elsewhere, a FIFO and a
// directory. None is read (the door waits on none), the link's target never
// reaches the caller, the link and the FIFO show as empty lines, the
// directory as no line at all, and the BBS log names each refused file once.
TEST(WallScreen, LinksAndOtherFilesUnderALinesNameAreNeverRead) {
    WallFixture f;
    writeFileBytes(f.tmp.path() + "/secret", wallRecord("root", "the-secret-line"));
    ASSERT_EQ(unlink((f.data + "/TAVI_1LN.2").c_str()), 0);
    ASSERT_EQ(symlink((f.tmp.path() + "/secret").c_str(), (f.data + "/TAVI_1LN.2").c_str()), 0);
    ASSERT_EQ(mkfifo((f.data + "/TAVI_1LN.4").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((f.data + "/TAVI_1LN.5").c_str(), 0755), 0);
    f.writeWallLine(6, "Sixth", "Still shown.");
    PtyScreen screen;
    ASSERT_TRUE(screen.start({"--local", "--utf8", "--system-dir", f.system, f.data}));
    ASSERT_TRUE(screen.waitFor("View History")) << screen.screenText();
    EXPECT_EQ(screen.rawOutput().find("the-secret-line"), std::string::npos);
    const std::string empty = std::string(17, ' ') + ":";
    EXPECT_EQ(screen.rowText(4).substr(0, 37), "Anna Lee         : Hello from node 2.");
    EXPECT_EQ(screen.rowText(5).substr(0, 18), empty) << "the link";
    EXPECT_EQ(screen.rowText(6).substr(0, 29), "A very long name : Cut at 17.");
    EXPECT_EQ(screen.rowText(7).substr(0, 18), empty) << "the FIFO";
    EXPECT_EQ(screen.rowText(8).substr(0, 31), "Sixth            : Still shown.") << "no line for the directory";
    quitAtTheMenu(screen);
    const std::string log = readFileBytes(f.system + "/TAVI.LOG");
    EXPECT_NE(log.find("TAVI_1LN.2 is a symbolic link"), std::string::npos) << log;
    EXPECT_NE(log.find("TAVI_1LN.4 is not a regular file"), std::string::npos) << log;
    EXPECT_EQ(log.find("TAVI_1LN.5"), std::string::npos) << log;
}

TEST(WallScreen, ColourIsSentOnlyWhenItChanges) {
    WallFixture f;
    PtyScreen screen;
    ASSERT_TRUE(screen.start({"--local", "--utf8", "--system-dir", f.system, f.data}));
    quitAtTheMenu(screen);
    // Rows of the box begin with colour 4; the bottom row's follows the
    // title row's closing colour 4, so nothing is sent between them.
    const std::string& out = screen.rawOutput();
    // (The start-up box on the local screen comes before the title.)
    size_t titleEnd = out.rfind("\xe2\x95\x91");          // the title row's closing ║
    size_t bottom = out.find("\xe2\x95\x9a", titleEnd);  // ╚
    ASSERT_NE(titleEnd, std::string::npos);
    ASSERT_NE(bottom, std::string::npos);
    ASSERT_LT(titleEnd, bottom);
    EXPECT_EQ(out.substr(titleEnd, bottom - titleEnd), "\xe2\x95\x91\r\n");
    // The title's name column changes colour with every letter.
    EXPECT_NE(out.find("\x1b[0;1;31mW\x1b[0;37me\x1b[0;1;34mX"), std::string::npos);
}

TEST(WallScreen, DropfileCallerWithoutAnsiGetsNoEscapes) {
    WallFixture f;
    std::string dropfile = f.tmp.path() + "/DOOR32.SYS";
    writeFileBytes(dropfile, "0\r\n0\r\n38400\r\nMystic 1.12\r\n7\r\nJane Doe\r\nJD\r\n20\r\n"
                             "45\r\n0\r\n3\r\n");
    PtyScreen screen;
    ASSERT_TRUE(screen.start({"-D", dropfile, "--system-dir", f.system, f.data}));
    // Such a caller is asked instead of shown the bar; no is Quit.
    ASSERT_TRUE(screen.waitFor("Would you like to enter a OneLiner")) << screen.screenText();
    screen.send("n");
    ASSERT_TRUE(screen.waitExit(3000));
    const std::string& out = screen.rawOutput();
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    EXPECT_NE(out.find("+" + std::string(77, '=') + "+\r\n"), std::string::npos);
    EXPECT_NE(out.find("Anna Lee         : Hello from node 2."), std::string::npos);
    expectRestored(screen);
}

TEST(WallScreen, Cp437CallerGetsTheBoxBytesAsTheyAre) {
    WallFixture f;
    std::string dropfile = f.tmp.path() + "/door32.sys";
    writeFileBytes(dropfile, "0\n0\n38400\nSynchronet\n7\nJane Doe\nJD\n20\n45\n1\n3\n");
    PtyScreen screen;
    ASSERT_TRUE(screen.start({"--dropfile", dropfile, "--system-dir", f.system, f.data}));
    quitAtTheMenu(screen);
    EXPECT_NE(screen.rawOutput().find("\xC9" + std::string(77, '\xCD') + "\xBB\r\n"),
              std::string::npos);
}

}  // namespace

namespace {

// After the door the caller's terminal is as a shell prompt or the BBS's
// next screen needs it: its own colours, the cursor at the start of a line.
TEST(WallScreen, TheLastOutputLeavesTheTerminalClean) {
    struct Case {
        const char* what;
        int emulation;       // DOOR32.SYS: 1 ANSI, 0 ASCII
        const char* wait;    // shown before the keys
        const char* keys;
        const char* ending;  // the last bytes sent
    } cases[] = {
        {"Quit at the menu", 1, "View History", "\r", "View History\x1b[0m\r\n"},
        {"no to the question", 0, "OneLiner", "n", "No\r\n"},
        {"a line stored", 1, "View History", "\x1b[C\rHi\r", "Hi\r\n\x1b[0m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WallFixture f;
        std::string dropfile = f.tmp.path() + "/DOOR32.SYS";
        writeFileBytes(dropfile, "0\r\n0\r\n38400\r\nTest BBS\r\n7\r\nJane Doe\r\nJD\r\n20\r\n45\r\n" +
                                     std::to_string(c.emulation) + "\r\n3\r\n");
        PtyScreen screen;
        ASSERT_TRUE(screen.start({"-D", dropfile, "--system-dir", f.system, f.data}));
        ASSERT_TRUE(screen.waitFor(c.wait)) << screen.screenText();
        screen.send(c.keys);
        ASSERT_TRUE(screen.waitExit(3000));
        const std::string& out = screen.rawOutput();
        std::string ending = c.ending;
        ASSERT_GE(out.size(), ending.size());
        EXPECT_EQ(out.substr(out.size() - ending.size()), ending);
    }
}

}  // namespace
