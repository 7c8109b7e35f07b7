// What the caller types, through the real binary: keys typed before the
// door started are no answers, and UTF-8 from a caller's terminal arrives as
// one character whatever character set the door speaks.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "tests/support/door_screen.h"
#include "tests/support/pty_screen.h"
#include "tests/support/temp_dir.h"

namespace {

const char kDoor32[] = "0\r\n0\r\n38400\r\nTest BBS\r\n1\r\nJane Doe\r\nJD\r\n20\r\n60\r\n1\r\n1\r\n";

// Enter on the first screen would choose Quit, where the bar opens: the door
// that took the BBS's Enter would be gone before the bar could move.
TEST(TypeAhead, KeysTypedBeforeTheDoorStartsAreDropped) {
    for (bool socket : {false, true}) {
        SCOPED_TRACE(socket ? "socket" : "pseudo-terminal");
        DoorDirs d;
        d.writeWallLine(1, "Anna Lee", "Hello from node 2.");
        std::string dropfile = d.tmp.path() + "/DOOR32.SYS";
        writeFileBytes(dropfile, kDoor32);
        PtyScreen screen;
        screen.typeAhead("\r\n");
        std::vector<std::string> args = {"-D", dropfile, "--utf8", "--system-dir", d.system, d.data};
        ASSERT_TRUE(socket ? screen.startOnSocket(args, true) : screen.start(args));
        ASSERT_TRUE(waitForBar(screen, 1)) << screen.screenText();
        screen.send("\x1b[C");
        ASSERT_TRUE(waitForBar(screen, 2)) << "the door took the Enter typed before it started";
        screen.send("\x1b[D\r");
        ASSERT_TRUE(screen.waitExit(2000));
    }
}

// A CP437 door behind a BBS that translates only its output: the caller's
// UTF-8 "é" is stored as CP437 0x82, one column, and so is a CP437 byte
// that starts no UTF-8 character; the euro sign, which CP437 lacks, is refused.
TEST(TypedText, Utf8FromTheCallerIsStoredAsCp437InCp437Mode) {
    DoorDirs d;
    d.writeWallLine(1, "Anna Lee", "Hello from node 2.");
    std::string dropfile = d.tmp.path() + "/DOOR32.SYS";
    writeFileBytes(dropfile, kDoor32);
    PtyScreen screen;
    ASSERT_TRUE(screen.start({"-D", dropfile, "--system-dir", d.system, d.data}));
    ASSERT_TRUE(screen.waitFor("View History")) << screen.screenText();
    screen.send("\x1b[C\r");
    ASSERT_TRUE(screen.waitUntil([&] { return screen.rawOutput().find("60") != std::string::npos; }));
    screen.send("caf\xc3\xa9 \xe2\x82\xac\x82!\r");
    ASSERT_TRUE(screen.waitExit(3000));

    StoredLine line;
    std::string why;
    ASSERT_TRUE(parseWallRecord(readFileBytes(d.data + "/TAVI_1LN.1"), &line, &why)) << why;
    EXPECT_EQ(line.text, "caf\x82 \x82!");
    // Echoed as the CP437 bytes this caller's BBS translates.
    EXPECT_NE(screen.rawOutput().find("caf\x82 \x82!"), std::string::npos);
}

// A line that could not be stored: the reason and what the sysop can do
// reach the caller in lines broken at blanks before column 80, so the
// terminal breaks no word ("syso" / "p").
TEST(TypedText, ALineNotStoredIsSaidInWholeWords) {
    DoorDirs d;
    d.writeWallLine(1, "Anna Lee", "Hello from node 2.");
    mkdir((d.data + "/TAVI.LCK").c_str(), 0755);  // a lock file no door can use
    PtyScreen screen;
    ASSERT_TRUE(screen.start(d.localArgs()));
    ASSERT_TRUE(waitForBar(screen, 1)) << screen.screenText();
    screen.send("\x1b[C\r");
    ASSERT_TRUE(screen.waitFor("Maximum 60 Chars")) << screen.screenText();
    screen.send("A line for a wall without a lock\r");
    ASSERT_TRUE(screen.waitFor("put it back.", 4000)) << screen.screenText();
    int first = -1;
    for (int row = 0; row < 25 && first < 0; ++row) {
        if (screen.rowText(row).find("Your one-liner was not stored") != std::string::npos) first = row;
    }
    ASSERT_GE(first, 0) << screen.screenText();
    EXPECT_EQ(screen.rowText(first), " Your one-liner was not stored: the wall's lock file could not be used. The");
    EXPECT_EQ(screen.rowText(first + 1), " sysop can put it back.");
    EXPECT_TRUE(screen.waitExit(4000));
}

}  // namespace
