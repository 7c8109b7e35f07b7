// When a line was written: each wall file keeps the modification time of
// its writing through every move down the wall, in an add (a rename keeps
// it), a free alias's too, in a batch (whose copies are
// given the time of the line they hold) and in a batch that a crash cut
// short and the next holder of the lock finished from its note.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/support/crash_sweep.h"
#include "tests/support/scripted_host.h"
#include "wall/wall_add.h"
#include "wall/wall_batch.h"
#include "wall/wall_lock.h"

namespace {

constexpr int kWall = 5;

// A distinct time in the past for the line first written as "W<n>": a DOS-era
// copy's file keeps such a time too. Nanoseconds included, as a rename keeps
// them.
struct timespec writtenTime(int n) { return {static_cast<time_t>(700000000 + 86400 * n), 1000 * n}; }

// Sets a data file's time of writing.
void setTime(const ScriptedHost& host, const std::string& name, const struct timespec& when) {
    ASSERT_TRUE(setWrittenTime(host.dataPath(name), when.tv_sec, when.tv_nsec)) << name;
}

// A wall of lines W1 to W<count>, each with its own time.
void writeTimedWall(ScriptedHost& host, int count) {
    for (int n = 1; n <= count; ++n) {
        host.writeWallLine(n, "W" + std::to_string(n), "line " + std::to_string(n));
        setTime(host, "TAVI_1LN." + std::to_string(n), writtenTime(n));
    }
    host.writeDataFile("TAVI_HST.LOG", "");
}

struct timespec timeOf(const ScriptedHost& host, int position) {
    struct stat st = {};
    stat(host.dataPath("TAVI_1LN." + std::to_string(position)).c_str(), &st);
    return st.st_mtim;
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// "W<n>" when position holds the line first written as W<n>, with W<n>'s
// time; else what it holds.
std::string holder(const ScriptedHost& host, int position) {
    StoredLine line;
    std::string why;
    if (!parseWallRecord(host.readDataFile("TAVI_1LN." + std::to_string(position)), &line, &why)) return why;
    if (line.name.size() < 2 || line.name[0] != 'W') return line.name;
    int n = std::stoi(line.name.substr(1));
    return sameTime(timeOf(host, position), writtenTime(n)) ? line.name : line.name + " with another time";
}

// Checks that lines 1..newLines were written at or after start and that the
// rest hold the old lines in order, each with its own time.
void expectMovedDown(const ScriptedHost& host, int newLines, time_t start, const std::string& what) {
    for (int p = 1; p <= newLines; ++p) {
        EXPECT_GE(timeOf(host, p).tv_sec, start) << what << ": new line " << p << " has its writing's time";
    }
    for (int p = newLines + 1; p <= kWall; ++p) {
        EXPECT_EQ(holder(host, p), "W" + std::to_string(p - newLines)) << what << ": line " << p;
    }
}

TEST(WallTimes, AnAddKeepsEachMovedLinesTime) {
    ScriptedHost host;
    writeTimedWall(host, kWall);
    host.load({"DATA", "5", "M"});
    time_t start = time(nullptr);
    WallAddResult result = kWallAddNotStored;
    host.call([&] { result = addWallLine("New", "the new line"); });
    ASSERT_EQ(result, kWallAddStored);
    expectMovedDown(host, 1, start, "an add");
}

TEST(WallTimes, AFreeAliasLineHasTheTimeOfItsAdd) {
    ScriptedHost host;
    writeTimedWall(host, kWall);
    std::snprintf(host.caller.handle, sizeof host.caller.handle, "%s", "Johnny");
    host.writeSystemFile("TAVI.INI", "FREE_ALIAS=Y\n");
    host.keys("\x1b[C\x1b[C\r");  // Use Alias
    host.line("the alias's line");
    // Another node's line comes while the alias is typed.
    host.whenAsked([] { ASSERT_EQ(addWallLine("Other", "another node's line"), kWallAddStored); });
    host.line("Zorro");
    time_t start = time(nullptr);
    host.run({"DATA", "5", "M"});
    EXPECT_GE(timeOf(host, 1).tv_sec, start);
    EXPECT_EQ(holder(host, 1), "Zorro");
    EXPECT_EQ(holder(host, 2), "Other");
    expectMovedDown(host, 2, start, "another node's add while the alias is typed, then the caller's");
}

const WallBatchLine kBatch[] = {{"Far1@Far BBS", "first from afar", 1}, {"Far2@Far BBS", "second from afar", 2}};

TEST(WallTimes, ABatchGivesEachCopyTheTimeOfTheLineItHolds) {
    const struct {
        const char* what;
        int lines;         // on the wall before
        bool freeLineOne;  // the first line fills line 1, the second moves the rest
    } cases[] = {
        {"a full wall", kWall, false},
        {"a free line 1", kWall, true},
        {"a wall with room", 3, false},
    };
    for (const auto& c : cases) {
        ScriptedHost host;
        writeTimedWall(host, c.lines);
        if (c.freeLineOne) std::remove(host.dataPath("TAVI_1LN.1").c_str());
        host.load({"DATA", "5", "M"});
        time_t start = time(nullptr);
        WallAddResult result = kWallAddNotStored;
        host.call([&] { result = addImportedWallLines(kBatch, 2, nullptr); });
        ASSERT_EQ(result, kWallAddStored) << c.what;
        for (int p = 1; p <= 2; ++p) EXPECT_GE(timeOf(host, p).tv_sec, start) << c.what << ": line " << p;
        for (int p = 3; p <= std::min(kWall, c.lines + 2); ++p) {
            EXPECT_EQ(holder(host, p), "W" + std::to_string(p - 2 + (c.freeLineOne ? 1 : 0))) << c.what << ": line " << p;
        }
    }
}

// Two identical records on the wall: a batch tells them apart by their
// times, so each copy carries the time of the one it stands for.
TEST(WallTimes, ABatchKeepsTheTimesOfTwoLinesOfTheSameBytes) {
    ScriptedHost host;
    for (int n = 1; n <= kWall; ++n) {
        host.writeWallLine(n, "Same", "the same line");
        setTime(host, "TAVI_1LN." + std::to_string(n), writtenTime(n));
    }
    host.load({"DATA", "5", "M"});
    host.call([&] { ASSERT_EQ(addImportedWallLines(kBatch, 1, nullptr), kWallAddStored); });
    for (int p = 2; p <= kWall; ++p) {
        EXPECT_TRUE(sameTime(timeOf(host, p), writtenTime(p - 1))) << "line " << p;
    }
}

// A batch that a crash cut short after its entries is finished by the next
// holder of the lock from its note, which keeps the old lines' times.
TEST(WallTimes, ABatchFinishedFromItsNoteKeepsTheTimes) {
    ScriptedHost host;
    writeTimedWall(host, kWall);
    host.load({"DATA", "5", "M"});
    crashBatch(host, 2, kBatchCutAfterEntries);
    ASSERT_EQ(host.readDataFile("TAVI.LCK").rfind("TAVI batch: ", 0), 0u);
    time_t start = time(nullptr);
    WallLockResult why = kWallLockFailed;
    host.call([&] { unlockWall(lockWall(0, &why)); });
    ASSERT_EQ(why, kWallLockHeld);
    EXPECT_EQ(host.readDataFile("TAVI.LCK"), "");
    expectMovedDown(host, 2, start, "a batch finished from its note");
}

}  // namespace
