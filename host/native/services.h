// The host's services to the door: text files, the BBS log, INI values,
// pauses, the date and time, the environment.
#pragma once

#include <cstdint>
#include <string>

#include "host/bbs_host.h"

struct ServicesSetup {
    std::string systemDir;  // the BBS system directory, ending in '/'
    std::string logPath;    // the BBS log
    int node;               // the node, for the log
};

void servicesStart(const ServicesSetup& setup);

// Appends one line with the date, time and node to the BBS log, in a
// single write; failures are silent.
void hostLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The directories searched for a text file, in order.
std::string textFileDir(int which);

// The path of the text file base name (any case) in dir, .ANS first for an
// ANSI caller, else .ASC; "" when there is none.
std::string findTextFile(const std::string& dir, const char* name, bool ansi);

// ---- the door's operations ----
void serviceShowTextFile(int mode, const char* name);
void serviceLogPrintf(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
int serviceReadIniValue(const char* file, const char* key, char* value, int size);
void serviceSleepSeconds(int32_t seconds);
void serviceSleepMs(int32_t milliseconds);
HostDate serviceCurrentDate();
HostTime serviceCurrentTime();
const char* serviceGetEnv(const char* name);
