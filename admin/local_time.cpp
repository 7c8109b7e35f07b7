#include "admin/local_time.h"

#include <cstdio>
#include <cstdlib>

TimeTexts timeTexts(const struct tm& when) {
    long offset = when.tm_gmtoff / 60;
    char sign = offset < 0 ? '-' : '+';
    offset = std::labs(offset);
    TimeTexts out;
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", when.tm_year + 1900,
                  when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec, sign, offset / 60,
                  offset % 60);
    out.machine = text;
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d %c%02ld%02ld", when.tm_year + 1900, when.tm_mon + 1,
                  when.tm_mday, when.tm_hour, when.tm_min, sign, offset / 60, offset % 60);
    out.person = text;
    return out;
}

bool localTimeOf(int64_t seconds, struct tm* when) {
    time_t t = static_cast<time_t>(seconds);
    return static_cast<int64_t>(t) == seconds && localtime_r(&t, when) != nullptr;
}
