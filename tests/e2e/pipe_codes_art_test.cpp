// Pipe codes and the board's own art as a caller meets them through the
// real binary: colours where the codes stand, never beyond their line, and
// art that stays on its own rows whatever bytes the file holds.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/door_screen.h"
#include "tests/support/pty_screen.h"

namespace {

// The terminal's palette as the door's SGR sequences set it.
constexpr int kRed = 1, kYellow = 3, kBlue = 4;

TEST(PipeCodes, ColoursOnTheWallAndInTheHistoryThatNeverBleed) {
    SwitchedBoard b("PIPE_CODES=Y\n");
    b.writeWallLine(1, "|12Red", "|14Hello |20red back|07 end");
    b.writeWallLine(2, "Bob", "after");
    // A stored line of another program: an ESC, the byte the door's text
    // takes for a pipe colour, a code that is none of the set.
    b.writeWallLine(3, "Evil", "\x0eLx\x1b[2J|12y |99");
    // An entry as the door logs it: 17 columns of name, ": ", 60 of text, CR.
    std::string entry = "|10Green" + std::string(9, ' ') + ": |14Yellow |99 text";
    b.writeDataFile("TAVI_HST.LOG", entry + std::string(80 - 1 - entry.size(), ' ') + "\r");
    PtyScreen screen;
    ASSERT_TRUE(b.start(screen));
    ASSERT_TRUE(waitForBar(screen, 1)) << screen.screenText();
    EXPECT_EQ(screen.rowText(4), "Red              : Hello red back end");
    EXPECT_EQ(screen.rowText(5), "Bob              : after");
    EXPECT_EQ(screen.rowText(6), "Evil             :  Lx [2Jy |99");
    struct Cell {
        int row, column;
        int index;
        bool bold;
        int background;
    } cells[] = {
        {4, 0, kRed, true, -1},      // |12 over the name's yellow
        {4, 5, kYellow, true, -1},   // the name's filling, in the name's colour
        {4, 19, kYellow, true, -1},  // |14
        {4, 25, kYellow, true, kRed},  // |20: the background, the foreground kept
        {4, 34, 7, false, kRed},     // |07 keeps the background
        {4, 38, 7, false, -1},       // the filling blanks: the wall's colour
        {5, 0, kYellow, true, -1},   // the next line: nothing carried over
        {5, 19, 7, false, -1},
        {6, 26, kRed, true, -1},     // a code in a stranger's line colours
    };
    for (const Cell& c : cells) {
        CellColour shown = screen.cellColour(c.row, c.column);
        EXPECT_EQ(shown.index, c.index) << c.row << "," << c.column;
        EXPECT_EQ(shown.bold, c.bold) << c.row << "," << c.column;
        EXPECT_EQ(shown.background, c.background) << c.row << "," << c.column;
    }

    screen.send("\x1b[D");  // View History
    ASSERT_TRUE(waitForBar(screen, 5));
    screen.send("\r");
    ASSERT_TRUE(screen.waitFor("To Continue.")) << screen.screenText();
    EXPECT_EQ(screen.rowText(4), "   Green         : Yellow |99 text");
    EXPECT_EQ(screen.cellColour(4, 3).index, 2);  // |10: light green
    EXPECT_EQ(screen.cellColour(4, 19).index, kYellow);
    EXPECT_EQ(screen.cellColour(4, 8).background, -1);
    screen.send("\r");
    ASSERT_TRUE(waitForBar(screen, 5)) << screen.screenText();
    screen.send("\x1b[C\r");
    ASSERT_TRUE(screen.waitExit(3000));
}

// Without the switch the codes are text, as the classic door shows them.
TEST(PipeCodes, OffTheyAreText) {
    SwitchedBoard b("");
    b.writeWallLine(1, "|12Red", "|14Hello");
    PtyScreen screen;
    ASSERT_TRUE(b.start(screen));
    ASSERT_TRUE(waitForBar(screen, 1)) << screen.screenText();
    EXPECT_EQ(screen.rowText(4), "|12Red           : |14Hello");
    EXPECT_EQ(screen.rawOutput().find("\x1b[0;1;31m|"), std::string::npos);
    screen.send("\r");
    ASSERT_TRUE(screen.waitExit(3000));
}

TEST(PipeCodes, ACallerWithoutAnsiSeesTheTextWithoutThem) {
    SwitchedBoard b("PIPE_CODES=Y\n", 0);
    b.writeWallLine(1, "|12Red", "|14Hello |20there");
    std::string sent = b.bytesToTheQuestion();
    EXPECT_NE(sent.find("Red              : Hello there"), std::string::npos) << sent;
    EXPECT_EQ(sent.find('\x1b'), std::string::npos);
    EXPECT_EQ(sent.find('\x0e'), std::string::npos);
}

// Art of every sequence a hostile file could hold: only its colours and
// its moves forward reach the caller, and it keeps to its own rows on the
// wall, the entry screen and the history pages.
TEST(BoardArt, HostileArtStaysOnItsOwnRows) {
    SwitchedBoard b("");
    b.writeWallLine(1, "Anna Lee", "Hello from node 2.");
    b.writeDataFile("TAVI_HST.LOG", historyEntry("Old Timer", "The very first line."));
    writeFileBytes(b.system + "/TAVI_TOP.ANS",
                   "\x1b[2J\x1b[1;33;44mTOP\x1b[3CART\x1b[10;1Hmoved?\x1b[?25l\x1b[5A\x1b[s\x1b[u\x1b]0;title\x07"
                   "\x1b[?1049h\x0c\x08\r\nsecond\x1b[K row\x1b[2;1H\x1b[0m\r\n\x1a" "SAUCE00\x1b[2J");
    PtyScreen screen;
    ASSERT_TRUE(b.start(screen));
    ASSERT_TRUE(waitForBar(screen, 1)) << screen.screenText();
    EXPECT_EQ(screen.rowText(0), "TOP   ARTmoved?");
    EXPECT_EQ(screen.rowText(1), "second row");
    EXPECT_EQ(screen.rowText(2), "Anna Lee         : Hello from node 2.");
    EXPECT_EQ(screen.screenText().find("TAVI v1.01"), std::string::npos) << "the title box is shown as well";
    CellColour top = screen.cellColour(0, 0);
    EXPECT_TRUE(top.index == kYellow && top.bold && top.background == kBlue);
    EXPECT_EQ(screen.cellColour(0, 4).background, -1) << "a move forward paints no background";
    for (const char* sent : {"\x1b[10;1H", "\x1b[?25l", "\x1b[5A", "\x1b[s", "\x1b]0", "\x1b[?1049h", "\x1b[K", "SAUCE"}) {
        EXPECT_EQ(screen.rawOutput().find(sent), std::string::npos) << "sent: " << sent + 1;
    }

    screen.send("\x1b[D");  // View History
    ASSERT_TRUE(waitForBar(screen, 5));
    screen.send("\r");
    ASSERT_TRUE(screen.waitFor("To Continue.")) << screen.screenText();
    EXPECT_EQ(screen.rowText(0), "TOP   ARTmoved?");
    EXPECT_EQ(screen.rowText(2).substr(0, 9), "Old Timer");
    screen.send("\r");
    ASSERT_TRUE(waitForBar(screen, 5)) << screen.screenText();
    screen.send("\x1b[C\x1b[C\r");  // Use Real Name
    ASSERT_TRUE(screen.waitFor("Maximum 60 Chars")) << screen.screenText();
    EXPECT_EQ(screen.rowText(0), "TOP   ARTmoved?");
    EXPECT_NE(screen.rowText(3).find("Please Enter Your One-liner Here"), std::string::npos) << screen.screenText();
    screen.send("Under the art\r");
    ASSERT_TRUE(screen.waitExit(3000));
    EXPECT_NE(readFileBytes(b.data + "/TAVI_1LN.1").find("Under the art"), std::string::npos);
    EXPECT_EQ(b.logged("TAVI_TOP"), 0);
}

// Art that would leave the wall and the menu too few rows is not shown:
// the title box is, and the log says why once a run. A caller without ANSI
// gets the plain art, never the ANSI one.
TEST(BoardArt, TooTallArtAndCallersWithoutAnsi) {
    SwitchedBoard b("");
    std::string tall;
    for (int i = 0; i < 9; ++i) tall += "art row " + std::to_string(i) + "\r\n";
    writeFileBytes(b.system + "/TAVI_TOP.ANS", tall);
    PtyScreen screen;
    ASSERT_TRUE(b.start(screen));
    ASSERT_TRUE(waitForBar(screen, 1)) << screen.screenText();
    EXPECT_NE(screen.rowText(1).find("TAVI v1.01"), std::string::npos) << screen.screenText();
    screen.send("\x1b[D\r");  // View History: a second pass
    ASSERT_TRUE(waitForBar(screen, 5, 5000)) << screen.screenText();
    screen.send("\x1b[C\r");
    ASSERT_TRUE(screen.waitExit(3000));
    EXPECT_EQ(b.logged("TAVI_TOP.ANS takes 9 rows, and a wall of 15 lines leaves it 8"), 1);

    SwitchedBoard plain("", 0);
    writeFileBytes(plain.system + "/TAVI_TOP.ANS", "\x1b[1;31mANSI ART\r\n");
    writeFileBytes(plain.system + "/TAVI_TOP.ASC", "PLAIN ART\r\n");
    std::string sent = plain.bytesToTheQuestion();
    EXPECT_NE(sent.find("PLAIN ART"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("ANSI ART"), std::string::npos);
    EXPECT_EQ(sent.find('\x1b'), std::string::npos);
}

// The sample shipped beside the help texts, once the sysop copies it in.
TEST(BoardArt, TheShippedSample) {
    SwitchedBoard b("");
    b.writeWallLine(1, "Anna Lee", "Hello from node 2.");
    writeFileBytes(b.system + "/TAVI_TOP.ANS", readFileBytes(std::string(TAVI_SOURCE_DIR) + "/share/TAVI_TOP.ANS.sample"));
    PtyScreen screen;
    ASSERT_TRUE(b.start(screen));
    ASSERT_TRUE(waitForBar(screen, 1)) << screen.screenText();
    EXPECT_NE(screen.rowText(2).find("One-liners of the board"), std::string::npos) << screen.screenText();
    EXPECT_EQ(screen.rowText(7), "Anna Lee         : Hello from node 2.");
    screen.send("\r");
    ASSERT_TRUE(screen.waitExit(3000));
}

}  // namespace
