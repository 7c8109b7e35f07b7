// The host's command line: host options, anywhere before "--", and the
// door's own arguments.
//
//   tavi [HOST OPTIONS] [--] DATADIR [DOOR OPTIONS...]
#pragma once

// A tri-state switch: not given, off, on.
enum Switch { kSwitchDefault = -1, kSwitchOff = 0, kSwitchOn = 1 };

enum Charset { kCharsetDefault, kCharsetCp437, kCharsetUtf8 };

struct HostOptions {
    const char* dropfile;   // -D: the dropfile's path; null for none
    int node;               // -N: 0 when not given
    const char* systemDir;  // --system-dir; null for the current directory
    const char* logFile;    // --log; null for the log in the system directory
    bool local;             // --local: the sysop at this terminal
    int socketFd;           // --socket: -1 when not given
    Switch telnet;          // --telnet / --no-telnet
    Charset charset;        // --cp437 / --utf8
    int idleSeconds;        // --idle: 0 for no limit
    const char* sysop;      // --sysop
    const char* bbsName;    // --bbs-name
    const char* location;   // --location
    bool help;              // -h, --help
    bool version;           // --version
    int doorArgc;           // the door's command line: the program's name,
    char** doorArgv;        // then every argument that is no host option
};

// Reads argv into options; the door's argv points into a vector that lives
// as long as argv. Returns false with a one-line message (no newline) in
// error when an option is unknown or its value is bad, wherever it stands
// before "--": an option is never passed to the door unseen.
bool parseHostOptions(int argc, char** argv, HostOptions* options, char* error, int errorSize);

// The text of --help and of --version (the package's version, as the
// package names it), each ending in a newline.
const char* hostUsage();
const char* hostVersion();
