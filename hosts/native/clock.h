// The local wall clock: the time of day for the emulated PC's timer and the
// date and time the door shows.
#pragma once

#include <cstdint>
#include <ctime>

// Milliseconds since local midnight.
uint32_t millisecondOfDay();

// Nanoseconds until the emulated PC's timer count next changes.
int64_t nanosecondsToNextTick();

// The local date and time now.
struct tm localNow();
