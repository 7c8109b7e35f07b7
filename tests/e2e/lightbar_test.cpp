// The lightbar on row 24 as a caller drives it from a terminal: the cursor
// keys move the highlight, Enter acts on the item under it.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/door_screen.h"

namespace {

const char kRight[] = "\x1b[C", kLeft[] = "\x1b[D", kUp[] = "\x1b[A", kDown[] = "\x1b[B";

TEST(Lightbar, CursorKeysMoveTheHighlightAndWrap) {
    DoorDirs d;
    d.writeWallLine(1, "Anna Lee", "Hello from node 2.");
    PtyScreen screen;
    ASSERT_TRUE(screen.start(d.localArgs()));
    ASSERT_TRUE(waitForBar(screen, 1)) << screen.screenText();

    struct Step {
        const char* label;
        const char* key;
        int bar;  // the item under the highlight afterwards
    };
    const Step steps[] = {
        {"Right from Quit", kRight, 2},
        {"Up moves right", kUp, 3},
        {"Down moves left", kDown, 2},
        {"Left", kLeft, 1},
        {"Left from Quit wraps", kLeft, 5},
        {"Right from View History wraps", kRight, 1},
        {"Down from Quit wraps", kDown, 5},
        {"Up from View History wraps", kUp, 1},
    };
    for (const Step& step : steps) {
        screen.send(step.key);
        EXPECT_TRUE(waitForBar(screen, step.bar))
            << step.label << ": bar on " << highlightedItem(screen) << "\n" << screen.screenText();
    }
    EXPECT_EQ(screen.rowText(4).substr(0, 37), "Anna Lee         : Hello from node 2.");
    screen.send("\r");
    EXPECT_TRUE(screen.waitExit(2000));
}

TEST(Lightbar, EnterOnViewHistoryShowsTheLogThenTheWallComesBack) {
    DoorDirs d;
    d.writeWallLine(1, "Anna Lee", "Hello from node 2.");
    d.writeDataFile("TAVI_HST.LOG", historyEntry("Old Timer", "The very first line.") +
                                        historyEntry("Darkstar", "Trade Wars tonight?") +
                                        historyEntry("Zed", "Last one off the wall."));
    PtyScreen screen;
    ASSERT_TRUE(screen.start(d.localArgs()));
    ASSERT_TRUE(waitForBar(screen, 1)) << screen.screenText();

    screen.send(kLeft);
    ASSERT_TRUE(waitForBar(screen, 5)) << screen.screenText();
    screen.send("\r");
    ASSERT_TRUE(screen.waitFor("To Continue.")) << screen.screenText();
    std::string history = screen.screenText();
    for (const char* shown : {"Old Timer", "The very first line.", "Darkstar", "Trade Wars tonight?",
                              "Zed", "Last one off the wall."}) {
        EXPECT_NE(history.find(shown), std::string::npos) << shown << " missing:\n" << history;
    }
    EXPECT_EQ(history.find("Hello from node 2."), std::string::npos) << history;
    EXPECT_EQ(highlightedItem(screen), 0) << "the menu stays on the history screen";

    // Back at the wall, the bar opens where it was left.
    screen.send("\r");
    ASSERT_TRUE(waitForBar(screen, 5)) << screen.screenText();
    EXPECT_NE(screen.screenText().find("Hello from node 2."), std::string::npos);
    EXPECT_EQ(screen.screenText().find("Old Timer"), std::string::npos) << screen.screenText();
    screen.send(kRight);
    ASSERT_TRUE(waitForBar(screen, 1)) << screen.screenText();
    screen.send("\r");
    ASSERT_TRUE(screen.waitExit(2000));
    EXPECT_EQ(WEXITSTATUS(screen.exitStatus()), 0);
}

}  // namespace
