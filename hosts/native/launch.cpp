#include "hosts/native/launch.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "hosts/door_call.h"
#include "hosts/native/channel.h"
#include "hosts/native/dropfile.h"
#include "hosts/native/input.h"
#include "hosts/native/local_screen.h"
#include "hosts/native/native_host.h"
#include "hosts/native/options.h"
#include "hosts/native/output.h"
#include "hosts/native/services.h"
#include "hosts/native/session.h"
#include "hosts/native/terminal.h"
#include "hosts/native/user_names.h"
#include "platform/cold_storage.h"
#include "platform/door_exit.h"
#include "platform/dos_file.h"
#include "platform/ini_file.h"

namespace {

// The largest dropfile read; real ones are a few hundred bytes.
constexpr size_t kMaxDropfile = 64 * 1024;

// Reads at most size bytes of the file open on fd into buffer and closes
// it; returns their count (what was read before a failure).
size_t readUpTo(int fd, char* buffer, size_t size) {
    size_t n = 0;
    while (n < size) {
        ssize_t got = read(fd, buffer + n, size - n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        n += static_cast<size_t>(got);
    }
    return n;
}

// Reads the dropfile at path, or the same name in the other case; false
// with a message on stderr. The path read is left in found. Out of line, so
// that its room for the bytes is off the stack before the session starts.
[[gnu::noinline]] bool loadDropfile(const char* path, Dropfile* dropfile, std::string* found) {
    *found = path;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        *found = findInEitherCase(path);
        fd = found->empty() ? -1 : open(found->c_str(), O_RDONLY | O_CLOEXEC);
        if (found->empty()) errno = ENOENT;
    }
    if (fd < 0) {
        std::fprintf(stderr,
                     "tavi: cannot read dropfile '%s' (nor its name in the other case): %s\n", path,
                     std::strerror(errno));
        return false;
    }
    // Into the frame first: a dropfile is a few hundred bytes, and these
    // pages of the stack are touched anyway. One that fills the frame's room
    // goes on in static storage, of which only the pages it fills are ever
    // touched.
    char usual[2048];
    static char bytes[kMaxDropfile] TAVI_COLD_STORAGE;
    const char* text = usual;
    size_t n = readUpTo(fd, usual, sizeof usual);
    if (n == sizeof usual) {
        std::memcpy(bytes, usual, n);
        n += readUpTo(fd, bytes + n, sizeof bytes - n);
        text = bytes;
    }
    close(fd);
    if (!parseDropfile(found->c_str(), text, n, dropfile)) {
        std::fprintf(stderr, "tavi: '%s' is not a DOOR32.SYS, DOOR.SYS or DORINFOn.DEF dropfile\n",
                     found->c_str());
        return false;
    }
    return true;
}

// The first of the texts that is not empty (the last is the default).
const char* firstGiven(const char* a, const char* b, const char* fallback) {
    if (a != nullptr && a[0] != '\0') return a;
    if (b != nullptr && b[0] != '\0') return b;
    return fallback;
}

}  // namespace

IniNames readIniNames(const std::string& systemDir) {
    IniNames names = {};
    // The file the door reads, its path made native in place: on the heap,
    // with room for the directory, a separator and the name, so that no
    // page of the stack is held for it.
    const char* wex = std::getenv("WEX");
    std::string path((wex != nullptr ? std::strlen(wex) : systemDir.size()) + sizeof "/TAVI.INI", '\0');
    if (!iniPathIn(wex, systemDir.c_str(), &path[0], path.size()) ||
        !dosNativePath(path.c_str(), &path[0], path.size())) {
        return names;
    }
    // A missing file, or one that is no regular file, holds no keys.
    const IniLookup lookups[] = {
        {"BBS_NAME", names.bbsName, sizeof names.bbsName},
        {"SYSOP", names.sysop, sizeof names.sysop},
        {"LOCATION", names.location, sizeof names.location},
    };
    readIniFileValues(path.c_str(), lookups, 3);
    return names;
}

// The name of the user running the program: the full name from the
// password database, else the login name.
std::string localUserName() {
    UserNames names;
    if (findUserNames(getuid(), &names)) {
        if (!names.fullName.empty()) return names.fullName;
        if (!names.login.empty()) return names.login;
    }
    return "Sysop";
}

namespace {

bool localeIsUtf8() {
    const char* previous = std::setlocale(LC_CTYPE, "");
    bool utf8 = previous != nullptr && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, "C");
    return utf8;
}

// The exit status of a run: the door's command line named no data
// directory, or one that cannot be a wall; else the session ran.
HostStatus exitStatusOf(DoorStartFailure failure) {
    switch (failure) {
        case kDoorStarted: return kHostDone;
        case kDoorNoDataDir: return kHostBadCommandLine;
        case kDoorBadDataDir: return kHostCannotStart;
    }
    return kHostCannotStart;
}

// Ends the session and the process: the handles the door left open closed,
// the local screen's cursor shown again, the caller's colours reset, every
// byte of output written, the terminal restored. A run that had no wall to
// show says why on standard error and ends with its status.
[[noreturn]] void endSession() {
    dosCloseAll();
    localScreenEnd();
    outputEndSession();
    outputFlush();
    terminalRestore();
    if (startFailure() != kDoorStarted) std::fprintf(stderr, "tavi: %s\n", startFailureReason());
    std::exit(exitStatusOf(startFailure()));
}

bool isSocket(long fd) {
    struct stat st;
    return fd >= 0 && fd < 1 << 20 && fstat(static_cast<int>(fd), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

// The system directory as an absolute path ending in '/'; "" when it is
// not a directory.
std::string systemDirectory(const char* given) {
    std::string dir;
    if (given == nullptr) {
        // Allocated to its length, not a page of this frame's.
        char* cwd = getcwd(nullptr, 0);
        if (cwd == nullptr) return "";
        dir = cwd;
        std::free(cwd);
    } else {
        dir = given;
    }
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

namespace {

// ---- from command line to session, step by step ----

// Reads the command line into *options; false with the exit status in
// *status when the run ends here: kHostDone after the help or the version,
// kHostBadCommandLine for a command line that was not understood (said on
// stderr).
bool readCommandLine(int argc, char** argv, HostOptions* options, int* status) {
    char error[256];
    if (!parseHostOptions(argc, argv, options, error, sizeof error)) {
        std::fprintf(stderr, "%s\n", error);
        return *status = kHostBadCommandLine, false;
    }
    if (options->help) {
        std::fputs(hostUsage(), stdout);
        return *status = kHostDone, false;
    }
    if (options->version) {
        std::fputs(hostVersion(), stdout);
        return *status = kHostDone, false;
    }
    if (options->dropfile == nullptr && !options->local) {
        std::fprintf(stderr, "tavi: no caller: give --dropfile FILE or --local (try 'tavi --help')\n");
        return *status = kHostBadCommandLine, false;
    }
    if (options->local && options->socketFd >= 0) {
        std::fprintf(stderr, "tavi: --local and --socket cannot be used together\n");
        return *status = kHostBadCommandLine, false;
    }
    return true;
}

// The caller's dropfile into *dropfile, which comes as zeros, and the path
// it was read by into *found, when one is given; else what a dropfile would
// give the sysop at this terminal. False with a message on stderr when it
// cannot be read.
bool readCaller(const HostOptions& options, Dropfile* dropfile, std::string* found) {
    dropfile->secondsLeft = -1;
    dropfile->commHandle = -1;
    dropfile->ansi = true;
    return options.dropfile == nullptr || loadDropfile(options.dropfile, dropfile, found);
}

// The caller's connection into *channel: the socket the command line gives,
// else the one the dropfile hands over, else standard input and output.
// False with a message on stderr when the descriptor given is no socket.
bool chooseChannel(const HostOptions& options, const Dropfile& dropfile, ChannelSetup* channel) {
    *channel = {0, 1, false, false, false};
    if (options.socketFd >= 0) {
        if (!isSocket(options.socketFd)) {
            std::fprintf(stderr, "tavi: descriptor %d is not a socket\n", options.socketFd);
            return false;
        }
        *channel = {options.socketFd, options.socketFd, true, false, true};
    } else if (!options.local && dropfile.commType == 2 && dropfile.commHandle > 0 && isSocket(dropfile.commHandle)) {
        // A handle of 0, -1 or one that is no socket means standard input
        // and output, as several packages write it. A socket the BBS hands
        // over has been negotiated on already: the door answers what the
        // client asks and opens no negotiation of its own, which the client
        // (or the BBS's relay) might show as text.
        int fd = static_cast<int>(dropfile.commHandle);
        *channel = {fd, fd, true, false, false};
    }
    channel->telnet = options.telnet == kSwitchDefault ? channel->socket : options.telnet == kSwitchOn;
    return true;
}

// The caller's and the system's records: the dropfile's own, then the
// command line, then TAVI.INI in the system directory systemDir (which
// outlives them).
NativeHostSetup hostRecords(const HostOptions& options, const Dropfile& dropfile, const std::string& systemDir) {
    NativeHostSetup host = {};
    host.caller = dropfile.caller;
    host.caller.asciiOnly = !dropfile.ansi;
    host.system = dropfile.system;
    if (options.dropfile == nullptr) {
        // The sysop at this terminal is the caller.
        std::string name = options.sysop != nullptr ? options.sysop : localUserName();
        copyText(host.caller.name, sizeof host.caller.name, name.c_str());
        host.caller.securityLevel = 255;
    }
    IniNames ini = readIniNames(systemDir);
    const char* sysop = options.dropfile == nullptr ? host.caller.name : "Sysop";
    if (host.system.sysopName[0] == '\0') {
        copyText(host.system.sysopName, sizeof host.system.sysopName,
                 firstGiven(options.sysop, ini.sysop, sysop));
    }
    if (host.system.systemName[0] == '\0') {
        copyText(host.system.systemName, sizeof host.system.systemName,
                 firstGiven(options.bbsName, ini.bbsName, "BBS"));
    }
    if (host.system.location[0] == '\0') {
        copyText(host.system.location, sizeof host.system.location,
                 firstGiven(options.location, ini.location, ""));
    }
    host.systemPath = systemDir.c_str();
    host.node = options.node != 0 ? options.node : dropfile.node != 0 ? dropfile.node : 1;
    return host;
}

// Whether the caller gets UTF-8: the command line says, else what the
// BBS's terminal.ini beside the dropfile read by dropfilePath says, else
// CP437 (UTF-8 for the sysop at a UTF-8 terminal). A BBS that translates the
// door's output itself must get CP437 whatever its terminal.ini says of the
// caller, or a UTF-8 caller gets UTF-8 made into UTF-8 once more.
bool callerGetsUtf8(const HostOptions& options, const Dropfile& dropfile, const std::string& dropfilePath) {
    TerminalCharset said = dropfilePath.empty() || bbsTranslatesOutput(dropfile, std::getenv("SBBSNODE"))
                               ? kTerminalCharsetUnknown
                               : terminalIniCharset(dropfilePath);
    return options.charset == kCharsetUtf8 ||
           (options.charset == kCharsetDefault && said == kTerminalCharsetUtf8) ||
           (options.charset == kCharsetDefault && said == kTerminalCharsetUnknown && options.local &&
            localeIsUtf8());
}

// Starts the session on channel: the services, signals, the terminal, the
// output in the caller's style, the local screen, the input, the time
// limits, the host table the door calls. False with a message on stderr
// when the system directory cannot be held or the signals cannot be set
// up (then nothing else has started).
bool startSession(const HostOptions& options, const Dropfile& dropfile, const ChannelSetup& channel,
                  const NativeHostSetup& host, bool utf8, const std::string& systemDir) {
    long secondsLeft = options.local && options.dropfile == nullptr ? -1 : dropfile.secondsLeft;

    ServicesSetup services;
    services.systemDir = systemDir;
    services.logPath = options.logFile != nullptr ? options.logFile : systemDir + "TAVI.LOG";
    services.node = host.node;

    if (!servicesStart(services)) {
        std::fprintf(stderr, "tavi: system directory '%s' %s\n", systemDir.c_str(), unheldDirectory());
        return false;
    }
    if (!signalsInstall()) {
        std::fprintf(stderr, "tavi: cannot set up signal handling: %s\n", std::strerror(errno));
        return false;
    }
    if (!channel.socket) terminalEnterRaw(channel.inFd);
    outputSetStyle(OutputStyle{dropfile.ansi, utf8});
    // Only the sysop at the terminal may see the local screen.
    localScreenStart(options.local && dropfile.ansi);
    inputStart(utf8);
    channelOpen(channel);
    inputDiscardWaiting();
    sessionStart(options.idleSeconds, secondsLeft);
    nativeHostFill(host);
    return true;
}

}  // namespace

int launchHost(int argc, char** argv) {
    HostOptions options;
    int status = kHostDone;
    if (!readCommandLine(argc, argv, &options, &status)) return status;
    Dropfile dropfile = {};
    std::string dropfilePath;
    if (!readCaller(options, &dropfile, &dropfilePath)) return kHostCannotStart;
    std::string systemDir = systemDirectory(options.systemDir);
    if (systemDir.empty()) {
        std::fprintf(stderr, "tavi: system directory '%s' is not a directory\n",
                     options.systemDir != nullptr ? options.systemDir : ".");
        return kHostCannotStart;
    }
    ChannelSetup channel;
    if (!chooseChannel(options, dropfile, &channel)) return kHostCannotStart;
    NativeHostSetup host = hostRecords(options, dropfile, systemDir);
    bool utf8 = callerGetsUtf8(options, dropfile, dropfilePath);
    if (!startSession(options, dropfile, channel, host, utf8, systemDir)) return kHostCannotStart;

    // However the door ends, the session ends with it, and the process:
    // the door's end leaves through endSession at once, not by unwinding.
    setProcessEnd(endSession);
    callDoor(options.doorArgc, options.doorArgv);
    endSession();
}
