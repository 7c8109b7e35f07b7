// The native host's run from command line to exit status: the options, the
// dropfile, the caller's connection, the door, and the clean-up.
#pragma once

#include <string>

#include "platform/bbs_host.h"

// The host's exit status.
enum HostStatus : int {
    kHostDone = 0,            // the session ended (however the door did), or --help or --version shown
    kHostCannotStart = 1,     // the session could not start, and why was said
    kHostBadCommandLine = 2,  // the command line was not understood
};

// Runs the host for this process. Once the session has started the process
// ends with it, with kHostDone however the door ended, save a door that had
// no wall to show (kHostBadCommandLine without a data directory,
// kHostCannotStart for one that does not exist or is no directory);
// otherwise returns the exit status (a HostStatus).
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
