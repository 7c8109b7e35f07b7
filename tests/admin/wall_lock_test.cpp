// Every changing command of tavi-admin runs under the wall lock, as the
// door's adds do: it waits while another process holds the lock, and
// several tools changing the wall at once lose and double nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/admin/admin_process.h"
#include "tests/support/crash_sweep.h"
#include "tests/support/door_screen.h"

namespace {

constexpr int kWall = 5;

struct LockedCase {
    const char* what;
    std::vector<std::string> command;
    const char* done;  // what the command prints once it has the lock
};

TEST(AdminLock, EveryChangeWaitsWhileAnotherProcessHoldsTheLock) {
    const LockedCase cases[] = {
        {"add", {"add", "--name", "Sysop", "Hello"}, "stored as line 1: Sysop: Hello\n"},
        {"remove", {"remove", "1"}, "removed line 1: W1: line 1\n"},
        {"repair", {"repair"}, "moved TAVI_1LN.3 up to TAVI_1LN.2\n"},
        {"history --keep", {"history", "--keep", "0"}, "cut 1 entry from the history, kept the last 0 entries\n"},
    };
    for (const LockedCase& c : cases) {
        DoorDirs dirs;
        dirs.writeWallLine(1, "W1", "line 1");
        dirs.writeWallLine(3, "W3", "line 3");  // a gap for repair to close
        dirs.writeDataFile("TAVI.LCK", "");
        if (c.command[0] == "history") dirs.writeDataFile("TAVI_HST.LOG", historyEntry("Old", "an old line"));
        // A node in the middle of its add holds the lock.
        WallLockHolder node(dirs.data + "/TAVI.LCK", "tavi");
        ASSERT_GT(node.pid, 0);
        auto before = snapshot(dirs.data);
        StartedProgram tool = startAdmin(commandArgs(dirs, kWall, c.command));
        EXPECT_TRUE(waitForError(&tool, "tavi-admin: another process is changing the wall; waiting for it (up to 30 "
                                        "seconds)\n"))
            << c.what << ": " << tool.result.err;
        EXPECT_EQ(snapshot(dirs.data), before) << c.what << ": changed while the lock was held";
        node.release();
        ProgramResult r = finishProgram(&tool);
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err << r.out;
        EXPECT_NE(r.out.find(c.done), std::string::npos) << c.what << ": " << r.out;
        EXPECT_NE(snapshot(dirs.data), before) << c.what;
    }
}

// The lines of the wall and the history, each with the number of times it
// stands there.
std::map<std::string, int> storedLines(const DoorDirs& dirs, std::string* why) {
    std::map<std::string, int> seen;
    for (int n = 1; n <= kWall; ++n) {
        std::string bytes = readFileBytes(dirs.data + "/TAVI_1LN." + std::to_string(n));
        StoredLine line;
        if (!bytes.empty() && parseWallRecord(bytes, &line, why)) ++seen[line.name + ": " + line.text];
    }
    std::vector<StoredLine> entries;
    if (parseHistory(readFileBytes(dirs.data + "/TAVI_HST.LOG"), &entries, why)) {
        for (const StoredLine& e : entries) ++seen[e.name + ": " + e.text];
    }
    return seen;
}

TEST(AdminLock, ToolsAddingAndRemovingAtOnceLoseAndDoubleNothing) {
    DoorDirs dirs;
    std::vector<std::string> lines;
    for (int n = 1; n <= kWall; ++n) {
        dirs.writeWallLine(n, "W" + std::to_string(n), "line " + std::to_string(n));
        lines.push_back("W" + std::to_string(n) + ": line " + std::to_string(n));
    }
    std::vector<StartedProgram> tools;
    auto args = [&](const std::vector<std::string>& command) { return commandArgs(dirs, kWall, command); };
    for (int i = 1; i <= 8; ++i) {
        std::string text = "added line " + std::to_string(i);
        lines.push_back("A" + std::to_string(i) + ": " + text);
        tools.push_back(startAdmin(args({"add", "--name", "A" + std::to_string(i), text})));
        if (i % 2 == 0) tools.push_back(startAdmin(args({"remove", "1"})));
    }
    std::vector<std::string> removed;
    for (StartedProgram& tool : tools) {
        ProgramResult r = finishProgram(&tool);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string prefix = "removed line 1: ";
        if (r.out.rfind(prefix, 0) == 0) removed.push_back(r.out.substr(prefix.size(), r.out.size() - prefix.size() - 1));
    }
    EXPECT_EQ(removed.size(), 4u);
    std::string why;
    std::map<std::string, int> seen = storedLines(dirs, &why);
    EXPECT_EQ(why, "");
    for (const std::string& line : lines) {
        bool gone = std::find(removed.begin(), removed.end(), line) != removed.end();
        EXPECT_EQ(seen[line], gone ? 0 : 1) << line;
    }
    // Closed up: whatever the order, the lines stand from line 1 without a gap.
    bool ended = false;
    for (int n = 1; n <= kWall; ++n) {
        bool there = fileExists(dirs.data + "/TAVI_1LN." + std::to_string(n));
        EXPECT_FALSE(there && ended) << "a gap above line " << n;
        ended = ended || !there;
    }
}

}  // namespace
