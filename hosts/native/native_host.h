// The native host's table: the `bbs` operations over this process's
// terminal or socket, and the caller's and the system's records.
#pragma once

#include "platform/bbs_host.h"

struct NativeHostSetup {
    CallerRecord caller;
    SystemRecord system;
    const char* systemPath;  // ending in '/'
    int node;
};

// Fills `bbs` and the emulated PC's environment for one session.
void nativeHostFill(const NativeHostSetup& setup);
