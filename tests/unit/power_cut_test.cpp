// A real add of the door cut short by a power cut at every moment, in every
// way the disk may keep or lose what the add had written (the model is in
// tests/support/power_cut.h): once the next caller's add has settled what
// the cut left, every line is on the wall or in the history exactly once and
// whole, a line the caller was told is stored is there, and the lines stand
// without a gap.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/dos_syscalls.h"
#include "tests/support/crash_sweep.h"
#include "tests/support/power_cut.h"
#include "tests/support/scripted_host.h"
#include "wall/wall_add.h"

namespace {

constexpr int kWall = 5;
const StoredLine kNext = {"Next", "the next caller's line"};

// The walls an add is cut on: the swept wall with a history of six entries
// (so that the entry the add appends crosses a sector boundary and can be
// torn); the same with its two oldest lines alike, byte for byte; and a full
// wall whose history is still to be made.
enum Fixture { kSixEntries, kTwinLines, kNoHistory };

// Writes the wall of fixture into host's data directory; returns its lines.
std::vector<StoredLine> prepare(ScriptedHost& host, const SweptAdd& add, Fixture fixture) {
    resetSweptWall(host, kWall, add.ini);
    std::vector<StoredLine> lines = sweptWallLines(kWall);
    if (fixture == kNoHistory) {
        unlink(host.dataPath("TAVI_HST.LOG").c_str());
        lines.pop_back();
        return lines;
    }
    if (fixture == kTwinLines) {
        lines[kWall - 1] = lines[kWall - 2];
        host.writeWallLine(kWall, lines[kWall - 1].name, lines[kWall - 1].text);
    }
    std::string log = readFileBytes(host.dataPath("TAVI_HST.LOG"));
    for (int n = 1; n <= 5; ++n) {
        StoredLine old = {"Old" + std::to_string(n), "an old line " + std::to_string(n)};
        log += historyEntry(old.name, old.text + std::string(60 - old.text.size(), ' '));
        lines.push_back(old);
    }
    host.writeDataFile("TAVI_HST.LOG", log);
    return lines;
}

// After a cut: the next caller's add is stored, and the wall holds before,
// the run's added lines (each once when told, at most once else) and the
// next caller's line, without a gap.
void checkNextAdd(const ScriptedHost& host, const std::vector<StoredLine>& before,
                  const std::vector<StoredLine>& added, bool told, const std::string& where) {
    ScriptedHost next;
    next.load({host.dataDir(), std::to_string(kWall), "M"});
    WallAddResult result = kWallAddNotStored;
    next.call([&] { result = addWallLine(kNext.name.c_str(), kNext.text.c_str()); });
    EXPECT_EQ(result, kWallAddStored) << where;
    EXPECT_EQ(checkWallAfterCrash(host.dataDir(), kWall, before, added, told), "")
        << where << ", then the next add";
    EXPECT_EQ(checkWallAfterCrash(host.dataDir(), kWall, before, {kNext}, true), "")
        << where << ", then the next add";
    EXPECT_EQ(checkNoGap(host.dataDir(), kWall), "") << where << ", then the next add";
}

void cutAdd(SweptAddKind kind, Fixture fixture) {
    ScriptedHost host;
    const SweptAdd& add = sweptAdd(kind);
    const std::vector<StoredLine> before = prepare(host, add, fixture);
    PowerCutSweep sweep = sweepPowerCuts(
        {host.dataDir()}, [&] { runSweptAdd(kind, host, kWall); },
        [&](const std::string& where, bool told) {
            checkNextAdd(host, before, {add.added}, told, where);
        });
    EXPECT_GT(sweep.changes, 10);
    EXPECT_GT(sweep.states, 10);
}

TEST(PowerCut, CallersAddOnAFullWall) { cutAdd(kSweptCallerName, kSixEntries); }

TEST(PowerCut, CallersAddUnderAFreeAlias) { cutAdd(kSweptFreeAlias, kSixEntries); }

TEST(PowerCut, AddWithAKnownName) { cutAdd(kSweptKnownName, kSixEntries); }

// The oldest line taken for its twin above it, and a history made by the add.
TEST(PowerCut, AddOnTwinLinesAndOnAWallWithoutHistory) {
    for (Fixture fixture : {kTwinLines, kNoHistory}) {
        SCOPED_TRACE(fixture == kTwinLines ? "twin lines" : "no history");
        cutAdd(kSweptKnownName, fixture);
    }
}

// A caller's add that finds the lock file read-locked by a program that may
// only read it, with a crash's note of a rotation in it: the new lock file
// put in (by a swap of names, or where the file system cannot swap them by
// a link and a rename), the note carried over into it and settled, and the
// add, each cut by a power cut in every way. Names the disk lost must not
// lose the note, in the old file or the new one. The next add runs on the
// same file system.
void cutPastAReader(bool canSwap) {
    ScriptedHost host;
    const SweptAdd& add = sweptAdd(kSweptCallerName);
    resetSweptWall(host, kWall, add.ini);
    noteCrashedRotation(host, kWall);
    chmod(host.dataPath("TAVI.LCK").c_str(), 0644);
    int reader = readLockedOpen(host.dataPath("TAVI.LCK"));
    ASSERT_GE(reader, 0);
    const std::vector<StoredLine> before = sweptWallLines(kWall);
    bool swapped = false;
    auto onThisFileSystem = [canSwap] {
        if (!canSwap) dosSetSyscall("exchange", reinterpret_cast<DosSyscallPtr>(refusedExchange));
    };
    PowerCutSweep sweep = sweepPowerCuts(
        {host.dataDir()},
        [&] {
            onThisFileSystem();
            runSweptAdd(kSweptCallerName, host, kWall);
            swapped = host.dataFileExists("TAVI_LCK.SWP");  // the old file, which the reader holds
        },
        [&](const std::string& where, bool told) {
            onThisFileSystem();
            checkNextAdd(host, before, {add.added}, told, where);
            dosSetSyscall("exchange", nullptr);
            EXPECT_EQ(host.readDataFile("TAVI_LCK.SWP"), "") << where << ", then the next add: a note left";
        });
    close(reader);
    EXPECT_TRUE(swapped) << "the lock file was not made afresh";
    EXPECT_GT(sweep.states, 20);
}

TEST(PowerCut, CallersAddPastAReaderOfTheLockFile) { cutPastAReader(true); }

TEST(PowerCut, CallersAddPastAReaderOfTheLockFileWhereNamesCannotBeSwapped) { cutPastAReader(false); }

// While a caller types a free alias, another node adds a line to the wall
// as it was; then the caller's line goes in on top: both adds cut by a
// power cut at every moment, in every way, lose nothing.
TEST(PowerCut, AnAddWhileACallerChoosesANameLosesNothing) {
    ScriptedHost host;
    const SweptAdd& add = sweptAdd(kSweptFreeAlias);
    const std::vector<StoredLine> before = prepare(host, add, kSixEntries);
    const StoredLine other = {"Other", "another node's line"};
    PowerCutSweep sweep = sweepPowerCuts(
        {host.dataDir()},
        [&] {
            runSweptAdd(kSweptFreeAlias, host, kWall, [&] { addWallLine(other.name.c_str(), other.text.c_str()); });
        },
        [&](const std::string& where, bool told) { checkNextAdd(host, before, {add.added, other}, told, where); });
    EXPECT_GT(sweep.states, 30);
}

}  // namespace
