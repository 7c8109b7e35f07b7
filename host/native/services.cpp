#include "host/native/services.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/dos_file.h"
#include "host/ini_file.h"
#include "host/native/clock.h"
#include "host/native/input.h"
#include "host/native/output.h"

namespace {

// The services' settings for the session.
struct ServicesState {
    ServicesSetup setup;   // directories, log, node
    bool logRefused;       // the log is a link or no regular file: said once
    std::string textRefused;  // the text file last refused, said once
};
ServicesState services;

// Lines of a text file shown before the caller is asked to go on.
constexpr int kLinesPerScreen = 23;

// The largest text file shown; the rest is left out.
constexpr size_t kMaxTextFile = 1 << 20;

// Opens path with flags, never through a symbolic link and only as a
// regular file; *fd is the descriptor or -1. With O_CREAT a file made now
// belongs to the board as the door's data files do (0660, and root gives
// it to the directory's owner). Returns why the file found there was
// refused, or null.
const char* openPlainFile(const char* path, int flags, int* fd) {
    flags |= O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    bool made = false;
    *fd = -1;
    for (int tries = 0; *fd < 0 && tries < 4; ++tries) {
        *fd = open(path, flags & ~O_CREAT);
        if (*fd >= 0 || errno != ENOENT || (flags & O_CREAT) == 0) break;
        *fd = open(path, flags | O_EXCL, 0660);
        made = *fd >= 0;
        if (*fd < 0 && errno != EEXIST) break;
    }
    if (*fd < 0) return errno == ELOOP ? "a symbolic link" : nullptr;
    struct stat st;
    if (fstat(*fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (!made || dosGiveNewFile(*fd, path, 0660)) return nullptr;
        close(*fd);
        unlink(path);
        *fd = -1;
        return nullptr;
    }
    close(*fd);
    *fd = -1;
    return "not a regular file";
}

// Appends the log line for a message formatted from format and arguments.
void writeLogLine(const char* format, va_list arguments) {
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
    if (n < 0) return;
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
    if (fd < 0) return;
    ssize_t ignored = write(fd, line, size);
    (void)ignored;
    close(fd);
}

// Reads at most kMaxTextFile bytes of the text file at path, a plain file
// and no link; false (and one line to the log for a refused file) when it
// cannot.
bool readWholeFile(const std::string& path, std::string* bytes) {
    int fd = -1;
    const char* refusal = openPlainFile(path.c_str(), O_RDONLY, &fd);
    if (fd < 0 && services.textRefused != path) {
        if (refusal != nullptr) {
            hostLog("tavi: text file %s is %s; not shown", path.c_str(), refusal);
        } else {
            hostLog("tavi: text file %s cannot be read", path.c_str());
        }
        services.textRefused = path;
    }
    if (fd < 0) return false;
    bytes->clear();
    char chunk[8192];
    ssize_t got;
    while (bytes->size() < kMaxTextFile && (got = read(fd, chunk, sizeof chunk)) > 0) {
        bytes->append(chunk, static_cast<size_t>(got));
    }
    close(fd);
    if (bytes->size() > kMaxTextFile) bytes->resize(kMaxTextFile);
    return true;
}

// Asks the caller to go on after a screen; false when the caller stops.
bool askMore() {
    outputString("\x07-- more -- (Enter: go on, Q: stop) ");
    int key = inputWaitForAnyKey();
    outputRaw("\r", 1);
    outputString("                                    \r");
    return !(key == 'q' || key == 'Q' || key == 0x1B || key == 'n' || key == 'N');
}

}  // namespace

void servicesStart(const ServicesSetup& setup) { services = ServicesState{setup, false, ""}; }

void hostLog(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    writeLogLine(format, arguments);
    va_end(arguments);
}

std::string textFileDir(int which) {
    switch (which) {
        case 0:
            return services.setup.systemDir;
        case 1:
            return TAVI_SHARE_DIR "/";
        case 2:
            return TAVI_SOURCE_SHARE_DIR "/";
        default:
            return "";
    }
}

std::string findTextFile(const std::string& dir, const char* name, bool ansi) {
    const char* extensions[2] = {".ANS", ".ASC"};
    DIR* listing = opendir(dir.empty() ? "." : dir.c_str());
    if (listing == nullptr) return "";
    std::string found[2];
    size_t nameLength = std::strlen(name);
    while (struct dirent* entry = readdir(listing)) {
        const char* file = entry->d_name;
        if (std::strlen(file) != nameLength + 4 || strncasecmp(file, name, nameLength) != 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (strcasecmp(file + nameLength, extensions[i]) == 0) found[i] = dir + file;
        }
    }
    closedir(listing);
    // Without ANSI only the plain text will do: an ANSI file is all escapes.
    if (ansi && !found[0].empty()) return found[0];
    return found[1];
}

void serviceShowTextFile(int, const char* name) {
    std::string path;
    for (int which = 0; which < 3 && path.empty(); ++which) {
        path = findTextFile(textFileDir(which), name, outputStyle().ansi);
    }
    std::string bytes;
    if (path.empty()) {
        hostLog("tavi: text file %s not found", name);
        return;
    }
    if (!readWholeFile(path, &bytes)) return;
    // A DOS end-of-file byte ends the text; a SAUCE record may follow it.
    size_t end = bytes.find('\x1a');
    if (end != std::string::npos) bytes.resize(end);

    outputString("\f");
    int lines = 0;
    size_t start = 0;
    std::string translated;
    while (start < bytes.size()) {
        size_t stop = bytes.find('\n', start);
        stop = stop == std::string::npos ? bytes.size() : stop + 1;
        translated.clear();
        translateFileText(outputStyle(), bytes.data() + start, stop - start, &translated);
        outputRaw(translated.data(), translated.size());
        start = stop;
        if (++lines % kLinesPerScreen == 0 && start < bytes.size()) {
            outputForgetColour();
            if (!askMore()) break;
        }
    }
    // The file may have set colours of its own.
    outputForgetColour();
    outputRaw("\r\n", 2);
    outputString("\x07-- end -- (press a key) ");
    inputWaitForAnyKey();
    outputString("\n");
}

void serviceLogPrintf(int, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    writeLogLine(format, arguments);
    va_end(arguments);
}

int serviceReadIniValue(const char* file, const char* key, char* value, int size) {
    char path[4096];
    if (!dosNativePath(file, path, sizeof path)) {
        if (size > 0) value[0] = '\0';
        return 0;
    }
    return readIniFileValue(path, key, value, size);
}

void serviceSleepSeconds(int32_t seconds) {
    inputPause(seconds > 0 ? static_cast<int64_t>(seconds) * 1000 : 0);
}

void serviceSleepMs(int32_t milliseconds) { inputPause(milliseconds > 0 ? milliseconds : 0); }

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
