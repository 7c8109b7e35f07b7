#include "hosts/native/dropfile.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

#include "platform/ini_file.h"

namespace {

// More lines than any dropfile has; the rest of a longer file is ignored.
constexpr int kMaxLines = 64;

// The file's lines, each a [begin, end) range of its bytes, blanks and the
// line end trimmed.
struct Lines {
    const char* begin[kMaxLines];
    const char* end[kMaxLines];
    int count;
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Splits the bytes at LF, or at CR when the file has no LF at all; a DOS
// end-of-file byte (Ctrl-Z) ends the text.
void splitLines(const char* bytes, size_t n, Lines* lines) {
    const void* eof = std::memchr(bytes, 0x1A, n);
    if (eof != nullptr) n = static_cast<size_t>(static_cast<const char*>(eof) - bytes);
    char separator = std::memchr(bytes, '\n', n) != nullptr ? '\n' : '\r';
    lines->count = 0;
    size_t start = 0;
    while (start < n && lines->count < kMaxLines) {
        size_t stop = start;
        while (stop < n && bytes[stop] != separator) ++stop;
        const char* b = bytes + start;
        const char* e = bytes + stop;
        while (b < e && isBlank(*b)) ++b;
        while (e > b && isBlank(e[-1])) --e;
        lines->begin[lines->count] = b;
        lines->end[lines->count] = e;
        ++lines->count;
        start = stop + 1;
    }
}

// Line number (from 1) as a NUL-terminated string in out; "" when missing.
const char* line(const Lines& lines, int number, char* out, size_t size) {
    out[0] = '\0';
    if (number < 1 || number > lines.count) return out;
    size_t length = static_cast<size_t>(lines.end[number - 1] - lines.begin[number - 1]);
    if (length >= size) length = size - 1;
    std::memcpy(out, lines.begin[number - 1], length);
    out[length] = '\0';
    return out;
}

// A field's text, long enough for any record string.
struct Field {
    char text[256];
};

Field field(const Lines& lines, int number) {
    Field f;
    line(lines, number, f.text, sizeof f.text);
    return f;
}

// Whether text is a whole decimal number (an optional sign, then digits).
bool isNumber(const char* text) {
    if (*text == '-' || *text == '+') ++text;
    if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
    while (std::isdigit(static_cast<unsigned char>(*text))) ++text;
    return *text == '\0';
}

// The leading decimal number of text, saturated to +-1e9; fallback when
// there is none.
long number(const char* text, long fallback) {
    const char* p = text;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p))) return fallback;
    long value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        if (value < 1000000000L) value = value * 10 + (*p - '0');
    }
    return negative ? -value : value;
}

int32_t count(const char* text) {
    long value = number(text, 0);
    return static_cast<int32_t>(value < 0 ? 0 : value);
}

uint16_t securityLevel(const char* text) {
    long value = number(text, 0);
    if (value < 0) return 0;
    return static_cast<uint16_t>(value > 65535 ? 65535 : value);
}

// A phone number, or "" for the placeholders BBSes write where they have
// none: no digits (often the caller's name), only zeros, the sample number.
void copyPhone(char* to, size_t size, const char* text) {
    bool nonZeroDigit = false;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p >= '1' && *p <= '9') nonZeroDigit = true;
    }
    if (!nonZeroDigit || std::strcmp(text, "123-456-7890") == 0) text = "";
    copyText(to, size, text);
}

// Whether the port field names no port: the local console.
bool isLocalPort(const char* text) {
    return strncasecmp(text, "COM0", 4) == 0 || strcasecmp(text, "LOCAL") == 0;
}

// The file name without its directories.
const char* baseName(const char* path) {
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') base = p + 1;
    }
    return base;
}

// A minutes count of time left, sanity-checked: 0 or less is unknown (no
// package runs a door for a caller without time), a count above a day is
// taken as seconds, and the result is at most a day.
long secondsFromMinutes(long minutes) {
    if (minutes <= 0) return -1;
    long seconds = minutes > 1440 ? minutes : minutes * 60;
    return seconds > 86400 ? 86400 : seconds;
}

// ---- the three kinds ----

bool looksLikeDoor32(const Lines& l) {
    char a[32], b[32];
    line(l, 1, a, sizeof a);
    line(l, 2, b, sizeof b);
    return l.count >= 9 && isNumber(a) && std::strlen(a) == 1 && isNumber(b);
}

bool looksLikeDoorSys(const Lines& l) {
    char port[32];
    line(l, 1, port, sizeof port);
    return l.count >= 20 && strncasecmp(port, "COM", 3) == 0;
}

bool looksLikeDorinfo(const Lines& l) {
    char port[32];
    line(l, 4, port, sizeof port);
    return l.count >= 10 && strncasecmp(port, "COM", 3) == 0;
}

void readDoor32(const Lines& l, Dropfile* d) {
    d->kind = kDropfileDoor32;
    d->commType = static_cast<int>(number(field(l, 1).text, -1));
    d->commHandle = number(field(l, 2).text, -1);
    d->local = d->commType == 0;
    copyText(d->caller.name, sizeof d->caller.name, field(l, 6).text);
    copyText(d->caller.handle, sizeof d->caller.handle, field(l, 7).text);
    d->caller.securityLevel = securityLevel(field(l, 8).text);
    d->secondsLeft = secondsFromMinutes(number(field(l, 9).text, 0));
    // 0 is ASCII; ANSI, Avatar, RIP and "max graphics" all take ANSI.
    d->ansi = number(field(l, 10).text, 1) != 0;
    long node = number(field(l, 11).text, 0);
    d->node = node > 0 && node < 32768 ? static_cast<int>(node) : 0;
    copyText(d->bbsSoftware, sizeof d->bbsSoftware, field(l, 4).text);
}

void readDoorSys(const Lines& l, Dropfile* d) {
    d->kind = kDropfileDoorSys;
    d->local = isLocalPort(field(l, 1).text);
    d->commType = d->local ? 0 : 1;
    long node = number(field(l, 4).text, 0);
    d->node = node > 0 && node < 32768 ? static_cast<int>(node) : 0;
    CallerRecord& c = d->caller;
    copyText(c.name, sizeof c.name, field(l, 10).text);
    copyText(c.city, sizeof c.city, field(l, 11).text);
    copyPhone(c.voicePhone, sizeof c.voicePhone, field(l, 12).text);
    copyPhone(c.dataPhone, sizeof c.dataPhone, field(l, 13).text);
    // Line 14 is the caller's password: never read.
    c.securityLevel = securityLevel(field(l, 15).text);
    c.calls = count(field(l, 16).text);
    parseDropfileDate(field(l, 17).text, &c.lastCallDate);
    long seconds = number(field(l, 18).text, 0);
    d->secondsLeft = seconds > 0 ? (seconds > 86400 ? 86400 : seconds)
                                 : secondsFromMinutes(number(field(l, 19).text, 0));
    Field graphics = field(l, 20);
    d->ansi = strcasecmp(graphics.text, "NG") != 0 && strcasecmp(graphics.text, "7E") != 0;
    parseDropfileDate(field(l, 25).text, &c.expiryDate);
    c.filesUploaded = count(field(l, 28).text);
    c.filesDownloaded = count(field(l, 29).text);
    parseDropfileDate(field(l, 32).text, &c.birthDate);
    copyText(d->system.sysopName, sizeof d->system.sysopName, field(l, 35).text);
    copyText(c.handle, sizeof c.handle, field(l, 36).text);
    parseDropfileTime(field(l, 45).text, &c.lastCallTime);
    c.kbUploaded = count(field(l, 48).text);
    c.kbDownloaded = count(field(l, 49).text);
    c.messagesWritten = count(field(l, 52).text);
}

// Joins a first and a last name; packages that have one name repeat it as
// the last name or leave the last name empty.
void joinName(char* to, size_t size, const char* first, const char* last) {
    char joined[512];
    if (last[0] == '\0' || strcasecmp(first, last) == 0) {
        copyText(to, size, first);
        return;
    }
    if (first[0] == '\0') {
        copyText(to, size, last);
        return;
    }
    std::strcpy(joined, first);
    std::strcat(joined, " ");
    std::strcat(joined, last);
    copyText(to, size, joined);
}

void readDorinfo(const char* base, const Lines& l, Dropfile* d) {
    d->kind = kDropfileDorinfo;
    copyText(d->system.systemName, sizeof d->system.systemName, field(l, 1).text);
    joinName(d->system.sysopName, sizeof d->system.sysopName, field(l, 2).text, field(l, 3).text);
    d->local = isLocalPort(field(l, 4).text);
    d->commType = d->local ? 0 : 1;
    joinName(d->caller.name, sizeof d->caller.name, field(l, 7).text, field(l, 8).text);
    copyText(d->caller.city, sizeof d->caller.city, field(l, 9).text);
    d->ansi = number(field(l, 10).text, 0) != 0;
    d->caller.securityLevel = securityLevel(field(l, 11).text);
    d->secondsLeft = secondsFromMinutes(number(field(l, 12).text, 0));
    // DORINFOn.DEF: the node is the number in the name.
    if (strncasecmp(base, "DORINFO", 7) == 0) {
        long node = number(base + 7, 0);
        d->node = node > 0 && node < 32768 ? static_cast<int>(node) : 0;
    }
}

// A caller always has a name: where the dropfile's is blank (a BBS that
// keeps only handles, or a field left empty), the handle stands in for it,
// so that no line is ever signed with nothing.
void nameFromHandle(CallerRecord* caller) {
    if (!hasVisibleText(caller->name)) copyText(caller->name, sizeof caller->name, caller->handle);
}

DropfileKind kindByName(const char* base) {
    if (strcasecmp(base, "DOOR32.SYS") == 0) return kDropfileDoor32;
    if (strcasecmp(base, "DOOR.SYS") == 0) return kDropfileDoorSys;
    size_t length = std::strlen(base);
    if (strncasecmp(base, "DORINFO", 7) == 0 && length >= 11 &&
        strcasecmp(base + length - 4, ".DEF") == 0) {
        return kDropfileDorinfo;
    }
    return kDropfileUnknown;
}

}  // namespace

bool parseDropfileDate(const char* text, DosDate* date) {
    *date = DosDate{};
    int part[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    const char* p = text;
    for (int i = 0; i < 3; ++i) {
        while (std::isdigit(static_cast<unsigned char>(*p)) && digits[i] < 4) {
            part[i] = part[i] * 10 + (*p++ - '0');
            ++digits[i];
        }
        if (i < 2) {
            if (*p != '/' && *p != '-') return false;
            ++p;
        }
    }
    while (*p == ' ') ++p;
    bool shapeOk = *p == '\0' && digits[0] >= 1 && digits[0] <= 2 && digits[1] >= 1 &&
                   digits[1] <= 2 && (digits[2] == 2 || digits[2] == 4);
    if (!shapeOk || part[0] < 1 || part[0] > 12 || part[1] < 1 || part[1] > 31) return false;
    date->field[0] = static_cast<uint8_t>(part[0]);
    date->field[1] = static_cast<uint8_t>(part[1]);
    date->field[2] = static_cast<uint8_t>(part[2] % 100);
    return true;
}

bool parseDropfileTime(const char* text, RecordTime* time) {
    *time = RecordTime{};
    int part[3] = {0, 0, 0};
    int parts = 0;
    const char* p = text;
    while (parts < 3) {
        int digits = 0;
        while (std::isdigit(static_cast<unsigned char>(*p)) && digits < 2) {
            part[parts] = part[parts] * 10 + (*p++ - '0');
            ++digits;
        }
        if (digits == 0) return false;
        ++parts;
        if (*p != ':') break;
        ++p;
    }
    if (parts < 2) return false;
    while (*p == ' ') ++p;
    int hour = part[0];
    if (*p == 'a' || *p == 'A' || *p == 'p' || *p == 'P') {
        if (hour < 1 || hour > 12) return false;
        bool pm = *p == 'p' || *p == 'P';
        hour = hour % 12 + (pm ? 12 : 0);
        ++p;
        if (*p == 'm' || *p == 'M') ++p;
    }
    if (*p != '\0' || hour > 23 || part[1] > 59 || part[2] > 59) return false;
    time->field[0] = static_cast<uint8_t>(hour);
    time->field[1] = static_cast<uint8_t>(part[1]);
    time->field[2] = static_cast<uint8_t>(part[2]);
    return true;
}

bool parseDropfile(const char* fileName, const char* bytes, size_t n, Dropfile* out) {
    *out = Dropfile{};
    out->commType = -1;
    out->commHandle = -1;
    out->secondsLeft = -1;
    out->ansi = true;

    Lines lines;
    splitLines(bytes, n, &lines);
    const char* base = baseName(fileName);
    DropfileKind kind = kindByName(base);
    // A name that does not fit the content (or no known name) leaves the
    // choice to the content.
    bool fits = (kind == kDropfileDoor32 && looksLikeDoor32(lines)) ||
                (kind == kDropfileDoorSys && looksLikeDoorSys(lines)) ||
                (kind == kDropfileDorinfo && looksLikeDorinfo(lines));
    if (!fits) {
        kind = looksLikeDoor32(lines)    ? kDropfileDoor32
               : looksLikeDoorSys(lines) ? kDropfileDoorSys
               : looksLikeDorinfo(lines) ? kDropfileDorinfo
                                         : kDropfileUnknown;
    }
    switch (kind) {
        case kDropfileDoor32: readDoor32(lines, out); break;
        case kDropfileDoorSys: readDoorSys(lines, out); break;
        case kDropfileDorinfo: readDorinfo(base, lines, out); break;
        case kDropfileUnknown:
            *out = Dropfile{};
            return false;
    }
    nameFromHandle(&out->caller);
    return true;
}

namespace {

bool isFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string findInEitherCase(const std::string& path) {
    if (isFile(path)) return path;
    size_t slash = path.rfind('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::string upper = path, lower = path;
    for (size_t i = base; i < path.size(); ++i) {
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(path[i])));
        lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(path[i])));
    }
    if (upper != path && isFile(upper)) return upper;
    if (lower != path && isFile(lower)) return lower;
    return "";
}

TerminalCharset terminalIniCharset(const std::string& dropfilePath) {
    size_t slash = dropfilePath.rfind('/');
    std::string dir = slash == std::string::npos ? "" : dropfilePath.substr(0, slash + 1);
    std::string ini = findInEitherCase(dir + "terminal.ini");
    char chars[32];
    if (ini.empty() || !readIniFileValue(ini.c_str(), "chars", chars, sizeof chars)) {
        return kTerminalCharsetUnknown;
    }
    if (strcasecmp(chars, "UTF-8") == 0 || strcasecmp(chars, "UTF8") == 0) return kTerminalCharsetUtf8;
    if (strcasecmp(chars, "CP437") == 0) return kTerminalCharsetCp437;
    return kTerminalCharsetUnknown;
}

bool bbsTranslatesOutput(const Dropfile& dropfile, const char* sbbsNode) {
    return sbbsNode != nullptr || strncasecmp(dropfile.bbsSoftware, "Synchronet", 10) == 0;
}
