#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "node/node_memory.h"
#include "node/popup.h"
#include "platform/bbs_host.h"
#include "platform/pc.h"

namespace {

// The whole local screen and its cursor at one moment.
struct Snapshot {
    std::vector<ScreenCell> cells;
    ScreenCursor cursor;
};

Snapshot snapshot() {
    Snapshot s;
    for (int row = 0; row < kScreenRows; ++row) {
        for (int column = 0; column < kScreenColumns; ++column) s.cells.push_back(pcScreenCell(column, row));
    }
    s.cursor = pcScreenCursor();
    return s;
}

ScreenCell cellOf(const Snapshot& s, int column, int row) { return s.cells[row * kScreenColumns + column]; }

// A screen of varied characters and attributes, blinking ones among them.
void fillVaried() {
    for (int row = 0; row < kScreenRows; ++row) {
        for (int column = 0; column < kScreenColumns; ++column) {
            pcSetScreenCell(column, row,
                            ScreenCell{static_cast<uint8_t>('A' + (column + row) % 26),
                                       static_cast<uint8_t>(column * 7 + row * 13 + 0x80 * (column % 2))});
        }
    }
    pcSetScreenCursor(ScreenCursor{4, 16, 0x0B, 0x0C});
}

// What the box's wait saw, and the memory the box took.
struct Watch {
    int sleeps = 0;
    int32_t sleepMs = 0;
    Snapshot during;
    bool hangUpInSleep = false;
    int allocations = 0;
    int releases = 0;
    std::vector<ScreenCell> mirror;  // a host's copy, kept by the observer
    int mirrored = 0;
} watch;

void watchSleep(int32_t ms) {
    ++watch.sleeps;
    watch.sleepMs = ms;
    watch.during = snapshot();
    if (watch.hangUpInSleep) throw 1;  // the host ending the door from inside its call
}

void* countedAllocate(size_t size) {
    ++watch.allocations;
    return std::malloc(size);
}
void* noMemory(size_t) { return nullptr; }
void countedRelease(void* block) {
    ++watch.releases;
    std::free(block);
}

void mirrorCell(int column, int row, ScreenCell cell) {
    watch.mirror[row * kScreenColumns + column] = cell;
    ++watch.mirrored;
}

class PopupTest : public ::testing::Test {
protected:
    void SetUp() override {
        watch = Watch{};
        pcSetEnvironment(PcEnvironment{nullptr, nullptr});
        pcResetMachine();
        fillVaried();
        before = snapshot();
        watch.mirror = before.cells;
        pcSetScreenObserver(mirrorCell);
        bbs = BbsHost{};
        bbs.sleep_ms = watchSleep;
        nodeMemory = NodeMemory{countedAllocate, countedRelease};
    }
    void TearDown() override {
        resetNodeMemory();
        pcResetMachine();
        bbs = BbsHost{};
    }

    // Everything on the screen is as before, the cursor included.
    void expectRestored(const char* when) {
        Snapshot after = snapshot();
        for (int row = 0; row < kScreenRows; ++row) {
            for (int column = 0; column < kScreenColumns; ++column) {
                ScreenCell was = cellOf(before, column, row);
                ScreenCell is = cellOf(after, column, row);
                ASSERT_TRUE(was.character == is.character && was.attribute == is.attribute)
                    << when << ": cell " << column << "," << row;
            }
        }
        EXPECT_EQ(after.cursor.column, before.cursor.column) << when;
        EXPECT_EQ(after.cursor.row, before.cursor.row) << when;
        EXPECT_EQ(after.cursor.start, before.cursor.start) << when;
        EXPECT_EQ(after.cursor.end, before.cursor.end) << when;
        EXPECT_EQ(watch.allocations, watch.releases) << when << ": the save area is given back";
    }

    Snapshot before;
};

// The box's rows as text (1-based column, row), for comparing with the frame.
std::string rowText(const Snapshot& s, int column, int row, int width) {
    std::string text;
    for (int i = 0; i < width; ++i) text += static_cast<char>(cellOf(s, column - 1 + i, row - 1).character);
    return text;
}

TEST_F(PopupTest, BoxCoversItsCellsDuringTheWaitAndThenGoes) {
    const char* text = "1234567890123456789012345";  // 25 characters
    showPopupBox(20, 8, 500, text);

    ASSERT_EQ(watch.sleeps, 1);
    EXPECT_EQ(watch.sleepMs, 500);
    const Snapshot& d = watch.during;
    EXPECT_EQ(rowText(d, 20, 8, 29), "\xC9" + std::string(27, '\xCD') + "\xBB");
    EXPECT_EQ(rowText(d, 20, 9, 29), "\xBA " + std::string(text) + " \xBA");
    EXPECT_EQ(rowText(d, 20, 10, 29), "\xC8" + std::string(27, '\xCD') + "\xBC");
    for (int row = 1; row <= kScreenRows; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column) {
            bool inBox = column >= 20 && column <= 48 && row >= 8 && row <= 10;
            ScreenCell is = cellOf(d, column - 1, row - 1);
            ScreenCell was = cellOf(before, column - 1, row - 1);
            if (inBox) {
                ASSERT_EQ(is.attribute, 0x1F) << "box cell " << column << "," << row;
            } else {
                ASSERT_TRUE(is.character == was.character && is.attribute == was.attribute)
                    << "cell outside the box " << column << "," << row;
            }
        }
    }
    EXPECT_EQ(d.cursor.start, 0x20) << "the cursor is hidden while the box is up";
    EXPECT_EQ(d.cursor.end, 0x00);
    EXPECT_EQ(watch.allocations, 1);

    expectRestored("after the box");
}

TEST_F(PopupTest, EmptyTextGivesAFourColumnBox) {
    showPopupBox(1, 1, 10, "");
    ASSERT_EQ(watch.sleeps, 1);
    EXPECT_EQ(rowText(watch.during, 1, 1, 4), "\xC9\xCD\xCD\xBB");
    EXPECT_EQ(rowText(watch.during, 1, 2, 4), "\xBA  \xBA");
    EXPECT_EQ(rowText(watch.during, 1, 3, 4), "\xC8\xCD\xCD\xBC");
    expectRestored("after the empty box");
}

TEST_F(PopupTest, BoxInTheBottomRightCorner) {
    // The largest box that still fits: its last column is 80, its last row 25.
    showPopupBox(71, 23, 1, "ABCDEF");
    ASSERT_EQ(watch.sleeps, 1);
    EXPECT_EQ(rowText(watch.during, 71, 24, 10), "\xBA ABCDEF \xBA");
    EXPECT_EQ(cellOf(watch.during, 79, 24).character, 0xBC);
    expectRestored("after the corner box");
}

TEST_F(PopupTest, WithoutMemoryNothingIsDrawnAndTheCursorComesBack) {
    nodeMemory.allocate = noMemory;
    showPopupBox(20, 8, 500, "No Multitasker detected");
    EXPECT_EQ(watch.sleeps, 0) << "no wait without a box";
    EXPECT_EQ(watch.mirrored, 0) << "no cell written";
    expectRestored("without memory");
}

TEST_F(PopupTest, HostMirrorSeesTheBoxAndTheRestoredCells) {
    showPopupBox(20, 8, 500, "General Multitasker detected");
    for (size_t i = 0; i < before.cells.size(); ++i) {
        ASSERT_EQ(watch.mirror[i].character, before.cells[i].character) << "cell " << i;
        ASSERT_EQ(watch.mirror[i].attribute, before.cells[i].attribute) << "cell " << i;
    }
    EXPECT_EQ(watch.mirrored, 2 * 3 * 32) << "each box cell drawn once and put back once";
}

// Where no display shows the local screen (a BBS node without one, a remote
// caller's session) nobody can read the box, and drawing it only to put the
// cells back leaves no trace: it is left out, and so is its wait.
TEST_F(PopupTest, WithoutADisplayTheBoxIsLeftOut) {
    pcSetDisplayAttached(false);
    showPopupBox(20, 8, 500, "General Multitasker detected");
    EXPECT_EQ(watch.sleeps, 0);
    EXPECT_EQ(watch.mirrored, 0) << "no cell drawn";
    EXPECT_EQ(watch.allocations, 0) << "no save area taken";
    expectRestored("without a display");
}

// The cursor is hidden before the first cell of the box and shown again
// after the last one is put back.
TEST_F(PopupTest, TheCursorShapeChangesAroundTheBox) {
    static std::vector<std::string> seen;
    seen.clear();
    pcSetScreenObserver([](int, int, ScreenCell) {
        if (seen.empty() || seen.back() != "cell") seen.push_back("cell");
    });
    pcSetCursorObserver([](ScreenCursor c) { seen.push_back((c.start & 0x20) != 0 ? "hidden" : "shown"); });
    showPopupBox(20, 8, 500, "General Multitasker detected");
    EXPECT_EQ(seen, (std::vector<std::string>{"hidden", "cell", "shown"}));
}

TEST_F(PopupTest, EndingTheDoorDuringTheWaitGivesTheSaveAreaBack) {
    watch.hangUpInSleep = true;
    bool ended = false;
    try {
        showPopupBox(20, 8, 500, "DoubleDOS Multitasker detected");
    } catch (int) {
        ended = true;
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(watch.allocations, 1);
    EXPECT_EQ(watch.releases, 1);
}

}  // namespace
