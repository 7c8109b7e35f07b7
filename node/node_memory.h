// The memory the node environment takes for the time of one call (the
// activity file's name, the pop-up box's save area), through one table so
// that a test can make an allocation fail.
#pragma once

#include <cstddef>

struct NodeMemory {
    void* (*allocate)(size_t size);  // null when no memory can be had
    void (*release)(void* block);
};

// The table in use: the standard malloc and free unless a test replaced them.
extern NodeMemory nodeMemory;

// Puts malloc and free back.
void resetNodeMemory();
