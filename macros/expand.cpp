#include "macros/expand.h"

#include <cstdio>
#include <cstring>

#include "platform/bbs_host.h"

namespace {

// ---- the macro table ----

// A value holds at most this many characters; longer ones are cut.
constexpr size_t kValueMax = 99;

// What a code stands for.
enum MacroValue {
    kSysop,
    kFirstSysop,
    kLastSysop,
    kSystemName,
    kSystemLocation,
    kTime,
    kDate,
    kName,
    kFirstName,
    kLastName,
    kHandle,
    kCity,
    kCountry,
    kVoiceNumber,
    kDataNumber,
    kLevel,
    kBirthDate,
    kAge,
    kExpiryDate,
    kFirstDate,
    kLastDate,
    kLastTime,
    kCalls,
    kMessages,
    kUploads,
    kUploadKb,
    kDownloads,
    kDownloadKb,
    kNothing,
};

struct Macro {
    const char* code;
    MacroValue value;
};

// Searched in this order; each code is replaced at its first occurrence only.
constexpr Macro kMacros[] = {
    {"%SYSOP", kSysop},                  // the sysop's name
    {"%FIRSTSYSOP", kFirstSysop},        // the sysop's name up to its first space
    {"%LASTSYSOP", kLastSysop},          // the sysop's name after its first space
    {"%SYSTEM", kSystemName},            // the system's name
    {"%SYSTEMLOCATION", kSystemLocation},  // the system's location
    {"%TIME", kTime},                    // hour and minute now
    {"%DATE", kDate},                    // today, fields in stored order
    {"%NAME", kName},                    // the caller's name
    {"%FIRSTNAME", kFirstName},          // the caller's name up to its first space
    {"%LASTNAME", kLastName},            // the caller's name after its first space
    {"%HANDLE", kHandle},                // the caller's handle
    {"%CITY", kCity},                    // the caller's city
    {"%COUNTRY", kCountry},              // the caller's country
    {"%VOICENUMBER", kVoiceNumber},      // the caller's voice phone number
    {"%DATANUMBER", kDataNumber},        // the caller's data phone number
    {"%LEVEL", kLevel},                  // the caller's security level
    {"%BIRTHDATE", kBirthDate},          // the caller's birth date
    {"%AGE", kAge},                      // years since the birth year
    {"%EXPDATE", kExpiryDate},           // the caller's expiry date
    {"%FIRSTDATE", kFirstDate},          // the date of the first call
    {"%LASTDATE", kLastDate},            // the date of the last call
    {"%LASTTIME", kLastTime},            // the time of the last call
    {"%CALLS", kCalls},                  // number of calls
    {"%MESSAGES", kMessages},            // messages written
    {"%UPL", kUploads},                  // files uploaded
    {"%UPLKB", kUploadKb},               // kilobytes uploaded
    {"%DWNL", kDownloads},               // files downloaded
    {"%DWNLKB", kDownloadKb},            // kilobytes downloaded
    {"%FILENAME", kNothing},             // the door knows no file: always empty
    {"%FILEAREA", kNothing},
    {"%FILEDATE", kNothing},
    {"%FILETIME", kNothing},
    {"%FILEDESCRIPTION", kNothing},
};

static_assert(sizeof kMacros / sizeof kMacros[0] == 33, "the working buffer is sized for 33 codes");

// ---- values ----

// A value being built: at most kValueMax characters and a NUL.
struct Value {
    char text[kValueMax + 1];
};

// The length of the string in field, an array of size bytes that a string
// may fill without its NUL.
size_t fieldLength(const char* field, size_t size) {
    const void* nul = std::memchr(field, '\0', size);
    return nul == nullptr ? size : static_cast<size_t>(static_cast<const char*>(nul) - field);
}

// Copies the record string field (size bytes, not necessarily NUL-terminated
// when it fills its array) into value, cut at kValueMax.
void copyString(Value& value, const char* field, size_t size) {
    size_t n = fieldLength(field, size);
    if (n > kValueMax) n = kValueMax;
    std::memcpy(value.text, field, n);
    value.text[n] = '\0';
}

// Copies the part of a name before (first) or after (last) its first space;
// a name without a space gives itself for both.
void copyNamePart(Value& value, const char* field, size_t size, bool last) {
    size_t n = fieldLength(field, size);
    const char* space = static_cast<const char*>(std::memchr(field, ' ', n));
    if (space == nullptr) return copyString(value, field, n);
    size_t at = static_cast<size_t>(space - field);
    if (last) return copyString(value, space + 1, n - at - 1);
    copyString(value, field, at);
}

// Prints three date or time fields in stored order, with slashes.
void formatFields(Value& value, int first, int second, int third) {
    std::snprintf(value.text, sizeof value.text, "%02d/%02d/%02d", first, second, third);
}

// Prints a record date's three fields in stored order.
void formatDate(Value& value, const DosDate& date) {
    formatFields(value, date.field[0], date.field[1], date.field[2]);
}

// Prints one of the caller's counts.
void formatCount(Value& value, int32_t count) {
    std::snprintf(value.text, sizeof value.text, "%ld", static_cast<long>(count));
}

// The age from the year fields alone. The years have two digits, so a birth
// year above the current one lies in the previous century.
int ageInYears(int8_t currentYear, uint8_t birthYear) {
    int age = static_cast<int>(currentYear) - static_cast<int>(birthYear);
    if (age < 0) age += 100;
    return age;
}

// Builds the value of what from the records as they are now.
void computeValue(MacroValue what, Value& value) {
    const CallerRecord& caller = *bbs.caller_record;
    const SystemRecord& system = *bbs.system_record;
    value.text[0] = '\0';
    switch (what) {
        case kSysop: return copyString(value, system.sysopName, sizeof system.sysopName);
        case kFirstSysop: return copyNamePart(value, system.sysopName, sizeof system.sysopName, false);
        case kLastSysop: return copyNamePart(value, system.sysopName, sizeof system.sysopName, true);
        case kSystemName: return copyString(value, system.systemName, sizeof system.systemName);
        case kSystemLocation: return copyString(value, system.location, sizeof system.location);
        case kTime: {
            HostTime now = bbs.current_time();
            std::snprintf(value.text, sizeof value.text, "%02d:%02d", now.hour, now.minute);
            return;
        }
        case kDate: {
            HostDate today = bbs.current_date();
            return formatFields(value, today.field[0], today.field[1], today.field[2]);
        }
        case kName: return copyString(value, caller.name, sizeof caller.name);
        case kFirstName: return copyNamePart(value, caller.name, sizeof caller.name, false);
        case kLastName: return copyNamePart(value, caller.name, sizeof caller.name, true);
        case kHandle: return copyString(value, caller.handle, sizeof caller.handle);
        case kCity: return copyString(value, caller.city, sizeof caller.city);
        case kCountry: return copyString(value, caller.country, sizeof caller.country);
        case kVoiceNumber: return copyString(value, caller.voicePhone, sizeof caller.voicePhone);
        case kDataNumber: return copyString(value, caller.dataPhone, sizeof caller.dataPhone);
        case kLevel:
            std::snprintf(value.text, sizeof value.text, "%u", static_cast<unsigned>(caller.securityLevel));
            return;
        case kBirthDate: return formatDate(value, caller.birthDate);
        case kAge:
            std::snprintf(value.text, sizeof value.text, "%d",
                          ageInYears(bbs.current_date().field[2], caller.birthDate.field[2]));
            return;
        case kExpiryDate: return formatDate(value, caller.expiryDate);
        case kFirstDate: return formatDate(value, caller.firstCallDate);
        case kLastDate: return formatDate(value, caller.lastCallDate);
        case kLastTime:
            return formatFields(value, caller.lastCallTime.field[0], caller.lastCallTime.field[1],
                                caller.lastCallTime.field[2]);
        case kCalls: return formatCount(value, caller.calls);
        case kMessages: return formatCount(value, caller.messagesWritten);
        case kUploads: return formatCount(value, caller.filesUploaded);
        case kUploadKb: return formatCount(value, caller.kbUploaded);
        case kDownloads: return formatCount(value, caller.filesDownloaded);
        case kDownloadKb: return formatCount(value, caller.kbDownloaded);
        case kNothing: return;
    }
}

// ---- search and replace ----

// True when at reads a code of the table longer than code that begins with
// it; its length goes to length.
bool readsLongerCode(const char* at, const char* code, size_t codeLength, size_t* length) {
    for (const Macro& m : kMacros) {
        size_t n = std::strlen(m.code);
        if (n > codeLength && std::strncmp(m.code, code, codeLength) == 0 && std::strncmp(at, m.code, n) == 0) {
            *length = n;
            return true;
        }
    }
    return false;
}

// The first place in text that is an occurrence of code, or null.
char* findCode(char* text, const char* code, size_t codeLength) {
    for (char* at = std::strstr(text, code); at != nullptr; ) {
        size_t longer = 0;
        if (!readsLongerCode(at, code, codeLength, &longer)) return at;
        at = std::strstr(at + longer, code);
    }
    return nullptr;
}

}  // namespace

char* expandMacroCodes(char* text) {
    // Every code starts with '%': a text without one has nothing to expand
    // (a value put in may bring a '%', but only after a code was found).
    if (std::strchr(text, '%') == nullptr) return text;
    size_t length = std::strlen(text);
    // Every code is replaced at most once, by at most kValueMax characters,
    // so the text never outgrows this; the check below holds it there anyway.
    const size_t capacity = macroBufferSize(length);
    for (const Macro& m : kMacros) {
        size_t codeLength = std::strlen(m.code);
        char* at = findCode(text, m.code, codeLength);
        if (at == nullptr) continue;
        Value value;
        computeValue(m.value, value);
        size_t valueLength = std::strlen(value.text);
        size_t rest = length - static_cast<size_t>(at - text) - codeLength;
        if (length - codeLength + valueLength + 1 > capacity) valueLength = capacity - 1 - (length - codeLength);
        std::memmove(at + valueLength, at + codeLength, rest + 1);
        std::memcpy(at, value.text, valueLength);
        length = length - codeLength + valueLength;
    }
    return text;
}
