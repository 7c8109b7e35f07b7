#include "hosts/native/services.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "hosts/native/clock.h"
#include "hosts/native/plain_file.h"
#include "hosts/native/user_names.h"
#include "platform/dos_file.h"
#include "platform/ini_file.h"

namespace {

// The services' settings for the session.
struct ServicesState {
    ServicesSetup setup;   // directories, log, node
    bool logRefused;       // the log is a link or no regular file: said once
};
ServicesState services;

// The longest path of an INI file that is looked at.
constexpr size_t kLongestIniPath = 4095;

// Appends the log line for a message formatted from format and arguments;
// false when it could not be written.
bool writeLogLine(const char* format, va_list arguments) {
    char message[1024];
    std::vsnprintf(message, sizeof message, format, arguments);
    // One call is one line: line breaks and other control bytes become blanks.
    for (char* p = message; *p != '\0'; ++p) {
        if (static_cast<unsigned char>(*p) < 0x20) *p = ' ';
    }
    size_t length = std::strlen(message);
    while (length > 0 && message[length - 1] == ' ') message[--length] = '\0';

    struct tm now = localNow();
    char line[1200];
    int n = std::snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d node %d: %s\n",
                          now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, now.tm_hour,
                          now.tm_min, now.tm_sec, services.setup.node, message);
    if (n < 0) return false;
    size_t size = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    line[size - 1] = '\n';
    // Never through a link (the log could be made to point at any file the
    // door may write), only into a regular file, and closed to other users.
    int fd = -1;
    const char* refusal = openPlainFile(services.setup.logPath.c_str(),
                                        O_WRONLY | O_APPEND | O_CREAT, &fd);
    if (refusal != nullptr && !services.logRefused) {
        // The log cannot say it of itself.
        std::fprintf(stderr, "tavi: the log %s is %s; nothing is written to it\n",
                     services.setup.logPath.c_str(), refusal);
        services.logRefused = true;
    }
    if (fd < 0) return false;
    bool written = write(fd, line, size) == static_cast<ssize_t>(size);
    close(fd);
    return written;
}

bool logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool logLine(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    bool written = writeLogLine(format, arguments);
    va_end(arguments);
    return written;
}

// "user:group" for ids, by their names where the machine lists them.
std::string ownerText(unsigned uid, unsigned gid) {
    UserNames user;
    std::string group;
    std::string text = findUserNames(uid, &user) && !user.login.empty() ? user.login : std::to_string(uid);
    return text + ":" + (findGroupName(gid, &group) && !group.empty() ? group : std::to_string(gid));
}

// Says whose a file is that root could not give to its directory's owner,
// and why: in the log, or where the log cannot be written (it may be the
// very file, in a directory closed to root), on standard error.
void tellUngivenFile(const DosUngivenFile& file) {
    const std::string is = ownerText(file.uid, file.gid);
    const std::string meant = ownerText(file.dirUid, file.dirGid);
    const char* why = std::strerror(file.error);
    const char format[] = "TAVI: %s stays %s, mode %04o, not %s as its directory: this file system does not "
                          "let root give files away (%s)";
    if (!logLine(format, file.path, is.c_str(), file.mode, meant.c_str(), why)) {
        std::fprintf(stderr, "%s: ", program_invocation_short_name);
        std::fprintf(stderr, format, file.path, is.c_str(), file.mode, meant.c_str(), why);
        std::fputc('\n', stderr);
    }
}

}  // namespace

bool servicesStart(const ServicesSetup& setup) {
    if (!services.setup.systemDir.empty()) dosReleaseDirectory(services.setup.systemDir.c_str());
    services = ServicesState{setup, false};
    dosOnUngivenFile(tellUngivenFile);
    // The log, the activity files, TAVI.INI and the help texts.
    return setup.systemDir.empty() || dosHoldDirectory(setup.systemDir.c_str()) >= 0;
}

const char* unheldDirectory() {
    return dosLastRefusal() == kDosRefusedForeignLink
               ? "is a symbolic link of another user's, which is not followed: give the directory itself"
               : "cannot be opened";
}

const std::string& servicesSystemDir() { return services.setup.systemDir; }

void hostLog(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    writeLogLine(format, arguments);
    va_end(arguments);
}

void serviceLogPrintf(int, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    writeLogLine(format, arguments);
    va_end(arguments);
}

int serviceReadIniValue(const char* file, const char* key, char* value, int size) {
    // The door's path made native as the DOS layer makes its paths, on the
    // heap rather than in a page of this frame.
    size_t n = file != nullptr ? std::strlen(file) : 0;
    if (file == nullptr || n >= kLongestIniPath) {
        if (size > 0) value[0] = '\0';
        return 0;
    }
    std::string path(file, n);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return readIniFileValue(path.c_str(), key, value, size);
}

HostDate serviceCurrentDate() {
    struct tm now = localNow();
    HostDate date;
    date.field[0] = static_cast<int8_t>(now.tm_mon + 1);
    date.field[1] = static_cast<int8_t>(now.tm_mday);
    date.field[2] = static_cast<int8_t>(now.tm_year % 100);
    return date;
}

HostTime serviceCurrentTime() {
    struct tm now = localNow();
    HostTime time;
    time.hour = static_cast<int8_t>(now.tm_hour);
    time.minute = static_cast<int8_t>(now.tm_min);
    return time;
}

const char* serviceGetEnv(const char* name) { return std::getenv(name); }
