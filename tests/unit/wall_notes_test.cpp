// Settling the note of a removal that a crash cut short, when a writer that
// takes no lock (a DOS copy of the door on the same directory) appended to
// the history too: the line leaves once its entry is in, and only bytes of
// its own entry are ever cut off.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/scripted_host.h"
#include "tests/support/wall_files.h"
#include "wall/wall_lock.h"
#include "wall/wall_store.h"

namespace {

const std::string kEarlier = historyEntry("Earlier", "an older line");

// The note of the removal of line 2 ("W2", "line 2") to the history after
// kEarlier, before any line moved up.
std::string removalNoteOfLine2(const std::string& entry2) {
    const std::string line2 = wallRecord("W2", "line 2");
    char text[200];
    std::snprintf(text, sizeof text,
                  "TAVI removal: line 2 leaves, lines up to 5 move up from 0000, history %zu to %zu bytes, "
                  "line %016llx\r\n",
                  kEarlier.size(), kEarlier.size() + entry2.size(),
                  static_cast<unsigned long long>(wallBytesHash(line2.data(), static_cast<int32_t>(line2.size()))));
    return text + entry2;
}

TEST(WallNotes, ARemovalIsSettledWithoutCuttingAnotherWritersEntry) {
    const std::string entry2 = historyEntry("W2", "line 2" + std::string(54, ' '));
    const std::string other = historyEntry("Dos Door", "a line of its own" + std::string(43, ' '));
    const std::string shortOther = historyEntry("Dos", "short");
    const std::vector<int> removed = {1, 3, 4, 5};
    const std::vector<int> kept = {1, 2, 3, 4, 5};
    const struct {
        const char* what;
        std::string log;
        std::string logAfter;
        std::vector<int> wall;  // the "W<n>" lines from line 1 on afterwards
    } cases[] = {
        {"the entry got in", kEarlier + entry2, kEarlier + entry2, removed},
        {"the entry got in part of the way", kEarlier + entry2.substr(0, 30), kEarlier, kept},
        {"the entry never got in", kEarlier, kEarlier, kept},
        {"another writer's entry of the same length in its place", kEarlier + other, kEarlier + other, kept},
        {"another writer's shorter entry in its place", kEarlier + shortOther, kEarlier + shortOther, kept},
        {"the entry, then another writer's", kEarlier + entry2 + shortOther, kEarlier + entry2 + shortOther, removed},
    };
    for (const auto& c : cases) {
        ScriptedHost host;
        for (int n = 1; n <= 5; ++n) host.writeWallLine(n, "W" + std::to_string(n), "line " + std::to_string(n));
        host.writeDataFile("TAVI_HST.LOG", c.log);
        host.writeDataFile("TAVI.LCK", removalNoteOfLine2(entry2));
        host.load({"DATA", "5", "M"});
        WallLockResult why = kWallLockFailed;
        host.call([&] { unlockWall(lockWall(0, &why)); });
        EXPECT_EQ(why, kWallLockHeld) << c.what;
        EXPECT_EQ(host.readDataFile("TAVI_HST.LOG"), c.logAfter) << c.what;
        for (size_t i = 0; i < 5; ++i) {
            std::string line = host.readDataFile("TAVI_1LN." + std::to_string(i + 1));
            std::string expected;
            if (i < c.wall.size()) {
                int w = c.wall[i];
                expected = wallRecord("W" + std::to_string(w), "line " + std::to_string(w));
            }
            EXPECT_EQ(line, expected) << c.what << ": line " << i + 1;
        }
        EXPECT_EQ(host.readDataFile("TAVI.LCK"), "") << c.what;
    }
}

}  // namespace
