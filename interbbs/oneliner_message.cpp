#include "interbbs/oneliner_message.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "platform/cp437.h"

const char kOnelinerToName[] = "IBBS1LINE";
const char kOnelinerSubject[] = "InterBBS Oneliner";
const char kOnelinerCharset[] = "CP437 2";

namespace {

typedef const unsigned char* Bytes;

// ---------------------------------------------------------------------------
// Encodings
// ---------------------------------------------------------------------------

enum TextEncoding { kEncodingCp437, kEncodingUtf8, kEncodingLatin1 };

// The length of the well-formed UTF-8 sequence at [at, end) and its
// character in *c; 0 when there is none (a stray continuation byte, an
// overlong form, a surrogate, beyond U+10FFFF, cut off by end).
size_t utf8Sequence(Bytes at, Bytes end, uint32_t* c) {
    unsigned char b = at[0];
    size_t length;
    uint32_t minimum;
    if (b < 0x80) {
        *c = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        length = 2, minimum = 0x80, *c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3, minimum = 0x800, *c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4, minimum = 0x10000, *c = b & 0x07;
    } else {
        return 0;
    }
    if (static_cast<size_t>(end - at) < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((at[i] & 0xC0) != 0x80) return 0;
        *c = (*c << 6) | (at[i] & 0x3F);
    }
    if (*c < minimum || *c > 0x10FFFF || (*c >= 0xD800 && *c <= 0xDFFF)) return 0;
    return length;
}

// Whether the text is well-formed UTF-8 with at least one character beyond
// ASCII.
bool looksLikeUtf8(Bytes at, Bytes end) {
    bool beyondAscii = false;
    while (at < end) {
        uint32_t c;
        size_t n = utf8Sequence(at, end, &c);
        if (n == 0) return false;
        beyondAscii = beyondAscii || n > 1;
        at += n;
    }
    return beyondAscii;
}

// The encoding a CHRS kludge's value ("UTF-8 4") names; false for a value
// this reader does not know.
bool encodingOfCharset(const char* value, TextEncoding* e) {
    if (value == nullptr) return false;
    while (*value == ' ') ++value;
    size_t n = std::strcspn(value, " \r\n");
    struct Name {
        const char* name;
        TextEncoding encoding;
    };
    static const Name kNames[] = {
        {"UTF-8", kEncodingUtf8},        // FTS-5003's name
        {"UTF8", kEncodingUtf8},         // seen in the wild
        {"CP437", kEncodingCp437},       // the IBM PC's code page
        {"IBMPC", kEncodingCp437},       // FTS-5003's older name for it
        {"PC-8", kEncodingCp437},        // another
        {"ASCII", kEncodingCp437},       // a subset of it
        {"LATIN-1", kEncodingLatin1},    // ISO 8859-1
        {"ISO-8859-1", kEncodingLatin1}, // the same
    };
    for (const Name& name : kNames) {
        if (std::strlen(name.name) == n && strncasecmp(value, name.name, n) == 0) {
            *e = name.encoding;
            return true;
        }
    }
    return false;
}

// The character at [at, end) in encoding e, into *c; returns the bytes it
// takes (at least 1). A byte that is no well-formed UTF-8 reads as U+FFFD.
size_t decodeChar(TextEncoding e, Bytes at, Bytes end, uint32_t* c) {
    if (at[0] < 0x80 || e == kEncodingLatin1) {
        *c = at[0];
        return 1;
    }
    if (e == kEncodingCp437) {
        *c = cp437ToUnicode(at[0]);
        return 1;
    }
    size_t n = utf8Sequence(at, end, c);
    if (n > 0) return n;
    *c = 0xFFFD;
    return 1;
}

// ---------------------------------------------------------------------------
// Clean fields
// ---------------------------------------------------------------------------

bool isDigit(unsigned char b) { return b >= '0' && b <= '9'; }

// The bytes of the escape sequence at [at, end), which begins with ESC: a
// control sequence ESC [ parameters final, or ESC, intermediates and one
// final byte. A sequence cut short ends where it stops fitting the form.
size_t escapeLength(Bytes at, Bytes end) {
    Bytes p = at + 1;
    if (p < end && *p == '[') {
        ++p;
        while (p < end && *p >= 0x20 && *p <= 0x3F) ++p;  // parameters, intermediates
        if (p < end && *p >= 0x40 && *p <= 0x7E) ++p;     // the final byte
    } else {
        while (p < end && *p >= 0x20 && *p <= 0x2F) ++p;
        if (p < end && *p >= 0x30 && *p <= 0x7E) ++p;
    }
    return static_cast<size_t>(p - at);
}

// The CP437 byte that shows character c on the wall: "?" for one code page
// 437 lacks and for the house sign at 0x7F, which readers take for DEL.
unsigned char wallByteOf(uint32_t c) {
    if (c < 0x7F) return static_cast<unsigned char>(c);
    int b = unicodeToCp437(c);
    return b < 0 || b == 0x7F ? '?' : static_cast<unsigned char>(b);
}

bool isControl(uint32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); }

// Cleans the field [at, end) in encoding e into out as CP437: colour codes
// taken out, control characters dropped (a tab turned into a blank), blanks
// at both ends removed, cut after columns characters. A name (asName) has
// its runs of blanks, no-break spaces among them, made one blank: a
// stranger's name must not push what follows it out of the columns a
// reader sees. out has room for columns + 1 bytes; returns the length.
size_t cleanField(TextEncoding e, Bytes at, Bytes end, char* out, size_t columns, bool asName = false,
                  bool keepPipeCodes = false) {
    size_t length = 0;
    while (at < end && length < columns) {
        if (*at == 0x1B) {
            at += escapeLength(at, end);
            continue;
        }
        if (*at == '|' && end - at >= 3 && isDigit(at[1]) && isDigit(at[2])) {
            if (keepPipeCodes && length + 3 > columns) break;  // a code is kept whole or not at all
            if (keepPipeCodes) {
                std::memcpy(out + length, at, 3);
                length += 3;
            }
            at += 3;
            continue;
        }
        uint32_t c;
        at += decodeChar(e, at, end, &c);
        // U+009B, the one-character CSI, arrives only in UTF-8 or Latin-1 (in
        // CP437 the byte is a glyph): its parameters and final byte go with
        // it, as those of ESC [ do.
        if (c == 0x9B) {
            while (at < end && *at >= 0x20 && *at <= 0x3F) ++at;
            if (at < end && *at >= 0x40 && *at <= 0x7E) ++at;
            continue;
        }
        if (c == '\t' || (asName && c == 0xA0)) c = ' ';
        if (isControl(c) || (c == ' ' && (length == 0 || (asName && out[length - 1] == ' ')))) continue;
        out[length++] = static_cast<char>(wallByteOf(c));
    }
    while (length > 0 && out[length - 1] == ' ') --length;
    out[length] = '\0';
    return length;
}

// ---------------------------------------------------------------------------
// The lines of a message
// ---------------------------------------------------------------------------

struct Line {
    Bytes begin;
    Bytes end;
};

// The next line of [*at, end) in *line, moving *at past its line end (CR,
// LF or CR LF); false at the end of the text.
bool nextLine(Bytes* at, Bytes end, Line* line) {
    if (*at >= end) return false;
    Bytes p = *at;
    while (p < end && *p != '\r' && *p != '\n') ++p;
    line->begin = *at;
    line->end = p;
    if (p < end && *p == '\r') ++p;
    if (p < end && *p == '\n') ++p;
    *at = p;
    return true;
}

// Whether line begins with keyword (in any case); *value gets what follows.
bool lineStartsWith(const Line& line, const char* keyword, Bytes* value) {
    size_t n = std::strlen(keyword);
    if (static_cast<size_t>(line.end - line.begin) < n) return false;
    if (strncasecmp(reinterpret_cast<const char*>(line.begin), keyword, n) != 0) return false;
    *value = line.begin + n;
    return true;
}

// The value of a CHRS or CHARSET kludge line in the text, into value (size
// bytes); false when the text has none.
bool charsetKludgeInText(Bytes at, Bytes end, char* value, size_t size) {
    Line line;
    while (nextLine(&at, end, &line)) {
        Bytes v;
        if (lineStartsWith(line, "\001CHRS:", &v) || lineStartsWith(line, "\001CHARSET:", &v)) {
            size_t n = static_cast<size_t>(line.end - v);
            if (n >= size) n = size - 1;
            std::memcpy(value, v, n);
            value[n] = '\0';
            return true;
        }
    }
    return false;
}

// The address in the last parentheses of an origin line's text.
bool originAddress(Bytes at, Bytes end, FtnAddress* address) {
    Bytes close = end;
    while (close > at && close[-1] == ' ') --close;
    if (close == at || close[-1] != ')') return false;
    --close;
    Bytes open = close;
    while (open > at && open[-1] != '(') --open;
    if (open == at) return false;
    return parseFtnAddressSpan(reinterpret_cast<const char*>(open), static_cast<size_t>(close - open),
                               address);
}

// Trims blanks at both ends of a name the convention compares.
bool sameName(const char* name, const char* expected) {
    if (name == nullptr) return false;
    while (*name == ' ') ++name;
    size_t n = std::strlen(name);
    while (n > 0 && name[n - 1] == ' ') --n;
    return n == std::strlen(expected) && strncasecmp(name, expected, n) == 0;
}

// Copies text into out without control bytes and blanks at both ends;
// returns the length.
size_t plainField(const char* text, char* out, size_t size) {
    size_t length = 0;
    for (const char* p = text ? text : ""; *p != '\0' && length + 1 < size; ++p) {
        unsigned char b = static_cast<unsigned char>(*p);
        if (b < 0x20 || b == 0x7F || (b == ' ' && length == 0)) continue;
        out[length++] = *p;
    }
    while (length > 0 && out[length - 1] == ' ') --length;
    out[length] = '\0';
    return length;
}

}  // namespace

// ---------------------------------------------------------------------------
// Writing and reading one-liner messages
// ---------------------------------------------------------------------------

bool formatOnelinerBody(const char* author, const char* source, const char* text, char* out,
                        size_t size) {
    char a[kOnelinerBodySize], s[kOnelinerBodySize], t[kOnelinerBodySize];
    if (plainField(author, a, sizeof a) == 0 || plainField(source, s, sizeof s) == 0 ||
        plainField(text, t, sizeof t) == 0) {
        return false;
    }
    int n = std::snprintf(out, size, "Author: %s\rSource: %s\rOneliner: %s\r", a, s, t);
    return n >= 0 && static_cast<size_t>(n) < size;
}

OnelinerReadResult readOnelinerMessage(const ReceivedMessage& message, ReceivedOneliner* out,
                                       const char** why, bool keepPipeCodes) {
    const char* ignored;
    if (why == nullptr) why = &ignored;
    *why = "";
    std::memset(out, 0, sizeof *out);
    if (!sameName(message.toName, kOnelinerToName)) return kOnelinerNotOneliner;

    Bytes begin = reinterpret_cast<Bytes>(message.text ? message.text : "");
    Bytes end = begin + (message.text ? message.textLength : 0);
    char kludge[64];
    TextEncoding encoding;
    const char* charset = message.charset;
    if ((charset == nullptr || charset[0] == '\0') && charsetKludgeInText(begin, end, kludge, sizeof kludge)) {
        charset = kludge;
    }
    if (!encodingOfCharset(charset, &encoding)) {
        encoding = looksLikeUtf8(begin, end) ? kEncodingUtf8 : kEncodingCp437;
    }

    bool sawAuthor = false, sawSource = false, sawText = false;
    size_t textLength = 0;
    Bytes at = begin;
    Line line;
    while (nextLine(&at, end, &line)) {
        Bytes value;
        if (!sawAuthor && lineStartsWith(line, "Author:", &value)) {
            sawAuthor = true;
            cleanField(encoding, value, line.end, out->author, kWallNameColumns, true);
        } else if (!sawSource && lineStartsWith(line, "Source:", &value)) {
            sawSource = true;
            cleanField(encoding, value, line.end, out->source, kOnelinerSourceColumns, true);
        } else if (lineStartsWith(line, "Oneliner:", &value)) {
            sawText = true;
            char part[kWallTextColumns + 1];
            size_t n = cleanField(encoding, value, line.end, part, kWallTextColumns, false, keepPipeCodes);
            if (n > 0 && textLength > 0 && textLength < static_cast<size_t>(kWallTextColumns)) {
                out->text[textLength++] = ' ';
            }
            for (size_t i = 0; i < n && textLength < static_cast<size_t>(kWallTextColumns); ++i) {
                bool code = keepPipeCodes && part[i] == '|' && i + 2 < n && isDigit(part[i + 1]) &&
                            isDigit(part[i + 2]);
                if (code && textLength + 3 > static_cast<size_t>(kWallTextColumns)) break;
                out->text[textLength++] = part[i];
            }
            out->text[textLength] = '\0';
        } else if (lineStartsWith(line, " * Origin:", &value)) {
            out->hasOrigin = originAddress(value, line.end, &out->origin);
        }
    }
    while (textLength > 0 && out->text[textLength - 1] == ' ') out->text[--textLength] = '\0';

    if (!sawAuthor) *why = "no Author: line";
    else if (out->author[0] == '\0') *why = "the Author: line names nobody";
    else if (!sawSource) *why = "no Source: line";
    else if (out->source[0] == '\0') *why = "the Source: line names no BBS";
    else if (!sawText) *why = "no Oneliner: line";
    else if (textLength == 0) *why = "the one-liner is empty";
    else return kOnelinerRead;
    return kOnelinerDamaged;
}
