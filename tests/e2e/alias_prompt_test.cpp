// The free alias prompt through the real door: the line is typed, the wall
// is not touched until the alias is in. However the caller leaves there
// (the idle limit, the time running out, a kill; a hang-up is among the
// hang-up points), the wall stays as it was, and meanwhile other nodes see
// and add to the wall as it was.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include "tests/support/door_screen.h"
#include "tests/support/pty_screen.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wall_files.h"

namespace {

constexpr int kWallSize = 15;

std::string padded(const std::string& text) { return (text + std::string(60, ' ')).substr(0, 60); }

// A full wall and a history, FREE_ALIAS=Y, and callers to run on it.
struct AliasBoard : DoorDirs {
    const std::string history = historyEntry("Earlier", padded("An older line"));

    AliasBoard() {
        for (int n = 1; n <= kWallSize; ++n) writeWallLine(n, "W" + std::to_string(n), "line " + std::to_string(n));
        writeDataFile("TAVI_HST.LOG", history);
        writeFileBytes(system + "/TAVI.INI", "FREE_ALIAS=Y\r\n");
    }
    // A DOOR32.SYS for a caller with a handle, on standard input and output.
    std::string door32(const std::string& name, const std::string& handle, int node) const {
        std::string path = tmp.path() + "/DOOR32." + std::to_string(node);
        writeFileBytes(path, "0\r\n0\r\n38400\r\nTest BBS\r\n1\r\n" + name + "\r\n" + handle + "\r\n20\r\n60\r\n1\r\n" +
                                 std::to_string(node) + "\r\n");
        return path;
    }
    bool start(PtyScreen& screen, const std::string& dropfile, const std::vector<std::string>& more = {}) const {
        std::vector<std::string> args = {"--utf8", "-D", dropfile, "--system-dir", system};
        args.insert(args.end(), more.begin(), more.end());
        args.push_back(data);
        return screen.start(args, {{"WEX", system}});
    }
    // Takes the caller from the menu to the alias prompt, line typed.
    static bool toAliasPrompt(PtyScreen& screen, const std::string& line) {
        if (!waitForBar(screen, 1, 3000)) return false;
        screen.send("\x1b[C\x1b[C\r");  // Use Alias
        if (!screen.waitFor("Maximum 60 Chars")) return false;
        screen.send(line + "\r");
        return screen.waitFor("ALIAS you want to use");
    }
    // Every wall file and the history are as the board began.
    void expectAsItWas() const {
        for (int n = 1; n <= kWallSize; ++n) {
            EXPECT_EQ(readFileBytes(data + "/TAVI_1LN." + std::to_string(n)),
                      wallRecord("W" + std::to_string(n), "line " + std::to_string(n)))
                << "line " << n;
        }
        EXPECT_FALSE(fileExists(data + "/TAVI_1LN.16"));
        EXPECT_FALSE(fileExists(data + "/TAVI_1LN.NEW"));
        EXPECT_EQ(readFileBytes(data + "/TAVI_HST.LOG"), history);
    }
    std::string log() const { return readFileBytes(system + "/TAVI.LOG"); }
};

// The idle limit and the caller's time running out end the door at the
// alias prompt as a hang-up does: nothing on the wall has moved, no alias is
// logged.
TEST(AliasPrompt, TheIdleAndTimeLimitsThereLeaveTheWallAsItWas) {
    struct Way {
        const char* label;
        const char* said;  // on the screen as the door ends
    } ways[] = {
        {"the idle limit", "No key for too long"},
        {"the time running out", "Your time is up"},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.label);
        AliasBoard b;
        std::string dropfile = b.door32("Jane Doe", "JD", 1);
        std::vector<std::string> more = {"--idle", "2"};
        if (std::string(w.label) == "the time running out") {
            dropfile = b.tmp.path() + "/DOOR.SYS";
            writeFileBytes(dropfile, doorSysWithTimeLeft(5, "JD"));
            more = {};
        }
        PtyScreen screen;
        ASSERT_TRUE(b.start(screen, dropfile, more));
        ASSERT_TRUE(AliasBoard::toAliasPrompt(screen, "A line nobody signs")) << screen.screenText();
        ASSERT_TRUE(screen.waitFor(w.said, 9000)) << screen.screenText();
        ASSERT_TRUE(screen.waitExit(3000));
        b.expectAsItWas();
        EXPECT_FALSE(fileExists(b.data + "/TAVI.LCK")) << "the wall's lock was never taken";
        EXPECT_EQ(b.log().find("TAVI ALIAS"), std::string::npos) << b.log();
    }
}

// A door killed at the alias prompt leaves nothing to settle: the wall as
// it was, and the next caller's add pushes off the oldest line as ever.
TEST(AliasPrompt, AKillThereLeavesTheWallAsItWasForTheNextAdd) {
    AliasBoard b;
    {
        PtyScreen screen;
        ASSERT_TRUE(b.start(screen, b.door32("Jane Doe", "JD", 1)));
        ASSERT_TRUE(AliasBoard::toAliasPrompt(screen, "A line nobody signs")) << screen.screenText();
        screen.signal(SIGKILL);
        ASSERT_TRUE(screen.waitExit(2000));
        EXPECT_TRUE(WIFSIGNALED(screen.exitStatus()));
    }
    b.expectAsItWas();

    PtyScreen next;
    ASSERT_TRUE(b.start(next, b.door32("Bob Next", "", 2)));
    ASSERT_TRUE(writeLineUnderRealName(next, "The next caller's line")) << next.screenText();
    EXPECT_EQ(readFileBytes(b.data + "/TAVI_1LN.1"), wallRecord("Bob Next", "The next caller's line"));
    EXPECT_EQ(readFileBytes(b.data + "/TAVI_1LN.2"), wallRecord("W1", "line 1"));
    EXPECT_EQ(readFileBytes(b.data + "/TAVI_1LN.15"), wallRecord("W14", "line 14"));
    EXPECT_EQ(readFileBytes(b.data + "/TAVI_HST.LOG"), b.history + historyEntry("W15", padded("line 15")))
        << "the oldest line left, once, and no empty entry";
}

// While one caller types an alias, another node's caller sees the wall as
// it was (no blank line at the top, the oldest line still there) and adds a
// line to it; the first caller's line then goes on top, signed with the
// alias.
TEST(AliasPrompt, OtherNodesSeeTheWallAsItWasMeanwhile) {
    AliasBoard b;
    PtyScreen typing;
    ASSERT_TRUE(b.start(typing, b.door32("Jane Doe", "JD", 1)));
    ASSERT_TRUE(AliasBoard::toAliasPrompt(typing, "Signed in a moment")) << typing.screenText();
    b.expectAsItWas();

    PtyScreen other;
    ASSERT_TRUE(b.start(other, b.door32("Bob Other", "", 2)));
    ASSERT_TRUE(waitForBar(other, 1, 3000)) << other.screenText();
    EXPECT_EQ(other.rowText(4).substr(0, 25), "W1               : line 1") << other.screenText();
    EXPECT_NE(other.screenText().find("W15              : line 15"), std::string::npos) << other.screenText();
    ASSERT_TRUE(writeLineUnderRealName(other, "Added meanwhile")) << other.screenText();

    typing.send("Zorro\r");
    ASSERT_TRUE(typing.waitExit(3000)) << typing.screenText();
    EXPECT_EQ(readFileBytes(b.data + "/TAVI_1LN.1"), wallRecord("Zorro", "Signed in a moment"));
    EXPECT_EQ(readFileBytes(b.data + "/TAVI_1LN.2"), wallRecord("Bob Other", "Added meanwhile"));
    EXPECT_EQ(readFileBytes(b.data + "/TAVI_1LN.3"), wallRecord("W1", "line 1"));
    EXPECT_EQ(readFileBytes(b.data + "/TAVI_1LN.15"), wallRecord("W13", "line 13"));
    EXPECT_EQ(readFileBytes(b.data + "/TAVI_HST.LOG"),
              b.history + historyEntry("W15", padded("line 15")) + historyEntry("W14", padded("line 14")));
    EXPECT_NE(b.log().find("TAVI ALIAS: Jane Doe used Zorro as an ALIAS"), std::string::npos) << b.log();
}

}  // namespace
