// Detection of the multitasker the door runs under and the release of time
// slices to it while the door waits.
#pragma once

#include <cstdint>

typedef int16_t MultitaskerKind;
enum : MultitaskerKind {
    kMultitaskerNone = 0,
    kMultitaskerGeneral = 1,
    kMultitaskerWindows = 2,
    kMultitaskerOs2 = 3,
    kMultitaskerDesqView = 4,
    kMultitaskerTopView = 5,
    kMultitaskerTaskView = 6,
    kMultitaskerDoubleDos = 7,
};

void detectMultitasker();
void announceMultitasker();
void releaseTimeSlice();
MultitaskerKind multitaskerKind();

void resetMultitasker();
