// A caller whose time is short is told so on the bottom row, below the
// menu, without disturbing the door's screen.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/door_screen.h"

namespace {

TEST(TimeLeft, TheWarningDueShowsOnTheBottomRowAndTheMenuStays) {
    struct Case {
        int secondsLeft;
        const char* shown;
        const char* notShown;  // a warning already past at the start
    } cases[] = {
        {11, "You have 10 seconds left.", "1 minute"},
        {62, "You have 1 minute left.", "2 minutes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        DoorDirs d;
        d.writeWallLine(1, "Anna Lee", "Hello from node 2.");
        std::string dropfile = d.tmp.path() + "/DOOR.SYS";
        writeFileBytes(dropfile, doorSysWithTimeLeft(c.secondsLeft));
        PtyScreen screen;
        ASSERT_TRUE(screen.start({"-D", dropfile, "--utf8", "--system-dir", d.system, d.data}));
        ASSERT_TRUE(waitForBar(screen, 1)) << screen.screenText();
        ASSERT_TRUE(screen.waitFor(c.shown, 4000)) << screen.screenText();
        EXPECT_EQ(screen.rowText(24), std::string(" ") + c.shown);
        EXPECT_EQ(screen.rawOutput().find(c.notShown), std::string::npos);
        // The menu still works where it was.
        EXPECT_EQ(highlightedItem(screen), 1);
        EXPECT_EQ(screen.rowText(4).substr(0, 37), "Anna Lee         : Hello from node 2.");
        screen.send("\x1b[C");
        EXPECT_TRUE(waitForBar(screen, 2)) << screen.screenText();
        screen.hangUp();
        EXPECT_TRUE(screen.waitExit(2000));
    }
}

}  // namespace
