#include "admin/escape.h"

#include <cstdio>

#include "hosts/native/output.h"
#include "platform/cp437.h"
#include "platform/pipe_codes.h"

namespace {

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Appends a byte's escape in form (a printf format taking one int).
void appendEscape(const char* form, unsigned char c, std::string* out) {
    char escape[8];
    int n = std::snprintf(escape, sizeof escape, form, c);
    out->append(escape, static_cast<size_t>(n));
}

}  // namespace

void appendCp437(unsigned char c, std::string* out) {
    char bytes[4];
    out->append(bytes, encodeUtf8(cp437ToUnicode(c), bytes));
}

void appendTerminalText(const char* bytes, size_t n, std::string* out) {
    for (size_t i = 0; i < n; ++i) {
        // Plain ASCII goes in runs: a whole history is mostly that.
        size_t run = i;
        while (run < n && bytes[run] >= 0x20 && bytes[run] < 0x7F && bytes[run] != '\\') ++run;
        if (run > i) {
            out->append(bytes + i, run - i);
            i = run - 1;
            continue;
        }
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\\') {
            out->append("\\\\");
        } else if (isControl(c)) {
            appendEscape("\\x%02x", c, out);
        } else if (c < 0x80) {
            out->push_back(static_cast<char>(c));
        } else {
            appendCp437(c, out);
        }
    }
}

void appendPipeCodedText(const char* bytes, size_t n, bool colours, std::string* out) {
    OutputCursor cursor = {0, 0};
    size_t start = 0;
    for (size_t i = 0; i <= n; ++i) {
        int code = i < n ? pipeCodeAt(bytes + i, n - i) : -1;
        if (code < 0 && i < n) continue;
        appendTerminalText(bytes + start, i - start, out);
        if (code >= 0 && colours) {
            // The colour as the door's host sends it to an ANSI caller.
            const char pair[2] = {kPipeColourByte, static_cast<char>(kPipeColourBase + code)};
            translateDoorText(OutputStyle{true, true}, &cursor, pair, sizeof pair, out);
        }
        start = i + 3;
        i += 2;
    }
    if (cursor.colour != 0) out->append("\x1b[0m");
}

size_t terminalColumns(const std::string& text) {
    size_t columns = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) ++columns;  // not a UTF-8 continuation byte
    }
    return columns;
}

void appendJsonString(const char* bytes, size_t n, std::string* out) {
    out->push_back('"');
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '"' || c == '\\') {
            out->push_back('\\');
            out->push_back(static_cast<char>(c));
        } else if (isControl(c)) {
            appendEscape("\\u%04x", c, out);
        } else if (c < 0x80) {
            out->push_back(static_cast<char>(c));
        } else {
            appendCp437(c, out);
        }
    }
    out->push_back('"');
}

void appendHtmlText(const char* bytes, size_t n, std::string* out) {
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        switch (c) {
            case '&': out->append("&amp;"); break;
            case '<': out->append("&lt;"); break;
            case '>': out->append("&gt;"); break;
            case '"': out->append("&quot;"); break;
            case '\'': out->append("&#39;"); break;
            default:
                if (isControl(c)) {
                    out->push_back(' ');
                } else if (c < 0x80) {
                    out->push_back(static_cast<char>(c));
                } else {
                    appendCp437(c, out);
                }
        }
    }
}
