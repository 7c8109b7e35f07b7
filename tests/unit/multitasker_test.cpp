#include <gtest/gtest.h>

#include <string>

#include "node/multitasker.h"
#include "platform/bbs_host.h"
#include "platform/pc.h"

namespace {

// What the machine around the door saw.
struct Seen {
    int idleWaits = 0;
    int sleeps = 0;
    int32_t sleepMs = 0;
    std::string boxMiddleRow;  // row 9 from column 20 while the box is up
} seen;

uint32_t noon() { return 12 * 3600 * 1000; }
void countIdle() { ++seen.idleWaits; }

void watchSleep(int32_t ms) {
    ++seen.sleeps;
    seen.sleepMs = ms;
    seen.boxMiddleRow.clear();
    for (int column = 19; column < kScreenColumns; ++column) {
        seen.boxMiddleRow += static_cast<char>(pcScreenCell(column, 8).character);
    }
}

class MultitaskerTest : public ::testing::Test {
protected:
    void SetUp() override {
        seen = Seen{};
        pcSetEnvironment(PcEnvironment{noon, countIdle});
        pcResetMachine();
        bbs = BbsHost{};
        bbs.sleep_ms = watchSleep;
        resetMultitasker();
    }
    void TearDown() override {
        pcResetMachine();
        resetMultitasker();
        bbs = BbsHost{};
    }
};

// A machine on which no probe answers, not even the generic release.
PcMultitasker nothing() {
    PcMultitasker m = pcDefaultMultitasker();
    m.releaseAl = 0x80;
    return m;
}

PcMultitasker with(PcMultitasker m, uint8_t PcMultitasker::*field, uint8_t value) {
    m.*field = value;
    return m;
}

PcMultitasker withBx(PcMultitasker m, uint16_t bx) {
    m.topViewBx = bx;
    return m;
}

// Every probe answering at once.
PcMultitasker everything() {
    PcMultitasker m = {20, 0, 0x00, 0x02, 0x0001, 2, 0x00};
    return m;
}

constexpr int kAnyAx = -1;

TEST_F(MultitaskerTest, ProbeAnswersDecideKindNoticeAndRelease) {
    struct Case {
        const char* name;
        PcMultitasker answers;
        MultitaskerKind kind;
        const char* notice;
        uint32_t probes;  // interrupts detection issues before it decides
        int releaseInterrupt;
        int releaseAx;
    } cases[] = {
        {"DOS major 20 whatever else answers", everything(), kMultitaskerOs2,
         "OS/2 Multitasker detected", 1, 0x2F, 0x1680},
        {"DOS major 20 alone", with(nothing(), &PcMultitasker::dosMajor, 20), kMultitaskerOs2,
         "OS/2 Multitasker detected", 1, 0x2F, 0x1680},
        {"160Ah AL=0", with(nothing(), &PcMultitasker::windowsAl, 0), kMultitaskerWindows,
         "Windows Multitasker detected", 2, 0x2F, 0x1680},
        {"DESQ date accepted", with(nothing(), &PcMultitasker::desqViewAl, 0x02),
         kMultitaskerDesqView, "DesqView Multitasker detected", 3, 0x15, 0x1000},
        {"1022h BX=1", withBx(nothing(), 0x0001), kMultitaskerTaskView,
         "TaskView Multitasker detected", 4, 0x28, kAnyAx},
        {"1022h BX=0200h", withBx(nothing(), 0x0200), kMultitaskerTopView,
         "TopView Multitasker detected", 4, 0x15, 0x1000},
        {"1022h BX=0A01h passes on to nothing", withBx(nothing(), 0x0A01), kMultitaskerNone,
         "No Multitasker detected", 6, 0x28, kAnyAx},
        {"1022h BX=0A01h passes on to DoubleDOS",
         with(withBx(nothing(), 0x0A01), &PcMultitasker::doubleDosAl, 1), kMultitaskerDoubleDos,
         "DoubleDOS Multitasker detected", 5, 0x21, 0xEE01},
        {"E400h AL=2", with(nothing(), &PcMultitasker::doubleDosAl, 2), kMultitaskerDoubleDos,
         "DoubleDOS Multitasker detected", 5, 0x21, 0xEE01},
        {"E400h AL=3 is not DoubleDOS", with(nothing(), &PcMultitasker::doubleDosAl, 3),
         kMultitaskerNone, "No Multitasker detected", 6, 0x28, kAnyAx},
        {"nothing, 1680h AL=80h", nothing(), kMultitaskerNone, "No Multitasker detected", 6, 0x28,
         kAnyAx},
        {"only 1680h answers", with(nothing(), &PcMultitasker::releaseAl, 0), kMultitaskerGeneral,
         "General Multitasker detected", 6, 0x2F, 0x1680},
        {"the default machine", pcDefaultMultitasker(), kMultitaskerGeneral,
         "General Multitasker detected", 6, 0x2F, 0x1680},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pcResetMachine();
        pcSetMultitasker(c.answers);
        resetMultitasker();

        detectMultitasker();
        EXPECT_EQ(multitaskerKind(), c.kind);
        EXPECT_EQ(pcInterruptCount(), c.probes) << "the later probes are not made";

        seen.sleeps = 0;
        announceMultitasker();
        EXPECT_EQ(seen.sleeps, 1);
        EXPECT_EQ(seen.sleepMs, 500);
        std::string frame = "\xBA " + std::string(c.notice) + " \xBA";
        EXPECT_EQ(seen.boxMiddleRow.substr(0, frame.size()), frame);

        pcClearInterruptLog();
        seen.idleWaits = 0;
        releaseTimeSlice();
        EXPECT_EQ(pcInterruptCount(), 1u) << "a release is one interrupt";
        EXPECT_EQ(pcRecentInterrupt(0).number, c.releaseInterrupt);
        if (c.releaseAx != kAnyAx) {
            EXPECT_EQ(pcRecentInterrupt(0).ax, c.releaseAx);
        }
        EXPECT_EQ(seen.idleWaits, 1) << "the release waits for the host instead of spinning";
    }
}

TEST_F(MultitaskerTest, ProbesInOrder) {
    pcSetMultitasker(nothing());
    detectMultitasker();
    struct Probe {
        uint8_t number;
        uint16_t ax;
    } expected[] = {{0x21, 0x3001}, {0x2F, 0x160A}, {0x21, 0x2B01},
                    {0x15, 0x1022}, {0x21, 0xE400}, {0x2F, 0x1680}};
    ASSERT_EQ(pcInterruptCount(), 6u);
    for (uint32_t i = 0; i < 6; ++i) {
        PcInterrupt issued = pcRecentInterrupt(5 - i);
        EXPECT_EQ(issued.number, expected[i].number) << "probe " << i + 1;
        EXPECT_EQ(issued.ax, expected[i].ax) << "probe " << i + 1;
    }
}

TEST_F(MultitaskerTest, KindsOutsideTheListAreAnnouncedAsNone) {
    // Before detection the kind is 0: "No", released through the idle interrupt.
    announceMultitasker();
    EXPECT_EQ(seen.boxMiddleRow.substr(0, 27), "\xBA No Multitasker detected \xBA");
    releaseTimeSlice();
    EXPECT_EQ(pcRecentInterrupt(0).number, 0x28);
}

}  // namespace
