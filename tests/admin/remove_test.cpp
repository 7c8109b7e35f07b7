// tavi-admin remove: the line leaves the wall, the lines below it move up so
// that no gap is left, the history is untouched unless --to-history, and the
// BBS log keeps who removed what.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "tests/admin/admin_process.h"
#include "tests/support/door_screen.h"

namespace {

constexpr int kWall = 5;
const std::string kEarlier = historyEntry("Earlier", "an older line");

// A full wall of five lines, a history of one entry and the lock file.
void writeFullWall(const DoorDirs& dirs) {
    for (int n = 1; n <= kWall; ++n) dirs.writeWallLine(n, "W" + std::to_string(n), "line " + std::to_string(n));
    dirs.writeDataFile("TAVI_HST.LOG", kEarlier);
    dirs.writeDataFile("TAVI.LCK", "");
}

std::vector<std::string> adminArgs(const DoorDirs& dirs, const std::vector<std::string>& command) {
    return commandArgs(dirs, kWall, command);
}

struct RemoveCase {
    int position;
    bool toHistory;
    const char* reason;  // null for none
};

TEST(AdminRemove, TheLinesBelowMoveUp) {
    const RemoveCase cases[] = {
        {1, false, nullptr}, {3, false, "spam, as the rules say"}, {5, false, nullptr},
        {1, true, nullptr},  {3, true, "moved to the history"},    {5, true, nullptr},
    };
    for (const RemoveCase& c : cases) {
        const std::string what = "line " + std::to_string(c.position) + (c.toHistory ? " to the history" : "");
        DoorDirs dirs;
        writeFullWall(dirs);
        std::vector<std::string> command = {"remove", std::to_string(c.position)};
        if (c.toHistory) command.push_back("--to-history");
        if (c.reason != nullptr) command.insert(command.end(), {"--reason", c.reason});
        ProgramResult r = runAdmin(adminArgs(dirs, command));
        EXPECT_EQ(r.status, 0) << what << ": " << r.err;
        const std::string removed = "W" + std::to_string(c.position) + ": line " + std::to_string(c.position);
        EXPECT_EQ(r.out, "removed line " + std::to_string(c.position) + (c.toHistory ? ", to the history" : "") +
                             ": " + removed + "\n")
            << what;

        int n = 1;
        for (int old = 1; old <= kWall; ++old) {
            if (old == c.position) continue;
            EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_1LN." + std::to_string(n++)),
                      wallRecord("W" + std::to_string(old), "line " + std::to_string(old)))
                << what << ", old line " << old;
        }
        EXPECT_FALSE(fileExists(dirs.data + "/TAVI_1LN.5")) << what;
        // Logged as if it had fallen off: as the wall showed it, 60 columns.
        std::string entry = historyEntry("W" + std::to_string(c.position),
                                         "line " + std::to_string(c.position) + std::string(54, ' '));
        EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_HST.LOG"), kEarlier + (c.toHistory ? entry : "")) << what;
        EXPECT_EQ(readFileBytes(dirs.data + "/TAVI.LCK"), "") << what;

        std::string log = readFileBytes(dirs.system + "/TAVI.LOG");
        std::string line = "TAVI: " + loginName() + " removed line " + std::to_string(c.position) + " with tavi-admin" +
                           (c.toHistory ? ", to the history" : "") + " (" + removed + ")" +
                           (c.reason != nullptr ? std::string(": ") + c.reason : "") + "\n";
        EXPECT_NE(log.find(line), std::string::npos) << what << ": " << log;
    }
}

TEST(AdminRemove, AGapBelowMovesUpAsItStands) {
    DoorDirs dirs;
    for (int n : {1, 2, 4, 5}) dirs.writeWallLine(n, "W" + std::to_string(n), "line " + std::to_string(n));
    ProgramResult r = runAdmin(adminArgs(dirs, {"remove", "1"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_1LN.1"), wallRecord("W2", "line 2"));
    EXPECT_FALSE(fileExists(dirs.data + "/TAVI_1LN.2"));
    EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_1LN.3"), wallRecord("W4", "line 4"));
    EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_1LN.4"), wallRecord("W5", "line 5"));
    EXPECT_FALSE(fileExists(dirs.data + "/TAVI_1LN.5"));
    EXPECT_FALSE(fileExists(dirs.data + "/TAVI_HST.LOG")) << "the history is not touched";
}

TEST(AdminRemove, AnEmptyPlaceholderLeavesNoEntry) {
    DoorDirs dirs;
    writeFullWall(dirs);
    dirs.writeDataFile("TAVI_1LN.2", "");
    ProgramResult r = runAdmin(adminArgs(dirs, {"remove", "2", "--to-history"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "removed line 2: an empty placeholder\n");
    EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_1LN.2"), wallRecord("W3", "line 3"));
    EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_HST.LOG"), kEarlier);
}

TEST(AdminRemove, StoredBytesCannotDriveTheTerminal) {
    DoorDirs dirs;
    writeFullWall(dirs);
    dirs.writeWallLine(2, "Evil\x1b]0;owned\x07", "\x1b[2Jgone \\ \xb0");
    ProgramResult r = runAdmin(adminArgs(dirs, {"remove", "2"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "removed line 2: Evil\\x1b]0;owned\\x07: \\x1b[2Jgone \\\\ \u2591\n");
    // The BBS log is one line per message: its control bytes are blanks.
    std::string log = readFileBytes(dirs.system + "/TAVI.LOG");
    EXPECT_NE(log.find("(Evil ]0;owned :  [2Jgone \\ \xb0)\n"), std::string::npos) << log;
}

// A caller of an older door who chose "Use Alias" holds an empty line while
// typing the alias, wherever other adds move it: removing it would send the
// caller's line to the history instead of onto the wall, so it is refused.
TEST(AdminRemove, ThePlaceOfACallerWhoIsChoosingANameStays) {
    DoorDirs dirs;
    auto args = [&](const std::vector<std::string>& command) { return commandArgs(dirs, 15, command); };
    CallerChoosingAName caller;
    ASSERT_TRUE(caller.start(dirs, "Mine, signed in a moment"));
    ASSERT_EQ(readFileBytes(dirs.data + "/TAVI_1LN.1"), "");
    const std::string history = readFileBytes(dirs.data + "/TAVI_HST.LOG");
    // Another line moves the caller's place down to line 2.
    ASSERT_EQ(runAdmin(args({"add", "--name", "Sysop", "News"})).status, 0);
    const std::string refused = " was not removed: the place of a caller who is choosing a name; a door holds it\n";
    for (int place : {2, 1}) {
        auto before = snapshot(dirs.data);
        const std::string log = readFileBytes(dirs.system + "/TAVI.LOG");
        ProgramResult r = runAdmin(args({"remove", std::to_string(place), "--to-history"}));
        EXPECT_EQ(r.status, 1) << place;
        EXPECT_EQ(r.err, "tavi-admin: remove: line " + std::to_string(place) + refused);
        EXPECT_EQ(r.out, "") << place;
        EXPECT_EQ(snapshot(dirs.data), before) << place;
        EXPECT_EQ(readFileBytes(dirs.system + "/TAVI.LOG"), log) << place;
        // Line 1 goes, and the caller's place moves up into its position.
        if (place == 2) {
            ASSERT_EQ(runAdmin(args({"remove", "1"})).status, 0);
        }
    }
    ASSERT_TRUE(caller.finish("Zorro"));
    EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_1LN.1"), wallRecord("Zorro", "Mine, signed in a moment"));
    EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_1LN.2"), wallRecord("Anna", "Hello"));
    EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_HST.LOG"), history);
}

struct BadCase {
    std::vector<std::string> command;
    int status;
    const char* message;  // the one line of stderr
};

TEST(AdminRemove, BadPositionsAndMissingLinesChangeNothing) {
    const BadCase cases[] = {
        {{"remove", "0"}, 2, "tavi-admin: remove: bad position '0' (1 to 5)"},
        {{"remove", "6"}, 2, "tavi-admin: remove: bad position '6' (1 to 5)"},
        {{"remove", "two"}, 2, "tavi-admin: remove: bad position 'two' (1 to 5)"},
        {{"remove", "+1"}, 2, "tavi-admin: remove: bad position '+1' (1 to 5)"},
        {{"remove"}, 2, "tavi-admin: remove: too few arguments (try 'tavi-admin --help')"},
        {{"remove", "1", "--reason", "5 \u20ac"}, 2, "tavi-admin: remove: the reason holds U+20AC, which code page 437 lacks"},
        {{"remove", "1", "--to-history=yes"}, 2, "tavi-admin: remove: option '--to-history' takes no value"},
        {{"remove", "4"}, 1, "tavi-admin: remove: line 4 was not removed: no line stands there"},
    };
    for (const BadCase& c : cases) {
        DoorDirs dirs;
        for (int n = 1; n <= 3; ++n) dirs.writeWallLine(n, "W" + std::to_string(n), "line " + std::to_string(n));
        dirs.writeDataFile("TAVI.LCK", "");
        auto before = snapshot(dirs.data);
        ProgramResult r = runAdmin(adminArgs(dirs, c.command));
        EXPECT_EQ(r.status, c.status) << c.message;
        EXPECT_EQ(r.err, std::string(c.message) + "\n");
        EXPECT_EQ(r.out, "") << c.message;
        EXPECT_EQ(snapshot(dirs.data), before) << c.message;
        EXPECT_FALSE(fileExists(dirs.system + "/TAVI.LOG")) << c.message;
    }
}

}  // namespace
