#include "admin/commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "admin/admin_host.h"
#include "door/door_main.h"
#include "hosts/native/launch.h"
#include "hosts/native/services.h"
#include "platform/ini_keys.h"
#include "wall/data_files.h"
#include "wall/wall_lock.h"
#include "wall/wall_place.h"

namespace {

// One command of the tool.
struct AdminCommand {
    const char* name;
    const CommandOption* options;  // its options; null for none
    int optionCount;               // how many
    int leastPositional;           // how many other arguments it takes: at
    int mostPositional;            // least, at most
    bool notesUnseen;              // warns of wall files the door cannot see
    bool changes;                  // changes the wall and logs it (a dry run
                                   // of it is refused where it is)
    int (*run)(const AdminRun& run);
    const char* synopsis;          // its arguments, for the help
    const char* summary;           // what it does, for the help, in lines
};

const CommandOption kListOptions[] = {{"expand", false}, {"json", false}, {"plain", false}, {"time", false}};
const CommandOption kHistoryOptions[] = {{"last", true}, {"grep", true}, {"json", false}, {"keep", true}, {"save", true}};
const CommandOption kAddOptions[] = {{"name", true}};
const CommandOption kRemoveOptions[] = {{"reason", true}, {"to-history", false}};
const CommandOption kRepairOptions[] = {{"dry-run", false}};
const CommandOption kExportOptions[] = {{"format", true}, {"output", true}, {"expand", false}, {"time", false}};

template <size_t N>
constexpr int count(const CommandOption (&)[N]) {
    return static_cast<int>(N);
}

// The commands in the order of the help; each summary line goes under its
// synopsis, indented.
const AdminCommand kCommands[] = {
    {"list", kListOptions, count(kListOptions), 0, 0, true, false, runList,
     " [--expand] [--json] [--plain] [--time]",
     "the wall, newest first: position, name and text, macros as typed\n"
     "(--expand expands them for you); with PIPE_CODES=Y their colours on\n"
     "a terminal (--plain: the text without them); --time: when each line\n"
     "was written"},
    {"history", kHistoryOptions, count(kHistoryOptions), 0, 0, true, false, runHistory,
     " [--last N] [--grep TEXT] [--json] | --keep N [--save FILE]",
     "the entries of the history log, newest last; --grep keeps those\n"
     "holding TEXT in any case; --keep cuts the log to its last N entries\n"
     "under the lock, --save appending the rest to FILE"},
    {"add", kAddOptions, count(kAddOptions), 1, 1, true, true, runAdd, " --name NAME TEXT",
     "posts TEXT (in quotes) as line 1, signed NAME, as a caller's line:\n"
     "at most 60 characters, the oldest line to the history"},
    {"remove", kRemoveOptions, count(kRemoveOptions), 1, 1, true, true, runRemove,
     " POS [--reason TEXT] [--to-history]",
     "takes line POS off the wall and moves the lines below it up; the\n"
     "BBS log keeps who removed what (--to-history: logged as fallen off)"},
    {"check", nullptr, 0, 0, 0, false, false, runCheck, "",
     "reads everything and reports what is wrong, changing nothing;\n"
     "exit status 1 when anything is"},
    {"repair", kRepairOptions, count(kRepairOptions), 0, 0, false, true, runRepair, " [--dry-run]",
     "fixes what check reports that can be fixed without losing a line,\n"
     "and reports the rest (--dry-run shows the plan and changes nothing)"},
    {"export", kExportOptions, count(kExportOptions), 0, 0, true, false, runExport,
     " --format text|ansi|json|html [--expand] [--time] [--output FILE]",
     "the wall as plain text, as the ANSI screen a caller sees (CP437),\n"
     "as JSON or as a web page; --output replaces FILE whole; --time adds\n"
     "when each line was written (json and html)"},
    {"ibol", nullptr, 0, 1, 1, false, true, runIbol, " export|import",
     "the InterBBS exchange, as TAVI.INI sets it up: export writes the lines\n"
     "added here as a packet for the tosser, import puts the new one-liners\n"
     "of the echo's JAM base on the wall; exit status 1 when something is\n"
     "left for the next run, 2 for a bad configuration"},
};

const AdminCommand* findCommand(const char* name) {
    for (const AdminCommand& c : kCommands) {
        if (std::strcmp(c.name, name) == 0) return &c;
    }
    return nullptr;
}

void printUsage() {
    std::string usage =
        "Usage: tavi-admin [--system-dir DIR] [--log FILE] [--wall-size N] DATADIR COMMAND [ARGS]\n"
        "The sysop's tool for the TAVI one-liner wall in DATADIR.\n"
        "\n"
        "Commands:\n";
    for (const AdminCommand& c : kCommands) {
        usage += std::string("  ") + c.name + c.synopsis + "\n";
        for (const char* line = c.summary; *line != '\0';) {
            const char* end = std::strchr(line, '\n');
            size_t length = end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line);
            usage += "      " + std::string(line, length) + "\n";
            line += end != nullptr ? length + 1 : length;
        }
    }
    usage +=
        "\n"
        "Options:\n"
        "      --system-dir DIR the BBS system directory that tavi is given, with its log\n"
        "                       and TAVI.INI (default: the current directory; add,\n"
        "                       remove, repair and ibol need it or --log)\n"
        "      --log FILE       the BBS log (default: TAVI.LOG in the system directory)\n"
        "      --wall-size N    lines on the wall, as tavi is given it (5 to 999,\n"
        "                       default 15); no line moves while files lie above it\n"
        "  -h, --help           show this help and exit\n"
        "      --version        show the version and exit\n"
        "The options may also stand after DATADIR or among the command's arguments.\n"
        "\n"
        "Stored text is shown in UTF-8; a control byte shows as \\xNN, a backslash as \\\\.\n"
        "What you type (add, remove --reason, history --grep) is UTF-8, stored as CP437.\n"
        "add, remove, repair, ibol import and history --keep change the wall under the\n"
        "lock the door's nodes use.\n"
        "Exit status: 0 done (check, repair: nothing wrong, nothing left; ibol: all\n"
        "went), 1 a problem found, met or left (ibol: something left for the next run),\n"
        "2 a command line that was not understood (add: a line the door would refuse;\n"
        "ibol: a bad configuration).\n";
    std::fputs(usage.c_str(), stdout);
}

}  // namespace

void noteWallBusy() {
    std::fprintf(stderr, "tavi-admin: another process is changing the wall; waiting for it (up to %d seconds)\n",
                 static_cast<int>(kWallLockWaitMs / 1000));
}

int badArgument(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return kStatusBadArgument;
}

namespace {

// Whether path names a directory; false with errno set.
bool isDirectory(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) return true;
    errno = ENOTDIR;
    return false;
}

// Gives the wall its place, the data directory and the wall size given, on
// a door loaded afresh; false when the path is too long.
bool setDataDir(const char* dataDir, int wallSize) {
    loadDoor();
    return placeWall(dataDir, static_cast<int16_t>(wallSize));
}

// The wall's line files above wallSize that the door would read at a
// larger size ("TAVI_1LN.16 to TAVI_1LN.20"); "" when there are none.
std::string linesBeyond(const WallSurvey& survey, int wallSize) {
    int lowest = 0;
    int highest = 0;
    int count = 0;
    for (const SurveyedFile& f : survey.files) {
        if (f.is.kind != kWallLineFile || !f.is.exactCase || f.is.line <= wallSize || f.is.line > kAdminMaxWallSize) {
            continue;
        }
        if (lowest == 0 || f.is.line < lowest) lowest = f.is.line;
        if (f.is.line > highest) highest = f.is.line;
        ++count;
    }
    if (count == 0) return "";
    std::string first = kWallLinePrefix + std::to_string(lowest);
    if (count == 1) return first;
    return first + (count == highest - lowest + 1 ? " to " : ", ... ") + kWallLinePrefix + std::to_string(highest);
}

// Answers -h and --help with the help, else --version; returns the status.
int showHelpOrVersion(bool help) {
    if (help) {
        printUsage();
    } else {
        std::fputs(adminVersion(), stdout);
    }
    return kStatusOk;
}

// ---- from command line to command, step by step ----
//
// Each step returns true when the run goes on, else false with *status the
// exit status it ends with (help and version shown, or a problem told on
// stderr).

// Reads the tool's options and finds the command they name.
bool readToolOptions(int argc, char** argv, AdminOptions* admin, const AdminCommand** command, int* status) {
    std::string error;
    if (!parseAdminOptions(argc, argv, admin, &error)) return *status = badArgument(error), false;
    if (admin->help || admin->version) return *status = showHelpOrVersion(admin->help), false;
    if (admin->dataDir == nullptr) {
        return *status = badArgument("tavi-admin: no data directory (try 'tavi-admin --help')"), false;
    }
    if (admin->command == nullptr) {
        return *status = badArgument("tavi-admin: no command (try 'tavi-admin --help')"), false;
    }
    *command = findCommand(admin->command);
    if (*command == nullptr) {
        *status = badArgument(std::string("tavi-admin: unknown command '") + admin->command +
                              "' (try 'tavi-admin --help')");
        return false;
    }
    return true;
}

// Reads the command's own arguments: its options (and the tool's, which may
// stand among them) and as many others as it takes.
bool readCommandArgs(const AdminCommand& command, AdminOptions* admin, CommandArgs* args, int* status) {
    std::string error;
    if (!parseCommandArgs(command.name, admin->commandArgc, admin->commandArgv, command.options, command.optionCount,
                          args, admin, &error)) {
        return *status = badArgument(error), false;
    }
    if (args->help || admin->help || admin->version) {
        return *status = showHelpOrVersion(args->help || admin->help), false;
    }
    int given = static_cast<int>(args->positional.size());
    if (given > command.mostPositional) {
        *status = badArgument(std::string("tavi-admin: ") + command.name + ": unexpected argument '" +
                              args->positional[static_cast<size_t>(command.mostPositional)] + "'");
        return false;
    }
    if (given < command.leastPositional) {
        *status = badArgument(std::string("tavi-admin: ") + command.name +
                              ": too few arguments (try 'tavi-admin --help')");
        return false;
    }
    return true;
}

// Whether the command is history cutting the log, which changes the wall's
// files (and logs it) but moves no line.
bool cutsHistory(const AdminCommand& command, const CommandArgs& args) {
    return command.run == runHistory && optionValue(args, "keep") != nullptr;
}

// Gives the wall its place and fills the host table the wall's code calls:
// the data directory, the system directory (into *systemDir) and the BBS
// log a change goes into.
bool setUpRun(const AdminCommand& command, const AdminOptions& admin, const CommandArgs& args, std::string* systemDir,
              int* status) {
    if (!isDirectory(admin.dataDir)) {
        *status = badArgument(std::string("tavi-admin: data directory '") + admin.dataDir +
                              "': " + std::strerror(errno));
        return false;
    }
    *systemDir = systemDirectory(admin.systemDir);
    if (systemDir->empty()) {
        *status = badArgument(std::string("tavi-admin: system directory '") +
                              (admin.systemDir != nullptr ? admin.systemDir : ".") + "' is not a directory");
        return false;
    }
    if (!setDataDir(admin.dataDir, admin.wallSize)) {
        *status = badArgument(wallPlace().dataDirUsable
                                  ? std::string("tavi-admin: data directory '") + admin.dataDir + "' " + unheldDirectory()
                                  : std::string("tavi-admin: data directory path too long: '") + admin.dataDir + "'");
        return false;
    }
    // A change goes into the BBS log of the system directory that tavi is
    // given: without it the log would land wherever the sysop stands. A dry
    // run is the change's own plan, so it is refused wherever the change is.
    if ((command.changes || cutsHistory(command, args)) && admin.systemDir == nullptr && admin.logFile == nullptr) {
        *status = badArgument(std::string("tavi-admin: ") + command.name +
                              ": give --system-dir DIR, the system directory tavi is given, so that the change "
                              "goes into its BBS log (or --log FILE); nothing was changed");
        return false;
    }
    std::string logPath = admin.logFile != nullptr     ? admin.logFile
                          : admin.systemDir != nullptr ? *systemDir + "TAVI.LOG"
                                                       : "";
    if (!adminHostFill(*systemDir, logPath)) {
        *status = badArgument(std::string("tavi-admin: system directory '") + *systemDir + "' " + unheldDirectory());
        return false;
    }
    // As the door logs them: a TAVI.INI that cannot be read, a key in it
    // that nothing reads.
    checkDoorIni([](const char* text) { std::fprintf(stderr, "tavi-admin: %s\n", text); });
    return true;
}

// Surveys the data directory into *survey and checks that the command may
// run on what it holds; warns of the wall files the door cannot see when
// the command does.
bool surveyForCommand(const AdminCommand& command, const AdminOptions& admin, const CommandArgs& args,
                      WallSurvey* survey, int* status) {
    if (!surveyWall(survey)) {
        std::fprintf(stderr, "tavi-admin: cannot read data directory '%s': %s\n", admin.dataDir,
                     std::strerror(survey->listErrno));
        return *status = kStatusProblem, false;
    }
    // The exchange may bring the first lines to a wall no caller wrote to,
    // and an add the first line to an empty directory, a new board.
    if (!holdsWall(*survey) && command.run != runIbol && !(command.run == runAdd && survey->empty)) {
        std::fprintf(stderr,
                     "tavi-admin: '%s' is not a wall: it holds no TAVI_1LN.*, TAVI_HST.LOG or "
                     "TAVI.LCK\n",
                     admin.dataDir);
        return *status = kStatusProblem, false;
    }
    // A change on a wall of another size would push the wrong line into the
    // history; an export moves no line.
    bool movesLines = command.changes &&
                      !(command.run == runIbol && std::strcmp(args.positional[0], "export") == 0);
    std::string beyond = linesBeyond(*survey, admin.wallSize);
    if (movesLines && !beyond.empty()) {
        *status = badArgument(std::string("tavi-admin: ") + command.name +
                              ": the wall holds lines beyond its size of " + std::to_string(admin.wallSize) +
                              " (" + beyond +
                              "): give --wall-size as tavi is given it, or move those files out of the data "
                              "directory if the wall was made smaller; nothing was changed");
        return false;
    }
    if (command.notesUnseen) noteUnseenFiles(*survey, admin.wallSize);
    return true;
}

}  // namespace

int runAdmin(int argc, char** argv) {
    AdminOptions admin;
    const AdminCommand* command = nullptr;
    CommandArgs args;
    std::string systemDir;
    WallSurvey survey;
    int status = kStatusOk;
    if (!readToolOptions(argc, argv, &admin, &command, &status) ||
        !readCommandArgs(*command, &admin, &args, &status) ||
        !setUpRun(*command, admin, args, &systemDir, &status) ||
        !surveyForCommand(*command, admin, args, &survey, &status)) {
        return status;
    }
    // The door's files of the system directory, where the sysop names it.
    SystemLook system = {admin.systemDir != nullptr ? systemDir : "", admin.logFile == nullptr};
    AdminRun run = {&admin, &args, &survey, &system};
    return command->run(run);
}
