#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/pc.h"

namespace {

// The host's side of the machine in these tests: a clock the test sets and
// a count of idle waits.
struct FakeHost {
    uint32_t msOfDay = 0;
    int idleWaits = 0;
} fake;

uint32_t fakeMsOfDay() { return fake.msOfDay; }
void fakeIdleWait() { ++fake.idleWaits; }

class PcTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake = FakeHost{};
        pcSetEnvironment(PcEnvironment{fakeMsOfDay, fakeIdleWait});
        pcResetMachine();
    }
    void TearDown() override { pcResetMachine(); }
};

Regs call(int number, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    Regs in{};
    in.ax = ax;
    in.bx = bx;
    in.cx = cx;
    in.dx = dx;
    Regs out{};
    int86(number, &in, &out);
    return out;
}

constexpr uint32_t kMsPerDay = 86400000;

TEST_F(PcTest, TicksForTimeOfDay) {
    struct Case {
        const char* name;
        uint32_t ms;
        uint32_t ticks;
    } cases[] = {
        {"midnight", 0, 0},
        {"one second", 1000, 18},
        {"one minute", 60000, 1092},
        {"noon", kMsPerDay / 2, kTicksPerDay / 2},
        {"23:59:59.999", kMsPerDay - 1, kTicksPerDay - 1},
        {"a whole day wraps", kMsPerDay, 0},
        {"a day and a second", kMsPerDay + 1000, 18},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ticksForMillisecondOfDay(c.ms), c.ticks) << c.name;
    }
}

TEST_F(PcTest, TickCountFollowsTheHostClockAcrossMidnight) {
    fake.msOfDay = kMsPerDay - 1;
    EXPECT_EQ(biosTickCount(), kTicksPerDay - 1);
    fake.msOfDay = 0;
    EXPECT_EQ(biosTickCount(), 0u);
    fake.msOfDay = 56;  // the first tick after midnight
    EXPECT_EQ(biosTickCount(), 1u);
}

TEST_F(PcTest, ReleaseInterruptsWaitForTheHost) {
    struct Case {
        const char* name;
        int number;
        uint16_t ax;
        int idleWaits;
    } cases[] = {
        {"DOS idle", 0x28, 0x0000, 1},
        {"generic release", 0x2F, 0x1680, 1},
        {"TopView pause", 0x15, 0x1000, 1},
        {"DoubleDOS give away", 0x21, 0xEE01, 1},
        {"Windows probe", 0x2F, 0x160A, 0},
        {"DOS version", 0x21, 0x3001, 0},
        {"TopView probe", 0x15, 0x1022, 0},
        {"DoubleDOS probe", 0x21, 0xE400, 0},
        {"video read cursor", 0x10, 0x0300, 0},
        {"unknown interrupt", 0x33, 0x0000, 0},
    };
    for (const Case& c : cases) {
        fake.idleWaits = 0;
        call(c.number, c.ax);
        EXPECT_EQ(fake.idleWaits, c.idleWaits) << c.name;
        EXPECT_EQ(pcRecentInterrupt(0).number, c.number) << c.name;
        EXPECT_EQ(pcRecentInterrupt(0).ax, c.ax) << c.name;
    }
}

TEST_F(PcTest, ReleaseWithoutEnvironmentReturns) {
    pcSetEnvironment(PcEnvironment{nullptr, nullptr});
    call(0x28, 0);
    EXPECT_EQ(biosTickCount(), 0u);
}

TEST_F(PcTest, UnknownCallsGiveTheRegistersBack) {
    Regs in{0x1234, 0x5678, 0x9ABC, 0xDEF0, 1, 2, 0};
    Regs out{};
    int86(0x33, &in, &out);
    EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);
    in.ax = 0x4C00 + 0x12;  // a DOS function the machine does not know
    intdos(&in, &out);
    EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);
}

TEST_F(PcTest, SetDateIsRefusedExceptForDesqViewPresence) {
    PcMultitasker desq = pcDefaultMultitasker();
    desq.desqViewAl = 0x02;
    pcSetMultitasker(desq);
    EXPECT_EQ(regLow(call(0x21, 0x2B01, 0, 0x4445, 0x5351).ax), 0x02);
    EXPECT_EQ(regLow(call(0x21, 0x2B00, 0, 2026, 0x0C16).ax), 0xFF) << "an ordinary date";
}

TEST_F(PcTest, InterruptLogIsBounded) {
    for (int i = 0; i < 100; ++i) call(0x28, static_cast<uint16_t>(i));
    EXPECT_EQ(pcInterruptCount(), 100u);
    EXPECT_EQ(pcRecentInterrupt(0).ax, 99);
    EXPECT_EQ(pcRecentInterrupt(kPcLogSize - 1).ax, 100 - kPcLogSize);
    EXPECT_EQ(pcRecentInterrupt(kPcLogSize).number, 0) << "older than the log holds";
    pcClearInterruptLog();
    EXPECT_EQ(pcInterruptCount(), 0u);
    EXPECT_EQ(pcRecentInterrupt(0).number, 0);
}

// ---- the video BIOS ----

TEST_F(PcTest, StartsWithABlankScreenAndAVisibleCursor) {
    for (int row = 0; row < kScreenRows; ++row) {
        for (int column = 0; column < kScreenColumns; ++column) {
            ScreenCell cell = pcScreenCell(column, row);
            ASSERT_EQ(cell.character, 0x20) << column << "," << row;
            ASSERT_EQ(cell.attribute, 0x07) << column << "," << row;
        }
    }
    ScreenCursor cursor = pcScreenCursor();
    EXPECT_EQ(cursor.column, 0);
    EXPECT_EQ(cursor.row, 0);
    EXPECT_EQ(cursor.start, 0x06);
    EXPECT_EQ(cursor.end, 0x07);
}

TEST_F(PcTest, CursorPositionAndShape) {
    call(0x10, 0x0200, 0, 0, regPair(24, 79));
    call(0x10, 0x0100, 0, regPair(0x20, 0x00));
    Regs r = call(0x10, 0x0300);
    EXPECT_EQ(r.dx, regPair(24, 79));
    EXPECT_EQ(r.cx, regPair(0x20, 0x00));
    // Another page leaves page 0's cursor alone.
    call(0x10, 0x0200, regPair(1, 0), 0, regPair(3, 3));
    EXPECT_EQ(pcScreenCursor().row, 24);
    EXPECT_EQ(pcScreenCursor().column, 79);
}

TEST_F(PcTest, WriteAndReadCells) {
    call(0x10, 0x0200, 0, 0, regPair(7, 19));
    call(0x10, regPair(0x09, 0xC9), regPair(0, 0x1F), 1);
    EXPECT_EQ(pcScreenCell(19, 7).character, 0xC9);
    EXPECT_EQ(pcScreenCell(19, 7).attribute, 0x1F);
    EXPECT_EQ(pcScreenCell(20, 7).character, 0x20) << "one cell only";
    EXPECT_EQ(pcScreenCursor().column, 19) << "the cursor does not move";
    EXPECT_EQ(call(0x10, 0x0800).ax, regPair(0x1F, 0xC9));

    // A count runs on into the next row and stops at the end of the screen.
    call(0x10, 0x0200, 0, 0, regPair(23, 78));
    call(0x10, regPair(0x09, 'x'), regPair(0, 0x8E), 500);
    EXPECT_EQ(pcScreenCell(78, 23).character, 'x');
    EXPECT_EQ(pcScreenCell(0, 24).character, 'x');
    EXPECT_EQ(pcScreenCell(79, 24).attribute, 0x8E);
    EXPECT_EQ(pcScreenCell(77, 23).character, 0x20);
}

// The cells a session wrote are gone with the machine's reset, read before
// a cell is written and after: the first write blanks all the others.
TEST_F(PcTest, AResetMachinesScreenIsBlankBeforeAndAfterItsFirstWrite) {
    pcSetScreenCell(5, 5, ScreenCell{'a', 0x1F});
    pcSetScreenCell(6, 5, ScreenCell{'b', 0x1F});
    pcResetMachine();
    EXPECT_EQ(pcScreenCell(5, 5).character, 0x20);
    pcSetScreenCell(6, 5, ScreenCell{'c', 0x4E});
    EXPECT_EQ(pcScreenCell(5, 5).character, 0x20);
    EXPECT_EQ(pcScreenCell(5, 5).attribute, 0x07);
    EXPECT_EQ(pcScreenCell(6, 5).character, 'c');
}

TEST_F(PcTest, OffScreenCellsAreIgnored) {
    call(0x10, 0x0200, 0, 0, regPair(30, 90));
    call(0x10, regPair(0x09, 'x'), regPair(0, 0x4F), 1);
    Regs r = call(0x10, 0x0800);
    EXPECT_EQ(r.ax, regPair(0x07, 0x20));
    for (int row = 0; row < kScreenRows; ++row) {
        for (int column = 0; column < kScreenColumns; ++column) {
            ASSERT_EQ(pcScreenCell(column, row).character, 0x20) << column << "," << row;
        }
    }
}

std::string observed;
void observe(int column, int row, ScreenCell cell) {
    observed += std::to_string(column) + "," + std::to_string(row) + "=" +
                std::to_string(cell.character) + "/" + std::to_string(cell.attribute) + " ";
}

TEST_F(PcTest, ObserverSeesEveryCellTheBiosWrites) {
    observed.clear();
    pcSetScreenObserver(observe);
    pcSetScreenCell(0, 0, ScreenCell{'h', 0x07});  // the host's own writes are not echoed
    call(0x10, 0x0200, 0, 0, regPair(2, 79));
    call(0x10, regPair(0x09, 'A'), regPair(0, 0x1F), 2);
    EXPECT_EQ(observed, "79,2=65/31 0,3=65/31 ");
}

}  // namespace

namespace {

// The display combination names a colour VGA while a display shows the
// screen, and no display once the host says nobody sees it.
TEST_F(PcTest, DisplayCombinationSaysWhetherADisplayIsAttached) {
    struct Case {
        bool attached;
        uint16_t bx;
    } cases[] = {{true, 0x0008}, {false, 0x0000}};
    for (const Case& c : cases) {
        pcSetDisplayAttached(c.attached);
        Regs out = call(0x10, 0x1A00, 0xFFFF);
        EXPECT_EQ(regLow(out.ax), 0x1A) << c.attached;
        EXPECT_EQ(out.bx, c.bx) << c.attached;
    }
    pcResetMachine();
    EXPECT_EQ(call(0x10, 0x1A00).bx, 0x0008) << "a reset machine has its display again";
}

}  // namespace
