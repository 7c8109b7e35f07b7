// Times as the tool writes them, in the machine's local time with its
// offset from UTC: for a machine (ISO 8601) and for a person.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

struct TimeTexts {
    std::string machine;  // 2026-01-01T12:00:00+01:00
    std::string person;   // 2026-01-01 12:00 +0100
};

// The columns of the person's form.
constexpr int kPersonTimeColumns = 22;

TimeTexts timeTexts(const struct tm& when);

// The local time of seconds since 1970-01-01 00:00 UTC; false when the
// machine cannot tell it (a year out of its range).
bool localTimeOf(int64_t seconds, struct tm* when);
