#include "tests/support/wall_files.h"

#include <cstdio>

namespace {

constexpr size_t kRecordSize = 102;
constexpr size_t kNameColumns = 36;
constexpr size_t kTextOffset = 39;
constexpr size_t kTextColumns = 60;
constexpr size_t kEntryMax = 80;
constexpr size_t kEntryNameColumns = 17;

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

bool printable(const std::string& s) {
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

std::string historyEntry(const std::string& name, const std::string& text) {
    char entry[kEntryMax + 1];
    std::snprintf(entry, sizeof entry, "%-17.17s: %-s\r\n", name.c_str(), text.c_str());
    return entry;
}

bool parseWallRecord(const std::string& bytes, StoredLine* line, std::string* why) {
    if (bytes.size() != kRecordSize) {
        *why = std::to_string(bytes.size()) + " bytes, not 102";
        return false;
    }
    std::string name = bytes.substr(0, kNameColumns);
    std::string text = bytes.substr(kTextOffset, kTextColumns);
    if (bytes.substr(kNameColumns, 3) != "   ") {
        *why = "no three blanks after the name";
    } else if (bytes.substr(99, 3) != std::string(3, '\0')) {
        *why = "bytes 99 to 101 are not zero";
    } else if (!printable(name) || !printable(text)) {
        *why = "a control byte or NUL inside the name or the text";
    } else {
        line->name = trimmed(name);
        line->text = trimmed(text);
        return true;
    }
    return false;
}

bool parseHistory(const std::string& bytes, std::vector<StoredLine>* entries, std::string* why) {
    entries->clear();
    size_t at = 0;
    while (at < bytes.size()) {
        std::string where = "entry at byte " + std::to_string(at) + ": ";
        if (bytes.size() - at < kEntryNameColumns + 3 ||
            bytes.compare(at + kEntryNameColumns, 2, ": ") != 0) {
            *why = where + "no 17-column name and \": \"";
            return false;
        }
        size_t cr = bytes.find('\r', at);
        if (cr == std::string::npos || cr - at > kEntryMax - 1) {
            *why = where + "no CR within 80 bytes";
            return false;
        }
        size_t end = cr + 1;
        // Only an entry cut at 80 bytes ends with CR alone.
        if (end - at < kEntryMax) {
            if (end >= bytes.size() || bytes[end] != '\n') {
                *why = where + "shorter than 80 bytes without CR LF";
                return false;
            }
            ++end;
        }
        std::string name = bytes.substr(at, kEntryNameColumns);
        std::string text = bytes.substr(at + kEntryNameColumns + 2, cr - at - kEntryNameColumns - 2);
        if (!printable(name) || !printable(text)) {
            *why = where + "a control byte inside the name or the text";
            return false;
        }
        entries->push_back({trimmed(name), trimmed(text)});
        at = end;
    }
    return true;
}
