#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door_options.h"
#include "screens/keys.h"
#include "tests/support/scripted_host.h"

namespace {

// What the caller sees on row 24 for each highlighted item.
const std::string kMenuLine[] = {
    "",
    "\r\x04 \x03Quit\x04      Use Real Name\x04      Use Alias\x04      Get some Help\x04      View History\x04",
    "\r\x04 \x04Quit\x03      Use Real Name\x04      Use Alias\x04      Get some Help\x04      View History\x04",
    "\r\x04 \x04Quit\x04      Use Real Name\x03      Use Alias\x04      Get some Help\x04      View History\x04",
    "\r\x04 \x04Quit\x04      Use Real Name\x04      Use Alias\x03      Get some Help\x04      View History\x04",
    "\r\x04 \x04Quit\x04      Use Real Name\x04      Use Alias\x04      Get some Help\x03      View History\x04",
};

// The lines the n-th menu of the run drew (counted from 0): the texts sent
// after its move to row 24, up to the first text that is no menu line.
std::vector<std::string> menuDraws(const ScriptedHost& host, int n) {
    std::vector<std::string> lines;
    int menus = -1;
    for (const HostEvent& e : host.events) {
        if (e.what == "move_cursor") {
            if (menus == n) break;
            if (e.detail == "1 24") ++menus;
            continue;
        }
        if (menus != n || e.what != "caller_printf") continue;
        if (e.detail.compare(0, 3, "\r\x04 ") != 0) break;
        lines.push_back(e.detail);
    }
    return lines;
}

const char kUp[] = "\x1b[A";
const char kDown[] = "\x1b[B";
const char kRight[] = "\x1b[C";
const char kLeft[] = "\x1b[D";

struct MoveCase {
    const char* name;
    std::vector<std::string> keys;   // terminal bytes, in order
    std::vector<uint16_t> hookKeys;  // keys handed to the hook before them
    MenuChoice expected;
};

const MoveCase kMoveCases[] = {
    {"Enter at once", {"\r"}, {}, kChoiceQuit},
    {"Right", {kRight, "\r"}, {}, kChoiceRealName},
    {"Up moves right", {kUp, "\r"}, {}, kChoiceRealName},
    {"Left from Quit wraps", {kLeft, "\r"}, {}, kChoiceHistory},
    {"Down from Quit wraps", {kDown, "\r"}, {}, kChoiceHistory},
    {"Right to Use Alias", {kRight, kRight, "\r"}, {}, kChoiceAlias},
    {"Left twice to Help", {kLeft, kLeft, "\r"}, {}, kChoiceHelp},
    {"Right five times wraps", {kRight, kRight, kRight, kRight, kRight, "\r"}, {}, kChoiceQuit},
    {"Up from View History wraps", {kDown, kUp, kUp, "\r"}, {}, kChoiceRealName},
    {"there and back", {kRight, kRight, kLeft, "\r"}, {}, kChoiceRealName},
    {"no hot keys", {"q2uHh \t\x1b[H\x1b[K\x1b[Z\x1bx", "\r"}, {}, kChoiceQuit},
    {"lone ESC", {"\x1b", "\r"}, {}, kChoiceQuit},
    {"hook keys", {"\r"}, {kKeyRight, kKeyRight}, kChoiceAlias},
    {"hook keys ignored", {"\r"}, {kKeyHome, kKeyTab, kKeyDelete}, kChoiceQuit},
};

TEST(Menu, MovesTheBar) {
    for (const MoveCase& c : kMoveCases) {
        ScriptedHost host;
        for (uint16_t code : c.hookKeys) host.hookKey(code);
        // Each key a moment after the last, as a caller types.
        uint64_t at = 0;
        for (const std::string& k : c.keys) host.keys(k, at += 300);
        host.run({"DATA"});
        EXPECT_EQ(options.menuChoice, c.expected) << c.name;
        std::vector<std::string> draws = menuDraws(host, 0);
        ASSERT_FALSE(draws.empty()) << c.name;
        EXPECT_EQ(draws.front(), kMenuLine[kChoiceQuit]) << c.name;
        EXPECT_EQ(draws.back(), kMenuLine[c.expected]) << c.name;
    }
}

// With HOTKEYS=Y an item's letter chooses it at once, the bar drawn on it
// with the classic menu line; an escape sequence the reader does not know
// is no ESC, and other keys do as ever.
TEST(Menu, HotKeys) {
    const MoveCase cases[] = {
        {"q", {"q"}, {}, kChoiceQuit},
        {"Q after a move", {kRight, "Q"}, {}, kChoiceQuit},
        {"lone ESC", {kRight, "\x1b"}, {}, kChoiceQuit},
        {"r", {"r"}, {}, kChoiceRealName},
        {"A", {"A"}, {}, kChoiceAlias},
        {"h", {"h"}, {}, kChoiceHelp},
        {"?", {"?"}, {}, kChoiceHelp},
        {"V", {"V"}, {}, kChoiceHistory},
        {"an unknown sequence is no key", {kRight, "\x1b[V", "\r"}, {}, kChoiceRealName},
        {"other keys as ever", {kRight, "xz1\t", kRight, "\r"}, {}, kChoiceAlias},
    };
    for (const MoveCase& c : cases) {
        ScriptedHost host;
        host.writeSystemFile("TAVI.INI", "HOTKEYS=Y\n");
        uint64_t at = 0;
        for (const std::string& k : c.keys) host.keys(k, at += 300);
        host.run({"DATA"});
        std::vector<std::string> draws = menuDraws(host, 0);
        ASSERT_FALSE(draws.empty()) << c.name;
        EXPECT_EQ(draws.back(), kMenuLine[c.expected]) << c.name;
        EXPECT_EQ(host.eventsNamed("move_cursor").size(), 1u + (c.expected >= kChoiceHelp)) << c.name;
    }
}

TEST(Menu, DrawsOnRow24) {
    ScriptedHost host;
    host.keys("\r");
    host.run({"DATA"});
    std::vector<HostEvent> moves = host.eventsNamed("move_cursor");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].detail, "1 24");
    // After Enter the cursor stays at the end of the line: no line feed.
    EXPECT_EQ(host.outputSince(moves[0].outputOffset), kMenuLine[1] + kMenuLine[1]);
}

TEST(Menu, EachKeySendsOneLine) {
    ScriptedHost host;
    host.keys(std::string(20, 'x') + "\r");
    host.run({"DATA"});
    std::vector<HostEvent> moves = host.eventsNamed("move_cursor");
    ASSERT_EQ(moves.size(), 1u);
    std::string expected;
    for (int i = 0; i < 22; ++i) expected += kMenuLine[1];  // first draw, 20 keys, Enter
    EXPECT_EQ(host.outputSince(moves[0].outputOffset), expected);
}

TEST(Menu, OpensOnTheItemChosenBefore) {
    struct PassCase {
        const char* name;
        std::vector<std::string> firstPass;   // ends on help or history
        std::vector<std::string> secondPass;  // moves on to Quit
        MenuChoice chosen;
    };
    const PassCase cases[] = {
        {"help then quit", {kLeft, kLeft, "\r"}, {kRight, kRight, "\r"}, kChoiceHelp},
        {"history then quit", {kLeft, "\r"}, {kRight, "\r"}, kChoiceHistory},
    };
    for (const PassCase& c : cases) {
        ScriptedHost host;
        uint64_t at = 0;
        for (const std::string& k : c.firstPass) host.keys(k, at += 300);
        for (const std::string& k : c.secondPass) host.keys(k, at += 300);
        host.run({"DATA"});
        EXPECT_FALSE(host.hungUp) << c.name;
        EXPECT_EQ(options.menuChoice, kChoiceQuit) << c.name;
        EXPECT_EQ(host.eventsNamed("move_cursor").size(), 2u) << c.name;
        std::vector<std::string> second = menuDraws(host, 1);
        ASSERT_FALSE(second.empty()) << c.name;
        EXPECT_EQ(second.front(), kMenuLine[c.chosen]) << c.name;
    }
}

}  // namespace
