// Settling the note of a removal or of an import's batch that a crash cut
// short, when a writer that takes no lock (a DOS copy of the door on the
// same directory) appended to the history too: the line leaves, or the
// batch is finished, once its entries are in, and only bytes of its own
// entries are ever cut off.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/crash_sweep.h"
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

// A batch's note as a door before the lines' times wrote it: the same, less
// " and times" in its line of text and the twelve bytes of time after each
// wall line's bytes.
std::string withoutTimes(const std::string& note) {
    const std::string marker = " and times";
    size_t head = note.find('\n') + 1;
    std::string out = note.substr(0, head);
    out.erase(out.find(marker), marker.size());
    int wallSize = 0;
    std::sscanf(note.c_str(), "TAVI batch: wall %d", &wallSize);
    size_t at = head;
    for (int n = 0; n < wallSize; ++n) {
        size_t length = static_cast<unsigned char>(note[at + 1]) | static_cast<unsigned char>(note[at + 2]) << 8;
        out += note.substr(at, 3 + length);
        at += 3 + length + 12;
    }
    return out + note.substr(at);
}

TEST(WallNotes, ABatchIsSettledWithoutCuttingAnotherWritersEntry) {
    // Two lines onto a full wall of five push lines 5 and 4 off.
    const std::string entries = historyEntry("W5", "line 5" + std::string(54, ' ')) +
                                historyEntry("W4", "line 4" + std::string(54, ' '));
    const std::string other = historyEntry("Dos Door", "a line of its own" + std::string(43, ' '));
    const std::string asLong = other + historyEntry("Dos Door", "and another one" + std::string(45, ' '));
    const std::string shortOther = historyEntry("Dos", "short");
    const std::vector<std::string> kept = {"W1", "W2", "W3", "W4", "W5"};
    const std::vector<std::string> finished = {"Far2", "Far1", "W1", "W2", "W3"};
    const struct {
        const char* what;
        BatchCut cut;
        std::string appended;  // by the other writer, after the crash
        std::string logAfter;
        std::vector<std::string> wall;  // the writers of lines 1 to 5 afterwards
        bool olderDoor = false;         // the note as a door before the entries' bytes wrote it
        bool beforeTimes = false;       // the note as a door before the lines' times wrote it
    } cases[] = {
        {"the entries got in", kBatchCutAfterEntries, "", kEarlier + entries, finished},
        {"the entries got in part of the way", kBatchCutInEntries, "", kEarlier, kept},
        {"the entries never got in", kBatchCutBeforeEntries, "", kEarlier, kept},
        {"another writer's shorter entry in their place", kBatchCutBeforeEntries, shortOther, kEarlier + shortOther,
         kept},
        {"another writer's entries as long as them in their place", kBatchCutBeforeEntries, asLong,
         kEarlier + asLong, kept},
        {"the entries, then another writer's", kBatchCutAfterEntries, shortOther, kEarlier + entries + shortOther,
         finished},
        {"an older door's note, the entries in", kBatchCutAfterEntries, "", kEarlier + entries, finished, true},
        {"an older door's note, the entries in part of the way", kBatchCutInEntries, "", kEarlier, kept, true},
        {"a note before the times, the entries in", kBatchCutAfterEntries, "", kEarlier + entries, finished, false,
         true},
        {"a note before the times, the entries in part of the way", kBatchCutInEntries, "", kEarlier, kept, false,
         true},
    };
    for (const auto& c : cases) {
        ScriptedHost host;
        for (int n = 1; n <= 5; ++n) host.writeWallLine(n, "W" + std::to_string(n), "line " + std::to_string(n));
        host.writeDataFile("TAVI_HST.LOG", kEarlier);
        host.load({"DATA", "5", "M"});
        crashBatch(host, 2, c.cut);
        std::string note = host.readDataFile("TAVI.LCK");
        ASSERT_EQ(note.rfind("TAVI batch: ", 0), 0u) << c.what << ": the batch's note";
        // A door before the entries' bytes was before the times too.
        if (c.beforeTimes || c.olderDoor) {
            note = withoutTimes(note);
            host.writeDataFile("TAVI.LCK", note);
        }
        if (c.olderDoor) {
            const std::string with = " and their entries";
            note = note.substr(0, note.size() - entries.size()).erase(note.find(with), with.size());
            host.writeDataFile("TAVI.LCK", note);
        }
        host.writeDataFile("TAVI_HST.LOG", host.readDataFile("TAVI_HST.LOG") + c.appended);
        WallLockResult why = kWallLockFailed;
        host.call([&] { unlockWall(lockWall(0, &why)); });
        EXPECT_EQ(why, kWallLockHeld) << c.what;
        EXPECT_EQ(host.readDataFile("TAVI_HST.LOG"), c.logAfter) << c.what;
        for (size_t i = 0; i < 5; ++i) {
            StoredLine line;
            std::string bad;
            parseWallRecord(host.readDataFile("TAVI_1LN." + std::to_string(i + 1)), &line, &bad);
            EXPECT_EQ(line.name.substr(0, line.name.find('@')), c.wall[i]) << c.what << ": line " << i + 1;
        }
        EXPECT_EQ(host.readDataFile("TAVI.LCK"), "") << c.what;
    }
}

// The note's bytes, as this door writes them: each wall line as it is to
// be with its time of writing (all ones for a new line, whose writing gives
// it its time), then the lines' ids, then the entries.
TEST(WallNotes, ABatchsNoteHoldsEachLinesBytesAndTime) {
    ScriptedHost host;
    for (int n = 1; n <= 5; ++n) {
        host.writeWallLine(n, "W" + std::to_string(n), "line " + std::to_string(n));
        ASSERT_TRUE(setWrittenTime(host.dataPath("TAVI_1LN." + std::to_string(n)), 0x12345600 + n, 0x10203 * n));
    }
    host.writeDataFile("TAVI_HST.LOG", kEarlier);
    host.load({"DATA", "5", "M"});
    crashBatch(host, 2, kBatchCutBeforeEntries);
    const std::string entries = historyEntry("W5", "line 5" + std::string(54, ' ')) +
                                historyEntry("W4", "line 4" + std::string(54, ' '));
    auto little = [](uint64_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return out;
    };
    std::string expected = "TAVI batch: wall 5, history " + std::to_string(kEarlier.size()) + " to " +
                           std::to_string(kEarlier.size() + entries.size()) +
                           " bytes, 2 lines and their entries and times\r\n";
    for (int p = 1; p <= 5; ++p) {
        std::string record = p <= 2 ? wallRecord("Far" + std::to_string(3 - p) + "@Far BBS",
                                                 "line " + std::to_string(3 - p) + " from afar")
                                    : wallRecord("W" + std::to_string(p - 2), "line " + std::to_string(p - 2));
        expected += std::string(1, '\x01') + little(record.size(), 2) + record;
        expected += p <= 2 ? std::string(12, '\xff') : little(0x12345600 + (p - 2), 8) + little(0x10203 * (p - 2), 4);
    }
    expected += little(1, 8) + little(2, 8) + entries;
    EXPECT_EQ(host.readDataFile("TAVI.LCK"), expected);
}

}  // namespace
