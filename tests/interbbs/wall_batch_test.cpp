// The batched add of lines taken in from the echo against adding the same
// lines one at a time: the wall, the history and what the import remembers
// must come out byte for byte the same, whatever the wall holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interbbs/ibol_sharing.h"
#include "interbbs/import_state.h"
#include "tests/support/scripted_host.h"
#include "tests/support/wall_files.h"
#include "wall/wall_batch.h"

namespace {

// What a starting wall holds at one position.
enum Slot { kLine, kGap, kPlaceholder };

struct Board {
    ScriptedHost host;
    int wallSize;

    Board(int size, const std::vector<Slot>& wall, const std::string& history) : wallSize(size) {
        shareWallWithEcho();
        host.writeSystemFile("TAVI.INI", "INTERBBS=Y\nIBOL_ADDRESS=21:1/100\nIBOL_SOURCE=A\nIBOL_BASE=" + host.root() +
                                             "/fsx_dat\nIBOL_OUTBOUND=" + host.root() + "\n");
        host.load({"DATA", std::to_string(size), "M"});
        for (size_t n = 0; n < wall.size(); ++n) {
            const std::string name = "TAVI_1LN." + std::to_string(n + 1);
            if (wall[n] == kLine) host.writeDataFile(name, wallRecord("Old" + std::to_string(n + 1), "old line " + std::to_string(n + 1)));
            if (wall[n] == kPlaceholder) host.writeDataFile(name, "");
        }
        if (!history.empty()) host.writeDataFile("TAVI_HST.LOG", history);
    }
    // Makes this board's data directory the one the wall's functions use.
    void use() { host.load({"DATA", std::to_string(wallSize), "M"}); }
    // Every file the adds may touch, by name, as bytes ("-" for none).
    std::vector<std::string> files() const {
        std::vector<std::string> all;
        for (int n = 1; n <= wallSize + 1; ++n) {
            std::string name = "TAVI_1LN." + std::to_string(n);
            all.push_back(name + "=" + (host.dataFileExists(name) ? host.readDataFile(name) : "-"));
        }
        for (const char* name : {"TAVI_HST.LOG", kImportStateFileName, "TAVI.LCK", "TAVI_1LN.NEW", "TAVI_IBO.JNL"}) {
            all.push_back(std::string(name) + "=" + (host.dataFileExists(name) ? host.readDataFile(name) : "-"));
        }
        return all;
    }
};

// The lines of a batch of count: names up to the record's 36 columns, and
// texts of all lengths, a full 60 among them.
std::vector<std::string> names, texts;
std::vector<WallBatchLine> batchOf(int count) {
    names.clear();
    texts.clear();
    for (int i = 0; i < count; ++i) {
        names.push_back("Writer" + std::to_string(i) + "@Far BBS" + std::string(static_cast<size_t>(i % 30), 'x'));
        texts.push_back(i % 7 == 3 ? std::string(60, static_cast<char>('a' + i % 26)) : "new line " + std::to_string(i));
    }
    std::vector<WallBatchLine> batch;
    for (int i = 0; i < count; ++i) {
        batch.push_back(WallBatchLine{names[static_cast<size_t>(i)].c_str(), texts[static_cast<size_t>(i)].c_str(),
                                      0x1000u + static_cast<uint64_t>(i)});
    }
    return batch;
}

TEST(WallBatch, ABatchLeavesTheFilesOfOneAddALine) {
    const std::string history = historyEntry("Older", "in the history already");
    struct Case {
        const char* what;
        int wallSize;
        std::vector<Slot> wall;
        int lines;
    };
    const std::vector<Slot> full5 = {kLine, kLine, kLine, kLine, kLine};
    const std::vector<Slot> gappy = {kLine, kGap, kPlaceholder, kLine, kGap};
    const Case cases[] = {
        {"fewer lines than the wall", 5, full5, 2},
        {"exactly the wall", 5, full5, 5},
        {"many more than the wall", 5, full5, 23},
        {"one line", 15, std::vector<Slot>(15, kLine), 1},
        {"an empty wall", 5, {}, 3},
        {"gaps and a placeholder, fewer", 5, gappy, 2},
        {"gaps and a placeholder, exactly", 5, gappy, 5},
        {"gaps and a placeholder, more", 5, gappy, 12},
        {"a placeholder as the oldest line", 5, {kLine, kLine, kLine, kLine, kPlaceholder}, 1},
        {"a gap at the top", 5, {kGap, kLine, kLine}, 1},
        {"a gap at the top of a full wall, more lines", 5, {kGap, kLine, kLine, kLine, kLine}, 3},
    };
    for (const Case& c : cases) {
        for (bool withHistory : {false, true}) {
            const std::string where = std::string(c.what) + (withHistory ? ", with a history" : "");
            Board single(c.wallSize, c.wall, withHistory ? history : "");
            Board batched(c.wallSize, c.wall, withHistory ? history : "");
            std::vector<WallBatchLine> batch = batchOf(c.lines);
            single.use();
            single.host.call([&] {
                for (const WallBatchLine& line : batch) {
                    ASSERT_EQ(addImportedWallLine(line.name, line.text, line.id), kWallAddStored) << where;
                }
            });
            size_t stored = 0;
            batched.use();
            batched.host.call([&] {
                ASSERT_EQ(addImportedWallLines(batch.data(), batch.size(), &stored), kWallAddStored) << where;
            });
            EXPECT_EQ(stored, batch.size()) << where;
            EXPECT_EQ(batched.files(), single.files()) << where;
            EXPECT_EQ(batched.host.log, single.host.log) << where;
        }
    }
}

TEST(WallBatch, AWallItCannotRewriteExactlyGetsTheLinesOneByOne) {
    // A line longer than a record (another program's file): kept whole.
    Board single(5, {kLine, kLine}, "");
    Board batched(5, {kLine, kLine}, "");
    const std::string longer = wallRecord("Long", "a file longer than a record") + std::string(200, 'z');
    single.host.writeDataFile("TAVI_1LN.2", longer);
    batched.host.writeDataFile("TAVI_1LN.2", longer);
    std::vector<WallBatchLine> batch = batchOf(3);
    single.use();
    single.host.call([&] {
        for (const WallBatchLine& line : batch) addImportedWallLine(line.name, line.text, line.id);
    });
    batched.use();
    batched.host.call([&] { EXPECT_EQ(addImportedWallLines(batch.data(), batch.size(), nullptr), kWallAddStored); });
    EXPECT_EQ(batched.files(), single.files());
    EXPECT_EQ(batched.host.readDataFile("TAVI_1LN.5"), longer);
}

}  // namespace
