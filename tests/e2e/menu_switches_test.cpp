// The menus and the entry as TAVI.INI's switches change them, through the
// real binary: hot keys in the lightbar, the numbered menu for a caller
// without ANSI, and the preview of a new line before it is posted.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/door_screen.h"
#include "tests/support/pty_screen.h"

namespace {

// A board of switches with Anna Lee's line on its wall.
struct Board : SwitchedBoard {
    explicit Board(const std::string& ini, int emulation = 1) : SwitchedBoard(ini, emulation) {
        writeWallLine(1, "Anna Lee", "Hello from node 2.");
    }
};

TEST(HotKeys, ALetterChoosesItsItemAndEscLeaves) {
    struct Case {
        const char* key;
        const char* shows;  // what the item shows; "" when the door ends
    } cases[] = {
        {"q", ""},
        {"Q", ""},
        {"\x1b", ""},  // a lone ESC, settled by the key reader's wait
        {"r", "Maximum 60 Chars"},
        {"A", "Maximum 60 Chars"},
        {"h", "-- more --"},
        {"?", "-- more --"},
        {"v", "To Continue."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key[0] == '\x1b' ? "ESC" : c.key);
        Board b("HOTKEYS=Y\n");
        b.writeDataFile("TAVI_HST.LOG", historyEntry("Old Timer", "The very first line."));
        PtyScreen screen;
        ASSERT_TRUE(b.start(screen));
        ASSERT_TRUE(waitForBar(screen, 1)) << screen.screenText();
        screen.send(c.key);
        if (c.shows[0] == '\0') {
            ASSERT_TRUE(screen.waitExit(3000)) << screen.screenText();
            continue;
        }
        ASSERT_TRUE(screen.waitFor(c.shows)) << screen.screenText();
        screen.hangUp();
        ASSERT_TRUE(screen.waitExit(3000));
    }
}

// Other keys do as ever, the menu line reads as ever, and a key the
// terminal sends as a sequence the door does not know leaves nothing.
TEST(HotKeys, OtherKeysAsEverAndTheMenuLineUnchanged) {
    Board b("HOTKEYS=Y\n");
    PtyScreen screen;
    ASSERT_TRUE(b.start(screen));
    ASSERT_TRUE(waitForBar(screen, 1)) << screen.screenText();
    EXPECT_EQ(screen.rowText(kMenuRow), kMenuRowText);
    screen.send("\x1b[C");
    ASSERT_TRUE(waitForBar(screen, 2)) << screen.screenText();
    // Delete, Page Up and F1 as terminals send them, and keys of no item.
    screen.send("\x1b[3~\x1b[5~\x1bOP\x1b[V" "xz1 ");
    screen.pump(600);
    EXPECT_FALSE(screen.exited()) << screen.screenText();
    EXPECT_EQ(highlightedItem(screen), 2) << screen.screenText();
    screen.send("\r");
    ASSERT_TRUE(screen.waitFor("Maximum 60 Chars")) << screen.screenText();
    screen.hangUp();
    ASSERT_TRUE(screen.waitExit(3000));

    // Without the switch a letter is no key of the menu, as the classic one.
    Board off("");
    PtyScreen classic;
    ASSERT_TRUE(off.start(classic));
    ASSERT_TRUE(waitForBar(classic, 1)) << classic.screenText();
    classic.send("q\x1b");
    classic.pump(600);
    EXPECT_FALSE(classic.exited());
    EXPECT_EQ(highlightedItem(classic), 1);
    classic.send("\r");
    ASSERT_TRUE(classic.waitExit(3000));
}

TEST(NumberedMenu, ACallerWithoutAnsiReachesHelpAndHistory) {
    Board b("NUMBERED_MENU=Y\n", 0);
    b.writeDataFile("TAVI_HST.LOG", historyEntry("Old Timer", "The very first line."));
    PtyScreen screen;
    ASSERT_TRUE(b.start(screen));
    ASSERT_TRUE(screen.waitFor("Your choice (1-5):")) << screen.screenText();
    EXPECT_NE(screen.screenText().find(" 1) Quit   2) Use Real Name   3) Use Alias   4) Get some Help   5) View History"),
              std::string::npos)
        << screen.screenText();
    EXPECT_EQ(screen.screenText().find("Would you like"), std::string::npos);
    screen.send("x9");  // no item's
    screen.pump(300);
    EXPECT_FALSE(screen.exited());
    screen.send("4");
    ASSERT_TRUE(screen.waitFor("-- more --")) << screen.screenText();
    screen.send("q");
    ASSERT_TRUE(screen.waitFor("-- end --")) << screen.screenText();
    screen.send("\r");
    ASSERT_TRUE(screen.waitFor("Your choice (1-5):")) << screen.screenText();
    screen.send("5");
    ASSERT_TRUE(screen.waitFor("Old Timer")) << screen.screenText();
    ASSERT_TRUE(screen.waitFor("To Continue.")) << screen.screenText();
    screen.send("\r");
    ASSERT_TRUE(screen.waitFor("Your choice (1-5):")) << screen.screenText();
    screen.send("3");
    ASSERT_TRUE(screen.waitFor("Maximum 60 Chars")) << screen.screenText();
    screen.send("From a plain terminal\r");
    ASSERT_TRUE(screen.waitExit(3000));
    EXPECT_EQ(screen.rawOutput().find('\x1b'), std::string::npos);
    EXPECT_EQ(b.lineOne().substr(0, 2), "JD") << "Use Alias signs with the handle";
    EXPECT_NE(b.lineOne().find("From a plain terminal"), std::string::npos);
}

// The numbered menu is for callers without ANSI only; with USE_CURSKEYS=N
// an ANSI caller keeps the question, and so does every caller while the
// switch is off.
TEST(NumberedMenu, TheQuestionStaysWhereItWas) {
    struct Case {
        const char* ini;
        int emulation;
        const char* shows;
    } cases[] = {
        {"NUMBERED_MENU=Y\nUSE_CURSKEYS=N\n", 1, "Would you like to enter a OneLiner"},
        {"", 0, "Would you like to enter a OneLiner"},
        {"NUMBERED_MENU=Y\nUSE_CURSKEYS=N\nHOTKEYS=Y\n", 0, "Your choice (1-5):"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        Board b(c.ini, c.emulation);
        PtyScreen screen;
        ASSERT_TRUE(b.start(screen));
        ASSERT_TRUE(screen.waitFor(c.shows)) << screen.screenText();
        // With HOTKEYS the numbered menu takes the letters as well.
        screen.send(std::string(c.shows).find("choice") != std::string::npos ? "q" : "n");
        ASSERT_TRUE(screen.waitExit(3000)) << screen.screenText();
    }
}

TEST(ConfirmLine, TheLineAsTheWallWillShowItThenYesOrNo) {
    struct Case {
        const char* answer;
        bool stored;
    } cases[] = {
        {"y", true}, {"\r", true}, {"n", false}, {"N", false}, {"\x1b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer[0] == '\x1b' ? "ESC" : c.answer[0] == '\r' ? "Enter" : c.answer);
        Board b("CONFIRM_LINE=Y\nPIPE_CODES=Y\n");
        PtyScreen screen;
        ASSERT_TRUE(b.start(screen));
        ASSERT_TRUE(waitForBar(screen, 1)) << screen.screenText();
        screen.send("\x1b[C\r");
        ASSERT_TRUE(screen.waitFor("Maximum 60 Chars")) << screen.screenText();
        screen.send("|12Hi %FIRSTNAME, it is |14%DATE\r");
        ASSERT_TRUE(screen.waitFor("Post it? (Y/n)")) << screen.screenText();
        int row = -1;
        for (int r = 0; r < 25; ++r) {
            if (screen.rowText(r).rfind("Jane Doe", 0) == 0) row = r;
        }
        ASSERT_GE(row, 0) << screen.screenText();
        EXPECT_EQ(screen.rowText(row).substr(0, 31), "Jane Doe         : Hi Jane, it ");
        EXPECT_EQ(screen.cellColour(row, 19).index, 1) << "|12 shows as its colour";
        EXPECT_EQ(screen.cellColour(row, 0).index, 3) << "the name in the wall's colour";
        EXPECT_EQ(b.lineOne().substr(0, 8), "Anna Lee") << "stored before the answer";
        screen.send(c.answer);
        ASSERT_TRUE(screen.waitExit(3000)) << screen.screenText();
        if (c.stored) {
            EXPECT_EQ(b.lineOne().substr(0, 8), "Jane Doe");
            EXPECT_NE(b.lineOne().find("|12Hi %FIRSTNAME, it is |14%DATE"), std::string::npos) << "stored as typed";
        } else {
            EXPECT_EQ(b.lineOne().substr(0, 8), "Anna Lee");
            EXPECT_EQ(readFileBytes(b.data + "/TAVI_HST.LOG"), "") << "nothing moved to the history";
        }
    }
}

}  // namespace
