// When the time-left warnings fall due.
#include "hosts/native/session.h"

#include <gtest/gtest.h>

namespace {

TEST(Session, TimeLeftWarningsFallDueAtTheirMarks) {
    constexpr int64_t kSecond = 1000000000;
    struct Case {
        int64_t nsLeft;
        int due;
    } cases[] = {
        {3600 * kSecond, 0},   {180 * kSecond + 1, 0}, {180 * kSecond, 1}, {121 * kSecond, 1},
        {120 * kSecond, 2},    {60 * kSecond + 1, 2},  {60 * kSecond, 3},  {11 * kSecond, 3},
        {10 * kSecond, 4},     {0, 4},                 {-kSecond, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(timeWarningsDue(c.nsLeft), c.due) << c.nsLeft << " ns left";
    }
}

}  // namespace
