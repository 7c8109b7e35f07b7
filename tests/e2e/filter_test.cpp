// The sysop's word filter (TAVI_BAD.TXT) and flood limit (MAX_OWN_LINES) as
// a caller meets them: the real door in a pseudo-terminal, the screen read
// back through the terminal emulator, the wall's files and the BBS log
// checked afterwards.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/door_screen.h"
#include "tests/support/pty_screen.h"
#include "tests/support/scripted_host.h"
#include "tests/support/wall_files.h"

namespace {

// A board of switches (Jane Doe, handle JD, on an ANSI terminal) with a
// line on its wall and, when given, TAVI_BAD.TXT.
struct Board : SwitchedBoard {
    PtyScreen screen;

    // An empty badWords leaves TAVI_BAD.TXT out altogether, so a test can run without a filter
    // file. The history starts out empty, which lets a test show that nothing was added to it.
    explicit Board(const std::string& ini = "", const std::string& badWords = "") : SwitchedBoard(ini) {
        writeWallLine(1, "Anna Lee", "Hello there");
        writeDataFile("TAVI_HST.LOG", "");
        if (!badWords.empty()) writeFileBytes(system + "/TAVI_BAD.TXT", badWords);
    }
    // Starts the door and picks the menu item given (2 Use Real Name, 3 Use Alias).
    bool startAndPick(int item) {
        // The bar starts on item 1, so item 3 takes two Right keys. Enter waits until the bar is
        // seen on the wanted item; sent sooner, a failed move would show up only as a wrong screen
        // later on.
        if (!start(screen) || !waitForBar(screen, 1)) return false;
        for (int i = 1; i < item; ++i) screen.send("\x1b[C");
        if (!waitForBar(screen, item)) return false;
        screen.send("\r");
        return true;
    }
    // Reads the file afresh at every call. The parser's verdict is dropped, so a record that does
    // not parse shows up as a failed comparison of name or text in the test.
    StoredLine line(int n) const {
        StoredLine l;
        std::string why;
        parseWallRecord(readFileBytes(data + "/TAVI_1LN." + std::to_string(n)), &l, &why);
        return l;
    }
    std::string log() const { return readFileBytes(system + "/TAVI.LOG"); }
    // The wall's lines and the history, byte for byte.
    std::string wallFiles() const {
        // Six slots reach past the three lines a test here puts up at most, so a line pushed down
        // shows as well. The bars between the files keep bytes that moved from one file to the
        // next from looking unchanged.
        std::string all;
        for (int n = 1; n <= 6; ++n) all += "|" + readFileBytes(data + "/TAVI_1LN." + std::to_string(n));
        return all + "|" + readFileBytes(data + "/TAVI_HST.LOG");
    }
};

const char kRefused[] = "That line holds a word this board does not take. Please type another.";

// Two entries, two ways of matching: "darn" must catch "DARN" whatever the case, and "blast it"
// must catch "blast    it all" in spite of the extra spaces.
TEST(Filter, ALineWithAWordOfTheFilterIsRefusedAndTheCallerTypesAgain) {
    Board b("", "darn\r\nblast it\r\n");
    ASSERT_TRUE(b.startAndPick(2));
    ASSERT_TRUE(b.screen.waitFor("Maximum 60 Chars")) << b.screen.screenText();
    b.screen.send("What a DARN day\r");
    ASSERT_TRUE(b.screen.waitFor(kRefused)) << b.screen.screenText();
    // The entry screen afresh: its title box, prompt and ruler, the note
    // between them, and nothing of the word.
    EXPECT_NE(b.screen.rowText(0).find("\u2554"), std::string::npos) << b.screen.screenText();
    // The refused text has to be gone from the redrawn screen, not just followed by the note.
    EXPECT_EQ(b.screen.screenText().find("DARN"), std::string::npos) << b.screen.screenText();
    EXPECT_NE(b.screen.screenText().find("---------10--------20"), std::string::npos) << b.screen.screenText();
    b.screen.send("blast    it all\r");
    // The note from the first refusal may still be on the screen, so waiting for it alone could
    // succeed before the door has read the second line. The log entry proves that the second
    // refusal took place.
    ASSERT_TRUE(b.screen.waitUntil([&] { return b.log().find("blast    it all") != std::string::npos; }))
        << b.screen.screenText();
    ASSERT_TRUE(b.screen.waitFor(kRefused));
    b.screen.send("What a fine day\r");
    ASSERT_TRUE(b.screen.waitExit(5000)) << b.screen.screenText();
    EXPECT_EQ(b.line(1).name, "Jane Doe");
    EXPECT_EQ(b.line(1).text, "What a fine day");
    // The accepted line went in at 1 and moved Anna Lee down from 1 to 2, one step for one stored
    // line.
    EXPECT_EQ(b.line(2).name, "Anna Lee");
    EXPECT_EQ(readFileBytes(b.data + "/TAVI_HST.LOG"), "") << "no refused line went anywhere";
    std::string log = b.log();
    EXPECT_NE(log.find("TAVI: the line of Jane Doe holds a word of TAVI_BAD.TXT: refused: What a DARN day"),
              std::string::npos)
        << log;
}

TEST(Filter, AnEmptyLineAfterARefusalLeavesAsEver) {
    Board b("", "darn\n");
    ASSERT_TRUE(b.startAndPick(2));
    ASSERT_TRUE(b.screen.waitFor("Maximum 60 Chars"));
    b.screen.send("darn\r");
    ASSERT_TRUE(b.screen.waitFor(kRefused)) << b.screen.screenText();
    // Taken after the refusal, so the comparison covers just what the empty Enter does.
    std::string before = b.wallFiles();
    b.screen.send("\r");
    ASSERT_TRUE(b.screen.waitExit(5000)) << b.screen.screenText();
    EXPECT_EQ(b.wallFiles(), before);
}

// The line is typed first and the alias asked for afterwards. "Hi all" is sent once and must
// outlast the refused alias, to be stored under the second one.
TEST(Filter, ATypedAliasWithAWordOfTheFilterIsAskedForAgain) {
    Board b("FREE_ALIAS=Y\n", "darn\n");
    ASSERT_TRUE(b.startAndPick(3));
    ASSERT_TRUE(b.screen.waitFor("Maximum 60 Chars")) << b.screen.screenText();
    b.screen.send("Hi all\r");
    ASSERT_TRUE(b.screen.waitFor("ALIAS you want to use")) << b.screen.screenText();
    b.screen.send("Darn Man\r");
    ASSERT_TRUE(b.screen.waitFor("That alias holds a word this board does not take.")) << b.screen.screenText();
    b.screen.send("Nice Man\r");
    ASSERT_TRUE(b.screen.waitExit(5000)) << b.screen.screenText();
    EXPECT_EQ(b.line(1).name, "Nice Man");
    EXPECT_EQ(b.line(1).text, "Hi all");
    std::string log = b.log();
    EXPECT_NE(log.find("TAVI: the alias Darn Man of Jane Doe holds a word of TAVI_BAD.TXT: refused"), std::string::npos)
        << log;
    // The log line for an alias in use belongs to the accepted one alone; a refused alias must not
    // be recorded as used.
    EXPECT_EQ(log.find("used Darn Man as an ALIAS"), std::string::npos) << log;
    EXPECT_NE(log.find("TAVI ALIAS: Jane Doe used Nice Man as an ALIAS"), std::string::npos) << log;
}

// A filter file of escape sequences and control bytes is never sent to a
// caller, who meets only the note; its words still filter.
TEST(Filter, AHostileFilterFileNeverReachesTheScreen) {
    // The literal is split before "darn" because a hex escape takes in every hex digit that
    // follows: \x08 would swallow the d and the a. The word stands near the start with control
    // bytes on both sides, well inside the 32768 bytes named in the log, while the run of 40000 x
    // takes the file past them.
    Board b("", "\x1b[2J\x1b[H\x1b]0;owned\x07\n\x0c\x08" "darn\x0c\n\x1b[5m\n" + std::string(40000, 'x') + "\n");
    ASSERT_TRUE(b.startAndPick(2));
    ASSERT_TRUE(b.screen.waitFor("Maximum 60 Chars"));
    b.screen.send("oh darn\r");
    ASSERT_TRUE(b.screen.waitFor(kRefused)) << b.screen.screenText();
    // The corner of the title box still on the top row shows that the screen was drawn as usual
    // around the note.
    EXPECT_NE(b.screen.rowText(0).find("\u2554"), std::string::npos) << b.screen.screenText();
    EXPECT_EQ(b.screen.screenText().find("owned"), std::string::npos);
    b.screen.send("fine\r");
    ASSERT_TRUE(b.screen.waitExit(5000));
    EXPECT_EQ(b.line(1).text, "fine");
    EXPECT_NE(b.log().find("TAVI_BAD.TXT is longer than 32768 bytes"), std::string::npos) << b.log();
}

// Lines under the handle and under the real name count together, whatever the case: "JD" and "jane
// doe" make 2, which meets the limit of 2. Anna Lee's line is not counted.
TEST(FloodLimit, ACallerWhoSignsTheMostLinesIsToldSoBeforeTyping) {
    for (int item : {2, 3}) {
        SCOPED_TRACE(item == 2 ? "Use Real Name" : "Use Alias");
        Board b("MAX_OWN_LINES=2   ; the most lines one caller signs\n");
        b.writeWallLine(2, "JD", "by her handle");
        b.writeWallLine(3, "jane doe", "by her name");
        // Taken once all three lines are up and before the door starts, so it covers the whole
        // session.
        std::string before = b.wallFiles();
        ASSERT_TRUE(b.startAndPick(item));
        ASSERT_TRUE(b.screen.waitFor("You sign 2 of the wall's lines already, as many as one caller may."))
            << b.screen.screenText();
        EXPECT_EQ(b.screen.screenText().find("Maximum 60 Chars"), std::string::npos) << "no entry";
        EXPECT_NE(b.screen.rowText(0).find("\u2554"), std::string::npos) << b.screen.screenText();
        b.screen.send("\r");
        ASSERT_TRUE(b.screen.waitExit(5000)) << b.screen.screenText();
        EXPECT_EQ(b.wallFiles(), before) << "nothing stored, nothing moved";
    }
}

// The limit is compared with the lines already signed: 2 is below 3, so one more is taken, and the
// caller then signs exactly 3.
TEST(FloodLimit, BelowTheLimitTheLineIsStored) {
    Board b("MAX_OWN_LINES=3\n");
    b.writeWallLine(2, "JD", "by her handle");
    b.writeWallLine(3, "Jane Doe", "by her name");
    ASSERT_TRUE(b.startAndPick(2));
    ASSERT_TRUE(b.screen.waitFor("Maximum 60 Chars")) << b.screen.screenText();
    b.screen.send("A third one\r");
    ASSERT_TRUE(b.screen.waitExit(5000));
    EXPECT_EQ(b.line(1).name, "Jane Doe");
    EXPECT_EQ(b.line(1).text, "A third one");
}

}  // namespace
