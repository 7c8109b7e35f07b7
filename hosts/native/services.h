// The host's services to the door: the BBS log, INI values, the date and
// time, the environment.
#pragma once

#include <cstdint>
#include <string>

#include "platform/bbs_host.h"

struct ServicesSetup {
    std::string systemDir;  // the BBS system directory, ending in '/'
    std::string logPath;    // the BBS log
    int node;               // the node, for the log
};

// Starts the services for a session; the system directory is held for the
// run (see dosHoldDirectory), so that its files are reached through that
// open whatever its path names later. False when it cannot be held:
// unheldDirectory() says why.
bool servicesStart(const ServicesSetup& setup);

// Why the directory that a hold refused last could not be held, as the end
// of a sentence that names it.
const char* unheldDirectory();

// The BBS system directory of the session, ending in '/'.
const std::string& servicesSystemDir();

// Appends one line with the date, time and node to the BBS log, in a
// single write; failures are silent.
void hostLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- the door's operations ----
void serviceLogPrintf(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
int serviceReadIniValue(const char* file, const char* key, char* value, int size);
HostDate serviceCurrentDate();
HostTime serviceCurrentTime();
const char* serviceGetEnv(const char* name);
