// A real add of the door killed at each of its system calls in turn: every
// line stays on the wall or in the history exactly once, no wall file is
// torn, and the next caller adds a line at once and leaves no gap.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/dos_syscalls.h"
#include "tests/support/crash_sweep.h"
#include "tests/support/scripted_host.h"
#include "wall/wall_add.h"

namespace {

constexpr int kWall = 5;

// A full wall and a history of one entry, made afresh before each run.
struct Wall {
    ScriptedHost host;
    std::vector<StoredLine> before = sweptWallLines(kWall);

    // After a run: the store is whole, and the next caller adds at once.
    void check(long n, bool killed, const StoredLine& added) {
        const std::string where = "killed at call " + std::to_string(n);
        EXPECT_EQ(checkWallAfterCrash(host.dataDir(), kWall, before, {added}, !killed), "") << where;
        if (!killed) return;
        ScriptedHost next;
        next.load({host.dataDir(), std::to_string(kWall), "M"});
        WallAddResult result = kWallAddNotStored;
        next.call([&] { result = addWallLine("Next", "the next caller's line"); });
        EXPECT_EQ(result, kWallAddStored) << where;
        for (const HostEvent& e : next.eventsNamed("sleep_ms")) EXPECT_NE(e.detail, "5") << where << ": waited for the lock";
        EXPECT_EQ(checkWallAfterCrash(host.dataDir(), kWall, before, {{"Next", "the next caller's line"}}, true),
                  "")
            << where << ", then the next add";
        EXPECT_EQ(checkWallAfterCrash(host.dataDir(), kWall, before, {added}, false), "")
            << where << ", then the next add";
        EXPECT_EQ(checkNoGap(host.dataDir(), kWall), "") << where << ", then the next add";
    }
};

// Sweeps the add of kind.
void sweepAdd(SweptAddKind kind) {
    Wall wall;
    const SweptAdd& add = sweptAdd(kind);
    long runs = sweepKills([&] { resetSweptWall(wall.host, kWall, add.ini); },
                           [&] { runSweptAdd(kind, wall.host, kWall); },
                           [&](long n, bool killed) { wall.check(n, killed, add.added); });
    EXPECT_GT(runs, add.leastRuns);
}

TEST(CrashSweep, CallersAddUnderTheirName) { sweepAdd(kSweptCallerName); }

TEST(CrashSweep, CallersAddUnderAFreeAlias) { sweepAdd(kSweptFreeAlias); }

TEST(CrashSweep, AddsWithAKnownName) { sweepAdd(kSweptKnownName); }

// A caller's add that finds the lock file read-locked by a program that may
// only read it, with the note of a rotation a crash cut short in it: the
// lock file is made afresh, by a swap of names or, where the file system
// cannot swap them, by a link and a rename, and a kill at any step of that
// loses the note neither to the old file nor to the new one. The next add
// runs on the same file system.
void sweepPastAReader(bool canSwap) {
    Wall wall;
    const SweptAdd& add = sweptAdd(kSweptCallerName);
    int reader = -1;
    auto onThisFileSystem = [canSwap] {
        dosSetSyscall("exchange", canSwap ? nullptr : reinterpret_cast<DosSyscallPtr>(refusedExchange));
    };
    long runs = sweepKills(
        [&] {
            if (reader >= 0) close(reader);
            resetSweptWall(wall.host, kWall, add.ini);
            noteCrashedRotation(wall.host, kWall);
            chmod(wall.host.dataPath("TAVI.LCK").c_str(), 0644);
            reader = readLockedOpen(wall.host.dataPath("TAVI.LCK"));
            ASSERT_GE(reader, 0);
        },
        [&] {
            onThisFileSystem();
            runSweptAdd(kSweptCallerName, wall.host, kWall);
        },
        [&](long n, bool killed) {
            onThisFileSystem();
            wall.check(n, killed, add.added);
            dosSetSyscall("exchange", nullptr);
            EXPECT_EQ(wall.host.readDataFile("TAVI_LCK.SWP"), "") << "killed at call " << n << ": a note left";
            EXPECT_FALSE(wall.host.dataFileExists("TAVI_LCK.NEW")) << "killed at call " << n;
        });
    close(reader);
    EXPECT_GT(runs, add.leastRuns + 20);
}

TEST(CrashSweep, CallersAddPastAReaderOfTheLockFile) { sweepPastAReader(true); }

TEST(CrashSweep, CallersAddPastAReaderOfTheLockFileWhereNamesCannotBeSwapped) { sweepPastAReader(false); }

}  // namespace
