// The host's notices (the inactivity warning, the time-left warnings) on the
// last row the caller's terminal reports: the pseudo-terminal's size, or
// what telnet's window-size option says; the cursor back where the door
// left it on terminals that know only one of the two ways to save it; what
// the notice covered back once the caller answers; and the goodbye on a
// row of its own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/door_screen.h"

namespace {

const char kIdleNotice[] = " Press a key, or you go back to the BBS in a moment.";
const char kDoor32[] = "0\r\n0\r\n38400\r\nTest BBS\r\n1\r\nJane Doe\r\nJD\r\n20\r\n60\r\n1\r\n1\r\n";

struct Caller : DoorDirs {
    Caller() { writeWallLine(1, "Anna Lee", "Hello from node 2."); }
    // The arguments for a caller from a dropfile: one whose inactivity
    // limit is 4 seconds, or (secondsLeft above 0) whose time is short.
    std::vector<std::string> args(int secondsLeft = 0) const {
        std::string dropfile = tmp.path() + (secondsLeft > 0 ? "/DOOR.SYS" : "/DOOR32.SYS");
        writeFileBytes(dropfile, secondsLeft > 0 ? doorSysWithTimeLeft(secondsLeft) : kDoor32);
        std::vector<std::string> a = {"-D", dropfile, "--utf8", "--system-dir", system, data};
        if (secondsLeft == 0) a.insert(a.end(), {"--idle", "4"});
        return a;
    }
};

// The row (from 0) the entry's input field is on, under the ruler; -1 when
// the entry is not on the screen.
int inputRow(const PtyScreen& screen) {
    for (int row = 0; row < 24; ++row) {
        if (screen.rowText(row).find("---------10") != std::string::npos) return row + 1;
    }
    return -1;
}

// Goes from the menu to the entry prompt.
bool toTheEntry(PtyScreen& screen) {
    if (!waitForBar(screen, 1)) return false;
    screen.send("\x1b[C\r");
    return screen.waitUntil([&] { return inputRow(screen) >= 0; });
}

// A terminal of 24 rows (SyncTERM or Qodem with their status lines on):
// the notice takes row 24, which at the menu is the bar's; the caller's key
// brings back what it covered, at the entry prompt an empty row.
TEST(Notices, OnATerminalOf24RowsTheLastRowAndBackWithTheNextKey) {
    struct Case {
        const char* what;
        int secondsLeft;
        std::string notice;
    } cases[] = {
        {"the inactivity warning", 0, kIdleNotice},
        {"the time-left warning", 11, " You have 10 seconds left."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Caller d;
        {
            SCOPED_TRACE("at the menu");
            PtyScreen screen(24, 80);
            ASSERT_TRUE(screen.start(d.args(c.secondsLeft)));
            ASSERT_TRUE(waitForBar(screen, 1)) << screen.screenText();
            ASSERT_TRUE(screen.waitUntil([&] { return screen.rowText(23) == c.notice; }, 4000)) << screen.screenText();
            EXPECT_EQ(screen.rowText(22), "") << "nothing else moved";
            screen.send("\x1b[C");
            EXPECT_TRUE(waitForBar(screen, 2)) << screen.screenText();
            screen.hangUp();
            EXPECT_TRUE(screen.waitExit(2000));
        }
        {
            SCOPED_TRACE("at the entry prompt");
            PtyScreen screen(24, 80);
            ASSERT_TRUE(screen.start(d.args(c.secondsLeft)));
            ASSERT_TRUE(toTheEntry(screen)) << screen.screenText();
            ASSERT_TRUE(screen.waitUntil([&] { return screen.rowText(23) == c.notice; }, 4000)) << screen.screenText();
            screen.send("ab");
            ASSERT_TRUE(screen.waitFor(" ab")) << screen.screenText();
            EXPECT_TRUE(screen.waitUntil([&] { return screen.rowText(23).empty(); })) << screen.screenText();
            EXPECT_EQ(screen.rowText(inputRow(screen)), " ab");
            screen.hangUp();
            EXPECT_TRUE(screen.waitExit(2000));
        }
    }
}

// The terminal's rows from telnet's window-size option, on a connection
// where nothing else tells them.
TEST(Notices, TheRowsTelnetReportsCount) {
    Caller d;
    PtyScreen screen(24, 80);
    ASSERT_TRUE(screen.startOnSocket(d.args(), true));
    ASSERT_TRUE(toTheEntry(screen)) << screen.screenText();
    ASSERT_TRUE(screen.waitUntil([&] { return screen.rowText(23) == kIdleNotice; }, 4000)) << screen.screenText();
    EXPECT_EQ(screen.rawOutput().find("\x1b[25;1H"), std::string::npos) << "a row the terminal does not have";
    screen.send("ab");
    ASSERT_TRUE(screen.waitFor(" ab")) << screen.screenText();
    EXPECT_TRUE(screen.waitUntil([&] { return screen.rowText(23).empty(); })) << screen.screenText();
    screen.hangUp();
    EXPECT_TRUE(screen.waitExit(2000));
}

// A terminal's own forms of the cursor's save and restore: the output
// passes through it on its way to the screen (a DEC terminal's, libvterm),
// each sequence replaced by what the screen takes for it, however the
// reads split them.
struct Forms {
    std::vector<std::pair<std::string, std::string>> replaced;
    std::string held;  // the start of a sequence cut off by a read
    std::string operator()(const std::string& bytes) {
        std::string in = held + bytes;
        held.clear();
        std::string out;
        for (size_t i = 0; i < in.size();) {
            bool done = false, partial = false;
            for (const auto& [from, to] : replaced) {
                if (in.compare(i, from.size(), from) == 0) {
                    out += to;
                    i += from.size();
                    done = true;
                    break;
                }
                size_t left = in.size() - i;
                if (left < from.size() && from.compare(0, left, in, i, left) == 0) partial = true;
            }
            if (done) continue;
            if (partial) {
                held = in.substr(i);
                break;
            }
            out.push_back(in[i++]);
        }
        return out;
    }
};

// Qodem knows no ESC 7 and ESC 8, only the ESC [ s and ESC [ u of ANSI.SYS;
// many a DEC emulation the other way round: on either the caller's typing
// goes on in the input field after a notice, and no form the terminal does
// not know shows.
TEST(Notices, TheCursorComesBackOnATerminalThatKnowsOneWayToSaveIt) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> forms;
    } cases[] = {
        {"only ESC [ s and ESC [ u (Qodem)",
         {{"\x1b" "7", ""}, {"\x1b" "8", ""}, {"\x1b[s", "\x1b" "7"}, {"\x1b[u", "\x1b" "8"}}},
        {"only ESC 7 and ESC 8", {{"\x1b[s", ""}, {"\x1b[u", ""}}},
        // Qodem as callers meet it: the DEC forms shown as text.
        {"ESC 7 and ESC 8 shown as text",
         {{"\x1b" "7", "^7"}, {"\x1b" "8", "^8"}, {"\x1b[s", "\x1b" "7"}, {"\x1b[u", "\x1b" "8"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Caller d;
        PtyScreen screen;
        auto terminal = std::make_shared<Forms>(Forms{c.forms, ""});
        screen.translateOutput([terminal](const std::string& bytes) { return (*terminal)(bytes); });
        ASSERT_TRUE(screen.start(d.args()));
        ASSERT_TRUE(toTheEntry(screen)) << screen.screenText();
        ASSERT_TRUE(screen.waitUntil([&] { return screen.rowText(24) == kIdleNotice; }, 4000)) << screen.screenText();
        screen.send("ab");
        ASSERT_TRUE(screen.waitFor(" ab")) << screen.screenText();
        EXPECT_EQ(screen.rowText(inputRow(screen)), " ab") << screen.screenText();
        EXPECT_TRUE(screen.waitUntil([&] { return screen.rowText(24).empty(); })) << screen.screenText();
        // Where the door's text left the cursor is known, it goes back by a
        // move: nothing a terminal could show as text.
        EXPECT_EQ(screen.screenText().find('^'), std::string::npos) << screen.screenText();
        screen.hangUp();
        EXPECT_TRUE(screen.waitExit(2000));
    }
}

// The goodbye after the inactivity warning stands on a row of its own,
// with nothing of the warning left on it.
TEST(Notices, TheGoodbyeClearsTheRowItIsWrittenOn) {
    Caller d;
    PtyScreen screen;
    ASSERT_TRUE(screen.start(d.args()));
    ASSERT_TRUE(waitForBar(screen, 1)) << screen.screenText();
    ASSERT_TRUE(screen.waitFor("Press a key", 4000)) << screen.screenText();
    ASSERT_TRUE(screen.waitFor("No key for too long", 4000)) << screen.screenText();
    ASSERT_TRUE(screen.waitExit(2000));
    bool found = false;
    for (int row = 0; row < 25; ++row) {
        if (screen.rowText(row).find("No key for too long") == std::string::npos) continue;
        EXPECT_EQ(screen.rowText(row), "No key for too long; back to the BBS.");
        found = true;
    }
    EXPECT_TRUE(found) << screen.screenText();
}

}  // namespace
