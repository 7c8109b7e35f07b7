// The one-line reasons the InterBBS engine gives for what it could not do,
// for the BBS log and the sysop's tool.
#pragma once

#include <cstddef>

#include "platform/dos_file.h"

// Room for a reason, NUL included; longer reasons are cut.
enum : int { kReasonSize = 256 };

// Formats a reason into why (size bytes); nothing when why is null.
void describeFailure(char* why, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// A short text for a DOS file layer error ("file not found", "access
// denied", ...).
const char* fileErrorText(DosError error);

// The text of the DOS file layer's last error.
const char* lastFileError();
