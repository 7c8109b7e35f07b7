// The sysop's tool's command line:
//
//   tavi-admin [--system-dir DIR] [--log FILE] [--wall-size N] DATADIR COMMAND [ARGS]
//
// the tool's own options first (or after the data directory, or among the
// command's arguments, as tavi takes its own), then the data directory, the
// command and the command's arguments, which each command reads with its
// own options.
#pragma once

#include <string>
#include <vector>

// What the tool's run comes to.
enum AdminStatus : int {
    kStatusOk = 0,           // done; for check: nothing wrong
    kStatusProblem = 1,      // something was wrong or failed, and was reported
    kStatusBadArgument = 2,  // the command line was not understood
};

// The wall sizes the door takes, and its default.
enum : int { kAdminMinWallSize = 5, kAdminMaxWallSize = 999, kAdminDefaultWallSize = 15 };

struct AdminOptions {
    const char* systemDir;  // --system-dir; null for the current directory
    const char* logFile;    // --log; null for TAVI.LOG in the system directory
    int wallSize;           // --wall-size
    bool help;              // -h, --help
    bool version;           // --version
    const char* dataDir;    // the first argument after the options; null when none
    const char* command;    // the one after it; null when none
    int commandArgc;        // the command's arguments, after its name
    char** commandArgv;
};

// Reads the tool's options, the data directory and the command from argv,
// the options before the data directory or between it and the command;
// false with a one-line message (no newline) in error when an option is
// unknown or its value is bad. A missing data directory or command is left
// for the caller to tell (help and version need neither).
bool parseAdminOptions(int argc, char** argv, AdminOptions* options, std::string* error);

// One option of a command: --name, --name VALUE or --name=VALUE.
struct CommandOption {
    const char* name;  // without the two dashes
    bool takesValue;
};

enum : int { kMaxCommandOptions = 8 };

// A command's arguments as read.
struct CommandArgs {
    const CommandOption* options;           // the command's options
    int optionCount;
    const char* value[kMaxCommandOptions];  // each option's value ("" for a
                                            // flag given), null when not given
    std::vector<const char*> positional;    // everything else, in order
    bool help;                              // -h or --help was given
};

// Reads a command's arguments: its options anywhere (the last of a repeated
// one counts), and the tool's own into tool (unless null), "--" ending
// them, the rest positional. False with a one-line message in error for an
// unknown option or a missing or unwanted value.
bool parseCommandArgs(const char* command, int argc, char** argv, const CommandOption* options,
                      int optionCount, CommandArgs* args, AdminOptions* tool, std::string* error);

// The value of the command option name, "" for a flag given, null when it
// was not given.
const char* optionValue(const CommandArgs& args, const char* name);

// A whole decimal number from low to high; false for anything else.
bool parseWholeNumber(const char* text, long low, long high, long* value);

// The text of --version, the package's version as the package names it,
// ending in a newline.
const char* adminVersion();
