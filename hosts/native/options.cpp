/*
 * Splits the command line into HostOptions and a separate argument vector for the door.
 * parseHostOptions walks argv once, finds each option's row in kOptions, settles where its value
 * comes from and hands both to apply, which checks numbers and stores the result. The first bad
 * option ends the walk with a message. Text values are kept as pointers into argv, and the door's
 * vector is shared by all calls, so a later parse replaces what an earlier doorArgv pointed at.
 */
#include "hosts/native/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// Room for the door's argument vector.
struct DoorArgs {
    std::vector<char*> argv;
};
// Kept at file level because HostOptions carries only a bare pointer to the vector's elements,
// which must stay valid after parseHostOptions returns.
DoorArgs doorArgs;

// How an option takes its value.
enum Takes { kFlag, kValue };

struct KnownOption {
    const char* longName;  // without the two dashes
    char shortName;        // 0 for none
    Takes takes;
};
// A row here makes an option recognised, but its effect is in apply, matched by longName. A new
// row needs a branch there too: without one the option is accepted and does nothing. hostUsage's
// text is also kept by hand.
const KnownOption kOptions[] = {
    {"dropfile", 'D', kValue},
    {"node", 'N', kValue},
    {"system-dir", 0, kValue},
    {"log", 0, kValue},
    {"local", 0, kFlag},
    {"socket", 0, kValue},
    {"telnet", 0, kFlag},
    {"no-telnet", 0, kFlag},
    {"cp437", 0, kFlag},
    {"utf8", 0, kFlag},
    {"idle", 0, kValue},
    {"sysop", 0, kValue},
    {"bbs-name", 0, kValue},
    {"location", 0, kValue},
    {"help", 'h', kFlag},
    {"version", 0, kFlag},
};

// A whole decimal number from low to high; false for anything else.
bool parseNumber(const char* text, long low, long high, long* value) {
    // Without this test an empty text, as from "--idle=", would convert to 0 with nothing left
    // over and pass as a valid idle limit of 0.
    if (*text == '\0') return false;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // Leftover characters reject the text: "12x" stops at 'x'. A number too large for long comes
    // back as LONG_MAX or LONG_MIN, so the range test catches it as well. *value is written only
    // on success.
    if (*end != '\0' || v < low || v > high) return false;
    *value = v;
    return true;
}

// Applies one option; false with a message when its value is bad.
bool apply(const KnownOption& known, const char* value, HostOptions* o, char* error, int size) {
    // A string_view, so that the == tests below compare characters and not pointers. For a flag,
    // value is null, and the flag branches do not read it.
    std::string_view name = known.longName;
    long number = 0;
    if (name == "dropfile") {
        o->dropfile = value;
    } else if (name == "node") {
        // The upper limit is the largest int16_t, the type in which the `bbs` table holds the node
        // number.
        if (!parseNumber(value, 1, 32767, &number)) {
            std::snprintf(error, size, "tavi: bad node number '%s' (1 to 32767)", value);
            return false;
        }
        o->node = static_cast<int>(number);
    } else if (name == "system-dir") {
        o->systemDir = value;
    } else if (name == "log") {
        o->logFile = value;
    } else if (name == "local") {
        o->local = true;
    } else if (name == "socket") {
        if (!parseNumber(value, 0, 1000000, &number)) {
            std::snprintf(error, size, "tavi: bad socket descriptor '%s'", value);
            return false;
        }
        o->socketFd = static_cast<int>(number);
    } else if (name == "telnet") {
        // Both telnet options write the same field, so the last one given wins; the two character
        // set options work alike.
        o->telnet = kSwitchOn;
    } else if (name == "no-telnet") {
        o->telnet = kSwitchOff;
    } else if (name == "cp437") {
        o->charset = kCharsetCp437;
    } else if (name == "utf8") {
        o->charset = kCharsetUtf8;
    } else if (name == "idle") {
        if (!parseNumber(value, 0, 86400, &number)) {
            std::snprintf(error, size, "tavi: bad idle limit '%s' (0 to 86400 seconds)", value);
            return false;
        }
        o->idleSeconds = static_cast<int>(number);
    } else if (name == "sysop") {
        o->sysop = value;
    } else if (name == "bbs-name") {
        o->bbsName = value;
    } else if (name == "location") {
        o->location = value;
    } else if (name == "help") {
        o->help = true;
    } else if (name == "version") {
        o->version = true;
    }
    return true;
}

}  // namespace

bool parseHostOptions(int argc, char** argv, HostOptions* o, char* error, int size) {
    *o = HostOptions{};
    // Zero is a valid descriptor, so "not given" needs -1. The zeroed struct would likewise mean
    // telnet off and no idle limit, hence the explicit values for those fields.
    o->socketFd = -1;
    o->telnet = kSwitchDefault;
    o->charset = kCharsetDefault;
    o->idleSeconds = 300;
    error[0] = '\0';

    // Host options may stand anywhere before "--", before the data
    // directory or after it (BBS entries add them at the end); every other
    // argument is the door's, in its order. After "--" everything is the
    // door's, for a data directory or a door argument that begins with "-".
    doorArgs.argv.clear();
    // The door sees an ordinary argv, with the program's name first, so its own arguments start at
    // index 1.
    doorArgs.argv.push_back(argv[0]);
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // A lone "-" has nothing after the dash and goes to the door as a plain argument. Once
        // optionsEnded is set, everything does, even a second "--".
        if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
            doorArgs.argv.push_back(argv[i]);
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            optionsEnded = true;
            continue;
        }

        const KnownOption* known = nullptr;
        const char* value = nullptr;
        if (arg[1] == '-') {
            const char* name = arg + 2;
            const char* equals = std::strchr(name, '=');
            // The name ends at '=' or at the end of the argument. For "--node=5" the length is 4.
            // Comparing lengths as well as characters means abbreviations such as "--nod" do not
            // match.
            size_t length = equals ? static_cast<size_t>(equals - name) : std::strlen(name);
            for (const KnownOption& s : kOptions) {
                if (std::strlen(s.longName) == length && std::strncmp(s.longName, name, length) == 0) {
                    known = &s;
                }
            }
            if (known != nullptr && equals != nullptr) {
                if (known->takes == kFlag) {
                    std::snprintf(error, size, "tavi: option '--%s' takes no value", known->longName);
                    return false;
                }
                // "--log=" yields an empty string, not null, so it counts as a given value and the
                // next argument is not taken.
                value = equals + 1;
            }
        } else {
            for (const KnownOption& s : kOptions) {
                if (s.shortName != 0 && s.shortName == arg[1]) known = &s;
            }
            if (known != nullptr && arg[2] != '\0') {
                // Text straight after the letter is a value, as in "-N5". A flag cannot take one,
                // and short flags are not bundled, so "-hx" is reported as unknown.
                if (known->takes == kFlag) known = nullptr;
                else value = arg + 2;
            }
        }
        if (known == nullptr) {
            std::snprintf(error, size, "tavi: unknown option '%s' (try 'tavi --help')", arg);
            return false;
        }
        if (known->takes == kValue && value == nullptr) {
            if (i + 1 >= argc) {
                std::snprintf(error, size, "tavi: option '%s' needs a value", arg);
                return false;
            }
            // The next argument is taken whatever it looks like: in "--log -- wall" the log file
            // is "--" and the options have not ended. Advancing i keeps the loop from reading the
            // value again as an argument.
            value = argv[++i];
        }
        // Options already applied stay in *o when a later one fails, so the result is meaningful
        // only after true. "--help" does not stop the walk either: a bad option after it still
        // returns false.
        if (!apply(*known, value, o, error, size)) return false;
    }

    // The count is taken before the closing null is added, so doorArgv[doorArgc] is null, as in
    // main's argv. data() comes last because push_back may move the elements.
    o->doorArgc = static_cast<int>(doorArgs.argv.size());
    doorArgs.argv.push_back(nullptr);
    o->doorArgv = doorArgs.argv.data();
    return true;
}

const char* hostUsage() {
    return "Usage: tavi [HOST OPTIONS] [--] DATADIR [DOOR OPTIONS...]\n"
           "The one-liner wall door for BBS callers.\n"
           "\n"
           "Host options:\n"
           "  -D, --dropfile FILE  the caller, from DOOR32.SYS, DOOR.SYS or DORINFOn.DEF\n"
           "                       (also found with its name in the other case)\n"
           "  -N, --node N         the node number (default: from the dropfile, else 1)\n"
           "      --system-dir DIR the BBS system directory: node activity files, TAVI.INI,\n"
           "                       help texts, the log (default: the current directory)\n"
           "      --log FILE       the BBS log (default: TAVI.LOG in the system directory)\n"
           "      --local          a local session in this terminal, the sysop as caller\n"
           "      --socket FD      the caller is on this inherited, connected socket\n"
           "      --telnet, --no-telnet\n"
           "                       speak telnet on the socket (default: on for a socket,\n"
           "                       off for standard input and output)\n"
           "      --cp437, --utf8  the caller's character set (default: what terminal.ini\n"
           "                       beside the dropfile says, but CP437 under Synchronet,\n"
           "                       which translates it; else CP437; UTF-8 for --local in\n"
           "                       a UTF-8 locale)\n"
           "      --idle SECONDS   end after this long without a key (default 300; 0 off)\n"
           "      --sysop NAME, --bbs-name NAME, --location TEXT\n"
           "                       the system record where the dropfile carries none\n"
           "                       (else SYSOP=, BBS_NAME=, LOCATION= in TAVI.INI)\n"
           "  -h, --help           show this help and exit\n"
           "      --version        show the version and exit\n"
           "\n"
           "Host options may stand before or after DATADIR; every argument after '--' is\n"
           "the door's.\n"
           "\n"
           "Door options: DATADIR holds the wall; a number from 5 to 999 sets the wall's\n"
           "size (default 15); an argument beginning with M switches macros off.\n"
           "An 80x25 screen holds 19 wall lines: with more, the menu covers a line and\n"
           "the top of the screen scrolls away. 15 is the size to use.\n";
}

// The macro must expand to a string literal, since it is joined to its neighbours at compile time.
const char* hostVersion() { return "tavi " TAVI_PACKAGE_VERSION "\n"; }
