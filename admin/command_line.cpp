#include "admin/command_line.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Whether arg is --name or --name=VALUE; *value points after the '=', or is
// null when there is none.
bool matchesLong(const char* arg, const char* name, const char** value) {
    if (arg[0] != '-' || arg[1] != '-') return false;
    size_t length = std::strlen(name);
    if (std::strncmp(arg + 2, name, length) != 0) return false;
    const char* rest = arg + 2 + length;
    if (*rest != '\0' && *rest != '=') return false;
    *value = *rest == '=' ? rest + 1 : nullptr;
    return true;
}

// Takes the value of option arg (given as --name=VALUE or in the next
// argument); false with a message when there is none.
bool takeValue(const char* prefix, const char* arg, const char* attached, int argc, char** argv,
               int* i, const char** value, std::string* error) {
    if (attached != nullptr) {
        *value = attached;
        return true;
    }
    if (*i + 1 >= argc) {
        *error = std::string(prefix) + "option '" + arg + "' needs a value";
        return false;
    }
    *value = argv[++*i];
    return true;
}

std::string tryHelp() { return " (try 'tavi-admin --help')"; }

}  // namespace

bool parseWholeNumber(const char* text, long low, long high, long* value) {
    if (*text < '0' || *text > '9') return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (*end != '\0' || errno != 0 || v < low || v > high) return false;
    *value = v;
    return true;
}

// Takes arg (and its value) when it is one of the tool's own options: true
// with *taken set, true with *taken clear when it is none of them, false
// with a message when its value is bad.
bool takeAdminOption(const char* arg, int argc, char** argv, int* i, AdminOptions* o, bool* taken,
                     std::string* error) {
    const char* prefix = "tavi-admin: ";
    const char* attached = nullptr;
    *taken = true;
    if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
        o->help = true;
    } else if (std::strcmp(arg, "--version") == 0) {
        o->version = true;
    } else if (matchesLong(arg, "system-dir", &attached)) {
        return takeValue(prefix, arg, attached, argc, argv, i, &o->systemDir, error);
    } else if (matchesLong(arg, "log", &attached)) {
        return takeValue(prefix, arg, attached, argc, argv, i, &o->logFile, error);
    } else if (matchesLong(arg, "wall-size", &attached)) {
        const char* text = nullptr;
        long size = 0;
        if (!takeValue(prefix, arg, attached, argc, argv, i, &text, error)) return false;
        if (!parseWholeNumber(text, kAdminMinWallSize, kAdminMaxWallSize, &size)) {
            *error = std::string(prefix) + "bad wall size '" + text + "' (5 to 999)";
            return false;
        }
        o->wallSize = static_cast<int>(size);
    } else {
        *taken = false;
    }
    return true;
}

bool parseAdminOptions(int argc, char** argv, AdminOptions* o, std::string* error) {
    *o = AdminOptions{};
    o->wallSize = kAdminDefaultWallSize;
    // The tool's options before the data directory and between it and the
    // command, as tavi takes its own on either side of its data directory;
    // "--" ends them.
    bool ended = false;
    int i = 1;
    for (; i < argc && o->command == nullptr; ++i) {
        const char* arg = argv[i];
        if (!ended && std::strcmp(arg, "--") == 0) {
            ended = true;
            continue;
        }
        if (ended || arg[0] != '-' || arg[1] == '\0') {
            (o->dataDir == nullptr ? o->dataDir : o->command) = arg;
            continue;
        }
        bool taken = false;
        if (!takeAdminOption(arg, argc, argv, &i, o, &taken, error)) return false;
        if (!taken) {
            *error = std::string("tavi-admin: unknown option '") + arg + "'" + tryHelp();
            return false;
        }
    }
    o->commandArgc = argc - i;
    o->commandArgv = argv + i;
    return true;
}

bool parseCommandArgs(const char* command, int argc, char** argv, const CommandOption* options,
                      int optionCount, CommandArgs* args, AdminOptions* tool, std::string* error) {
    *args = CommandArgs{};
    args->options = options;
    args->optionCount = optionCount;
    std::string prefix = std::string("tavi-admin: ") + command + ": ";
    bool optionsEnded = false;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
            args->positional.push_back(arg);
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            optionsEnded = true;
            continue;
        }
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            args->help = true;
            continue;
        }
        int found = -1;
        const char* attached = nullptr;
        for (int k = 0; k < optionCount && found < 0; ++k) {
            if (matchesLong(arg, options[k].name, &attached)) found = k;
        }
        if (found < 0) {
            // The tool's own options may stand among the command's too.
            bool taken = false;
            if (tool != nullptr && !takeAdminOption(arg, argc, argv, &i, tool, &taken, error)) return false;
            if (taken) continue;
            *error = prefix + "unknown option '" + arg + "'" + tryHelp();
            return false;
        }
        if (!options[found].takesValue) {
            if (attached != nullptr) {
                *error = prefix + "option '--" + options[found].name + "' takes no value";
                return false;
            }
            args->value[found] = "";
        } else if (!takeValue(prefix.c_str(), arg, attached, argc, argv, &i, &args->value[found],
                              error)) {
            return false;
        }
    }
    return true;
}

const char* optionValue(const CommandArgs& args, const char* name) {
    for (int k = 0; k < args.optionCount; ++k) {
        if (std::strcmp(args.options[k].name, name) == 0) return args.value[k];
    }
    return nullptr;
}

const char* adminVersion() { return "tavi-admin " TAVI_PACKAGE_VERSION "\n"; }
