#include "admin/admin_host.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "admin/escape.h"
#include "hosts/native/launch.h"
#include "hosts/native/services.h"
#include "platform/bbs_host.h"

namespace {

// The records and buffers the table points at, for the whole run.
struct AdminHostState {
    CallerRecord sysop;      // the caller: the sysop running the tool
    SystemRecord system;     // the system, as far as the tool knows it
    std::string systemPath;  // ending in '/'
    std::string callerText;  // what the wall's code sent to the caller
};
AdminHostState host;

int gatherPrintf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    int n = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    if (n > 0) {
        size_t at = host.callerText.size();
        host.callerText.resize(at + static_cast<size_t>(n) + 1);
        std::vsnprintf(&host.callerText[at], static_cast<size_t>(n) + 1, format, again);
        host.callerText.resize(at + static_cast<size_t>(n));
    }
    va_end(again);
    return n < 0 ? 0 : n;
}

void gatherPutchar(int c) { host.callerText.push_back(static_cast<char>(c)); }

// The tool asks the sysop nothing through the host: every input is empty.
void noLine(char* buffer, int, int) { buffer[0] = '\0'; }
int answerNo(int) { return 0; }
int noKey() { return 0; }
int escapeKey(const char*) { return 0x1B; }
void noCursor(int, int) {}
void noTextFile(int, const char*) {}
void noHandler(int, KeyHookFn) {}

// Without a BBS log a line for it goes to standard error, escaped as the
// tool's own messages are (it may quote stored bytes).
void logToStandardError(int, const char* format, ...) {
    char message[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    std::string shown = "tavi-admin: ";
    appendTerminalText(message, std::strlen(message), &shown);
    std::fprintf(stderr, "%s\n", shown.c_str());
}

void sleepMs(int32_t milliseconds) {
    if (milliseconds <= 0) return;
    struct timespec left = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void sleepSeconds(int32_t seconds) {
    for (int32_t s = 0; s < seconds; ++s) sleepMs(1000);
}

// Nothing the tool calls ends the door; should it ever, the tool stops
// rather than go on in a state the door did not expect.
void endRun() {
    std::fputs("tavi-admin: the wall's code asked to end the run\n", stderr);
    std::exit(1);
}

// The first of the texts that is not empty.
const char* givenOr(const char* given, const char* fallback) { return given[0] != '\0' ? given : fallback; }

}  // namespace

bool adminHostFill(const std::string& systemDir, const std::string& logPath) {
    std::string name = localUserName();
    host.sysop = CallerRecord{};
    copyText(host.sysop.name, sizeof host.sysop.name, name.c_str());
    host.sysop.securityLevel = 255;
    // The board's names as a caller's session has them from TAVI.INI, so
    // that --expand and the web page show what callers read.
    IniNames ini = readIniNames(systemDir);
    host.system = SystemRecord{};
    copyText(host.system.sysopName, sizeof host.system.sysopName, givenOr(ini.sysop, "Sysop"));
    copyText(host.system.systemName, sizeof host.system.systemName, givenOr(ini.bbsName, "BBS"));
    copyText(host.system.location, sizeof host.system.location, ini.location);
    host.systemPath = systemDir;
    host.callerText.clear();

    ServicesSetup services;
    services.systemDir = systemDir;
    services.logPath = logPath;
    services.node = 0;  // the sysop's tool runs on no node
    bool held = servicesStart(services);

    bbs = BbsHost{};
    bbs.caller_record = &host.sysop;
    bbs.system_record = &host.system;
    bbs.system_path = host.systemPath.c_str();
    bbs.node_number = 0;
    bbs.caller_printf = gatherPrintf;
    bbs.caller_putchar = gatherPutchar;
    bbs.input_line = noLine;
    bbs.ask_yes_no = answerNo;
    bbs.poll_key = noKey;
    bbs.escape_sequence_expected = noKey;
    bbs.wait_for_keys = escapeKey;
    bbs.move_cursor = noCursor;
    bbs.show_text_file = noTextFile;
    bbs.log_printf = logPath.empty() ? logToStandardError : serviceLogPrintf;
    bbs.read_ini_value = serviceReadIniValue;
    bbs.install_handler = noHandler;
    bbs.sleep_seconds = sleepSeconds;
    bbs.sleep_ms = sleepMs;
    bbs.exit_to_host = endRun;
    bbs.current_date = serviceCurrentDate;
    bbs.current_time = serviceCurrentTime;
    bbs.get_env = serviceGetEnv;
    return held;
}

std::string takeCallerText() {
    std::string text;
    text.swap(host.callerText);
    return text;
}
