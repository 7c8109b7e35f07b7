// A real add of the door cut short by a power cut at every moment, in every
// way the disk may keep or lose what the add had written (the model is in
// tests/support/power_cut.h): once the next caller's add has settled what
// the cut left, every line is on the wall or in the history exactly once and
// whole, and a line the caller was told is stored is there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/crash_sweep.h"
#include "tests/support/power_cut.h"
#include "tests/support/scripted_host.h"
#include "wall/wall_add.h"

namespace {

constexpr int kWall = 5;
const StoredLine kNext = {"Next", "the next caller's line"};

// The swept wall with a history of six entries, so that the entry the add
// appends crosses a sector boundary and can be torn.
std::vector<StoredLine> wallLines() {
    std::vector<StoredLine> lines = sweptWallLines(kWall);
    for (int n = 1; n <= 5; ++n) lines.push_back({"Old" + std::to_string(n), "an old line " + std::to_string(n)});
    return lines;
}

void prepare(ScriptedHost& host, const SweptAdd& add) {
    resetSweptWall(host, kWall, add.ini);
    std::string log = historyEntry("Earlier", "an older line" + std::string(47, ' '));
    for (int n = 1; n <= 5; ++n) {
        std::string text = "an old line " + std::to_string(n);
        log += historyEntry("Old" + std::to_string(n), text + std::string(60 - text.size(), ' '));
    }
    host.writeDataFile("TAVI_HST.LOG", log);
}

void cutAdd(SweptAddKind kind) {
    ScriptedHost host;
    const SweptAdd& add = sweptAdd(kind);
    const std::vector<StoredLine> before = wallLines();
    prepare(host, add);
    PowerCutSweep sweep = sweepPowerCuts(
        {host.dataDir()}, [&] { runSweptAdd(kind, host, kWall); },
        [&](const std::string& where, bool told) {
            ScriptedHost next;
            next.load({host.dataDir(), std::to_string(kWall), "M"});
            WallAddResult result = kWallAddNotStored;
            next.call([&] { result = addWallLine(kNext.name.c_str(), kNext.text.c_str()); });
            EXPECT_EQ(result, kWallAddStored) << where;
            EXPECT_EQ(checkWallAfterCrash(host.dataDir(), kWall, before, {add.added}, told, add.placeholders), "")
                << where << ", then the next add";
            EXPECT_EQ(checkWallAfterCrash(host.dataDir(), kWall, before, {kNext}, true, add.placeholders), "")
                << where << ", then the next add";
        });
    EXPECT_GT(sweep.changes, 10);
    EXPECT_GT(sweep.states, 10);
}

TEST(PowerCut, CallersAddOnAFullWall) { cutAdd(kSweptCallerName); }

TEST(PowerCut, CallersAddUnderAFreeAlias) { cutAdd(kSweptFreeAlias); }

TEST(PowerCut, AddWithAKnownName) { cutAdd(kSweptKnownName); }

}  // namespace
