#include "hosts/native/clock.h"

#include "platform/pc.h"

namespace {

// Nanoseconds since local midnight, from the real-time clock and the local
// time zone's offset at this moment.
int64_t nanosecondOfDay() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    int64_t seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    return seconds * 1000000000 + now.tv_nsec;
}

}  // namespace

uint32_t millisecondOfDay() { return static_cast<uint32_t>(nanosecondOfDay() / 1000000); }

int64_t nanosecondsToNextTick() {
    int64_t ns = nanosecondOfDay();
    uint32_t tick = ticksForMillisecondOfDay(static_cast<uint32_t>(ns / 1000000));
    // The first millisecond at which the count reaches tick + 1.
    int64_t next = (static_cast<int64_t>(tick + 1) * 86400000 + kTicksPerDay - 1) / kTicksPerDay;
    int64_t wait = next * 1000000 - ns;
    return wait < 1000000 ? 1000000 : wait;
}

struct tm localNow() {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    return local;
}
