// The native host's run from command line to exit status: the options, the
// dropfile, the caller's connection, the door, and the clean-up.
#pragma once

#include <string>

#include "platform/bbs_host.h"

// Runs the host for this process. Once the session has started the process
// ends with it, with status 0 however the door ended; otherwise returns the
// exit status (2 for a bad command line, 1 when the session cannot start,
// 0 after --help or --version).
int launchHost(int argc, char** argv);

// The name of the user running the program: the full name from the
// password database, else the login name, else "Sysop".
std::string localUserName();

// The system directory (the current directory when given is null) as an
// absolute path ending in '/'; "" when it is not a directory.
std::string systemDirectory(const char* given);

// The sysop's names for the system record in TAVI.INI, read where the door
// reads its switches: in the directory WEX names, else the system directory
// (ending in '/'); each "" when not set.
struct IniNames {
    char bbsName[kRecordTextSize];   // BBS_NAME
    char sysop[kRecordTextSize];     // SYSOP
    char location[kRecordTextSize];  // LOCATION
};

IniNames readIniNames(const std::string& systemDir);
