#include "filter/bad_words.h"

#include <cstdio>
#include <cstring>

#include "macros/expand.h"
#include "platform/bbs_host.h"
#include "platform/cold_storage.h"
#include "platform/cp437.h"
#include "platform/dos_file.h"
#include "platform/pipe_codes.h"
#include "platform/refused_files.h"
#include "wall/wall_place.h"

namespace {

// ---------------------------------------------------------------------------
// Letters
// ---------------------------------------------------------------------------

// Whether b is part of a word: a letter or a digit of code page 437 (the
// accented letters, the Greek ones, the ordinal indicators and the florin's
// f among them).
bool isWordByte(uint8_t b) {
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= 0x80 && b <= 0x9A) ||
           b == 0x9F || (b >= 0xA0 && b <= 0xA7) || (b >= 0xE0 && b <= 0xEB) || b == 0xED;
}

// Writes text[0, n) as it is compared into out (room for n bytes): pipe
// codes out, control bytes as blanks, letters folded, each run of blanks one
// blank, none at either end. Returns its length.
size_t normalized(const char* text, size_t n, char* out) {
    size_t length = 0;
    for (size_t i = 0; i < n;) {
        if (pipeCodeAt(text + i, n - i) >= 0) {
            i += 3;  // "|" and its two digits
            continue;
        }
        uint8_t b = static_cast<uint8_t>(text[i++]);
        if (b < 0x20 || b == 0x7F) b = ' ';
        if (b == ' ' && (length == 0 || out[length - 1] == ' ')) continue;
        out[length++] = static_cast<char>(cp437ToLower(b));
    }
    while (length > 0 && out[length - 1] == ' ') --length;
    return length;
}

// ---------------------------------------------------------------------------
// The list
// ---------------------------------------------------------------------------

// The most of a text that is judged: more than any wall line's text or name
// takes.
constexpr size_t kTextJudged = 256;

// The most of TAVI_BAD.TXT that is read.
constexpr uint32_t kFilterFileSize = 32 * 1024;
const char kFilterName[] = "TAVI_BAD.TXT";

// The filter's run state: the words, each normalized and ended by a NUL.
// All zeros at load: the file is read at the first judgement.
struct BadWords {
    bool read;                            // the file was looked at this run
    uint32_t length;                      // bytes of words in badWords
    int count;                            // how many there are
};
BadWords filter;

// The file's bytes, then the words in their place; apart from the run state,
// since most sessions come to no judgement.
char badWords[kFilterFileSize + 1] TAVI_COLD_STORAGE;

// Reads TAVI_BAD.TXT into the list; a missing file leaves it empty. A file
// that cannot be read, or is cut at the size read, goes to the BBS log.
void readBadWords() {
    filter.read = true;
    filter.length = 0;
    filter.count = 0;
    char path[kDoorPathSize];
    const char* system = bbs.system_path != nullptr ? bbs.system_path : "";
    if (std::snprintf(path, sizeof path, "%s%s", system, kFilterName) >= static_cast<int>(sizeof path)) return;
    int32_t got = dosReadFile(path, badWords, kFilterFileSize + 1);
    if (got < 0) {
        if (dosNotFound(dosLastError())) return;
        if (dosLastRefusal() != nullptr) logRefusedFile();
        else if (bbs.log_printf != nullptr) bbs.log_printf(0, "TAVI: %s could not be read: no line is filtered", path);
        return;
    }
    uint32_t end = static_cast<uint32_t>(got);
    if (end > kFilterFileSize) {
        // A line cut short by the size read is no word of the file's.
        end = kFilterFileSize;
        while (end > 0 && badWords[end - 1] != '\n') --end;
        if (bbs.log_printf != nullptr) {
            bbs.log_printf(0, "TAVI: %s is longer than %u bytes: only the lines within them filter", path,
                           static_cast<unsigned>(kFilterFileSize));
        }
    }
    // Each line normalized in place: its words never grow.
    for (uint32_t at = 0; at < end;) {
        const char* line = badWords + at;
        const void* lf = std::memchr(line, '\n', end - at);
        size_t n = lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - line) : end - at;
        at += static_cast<uint32_t>(n) + (lf != nullptr ? 1 : 0);
        size_t length = normalized(line, n, badWords + filter.length);
        if (length == 0) continue;
        filter.length += static_cast<uint32_t>(length);
        badWords[filter.length++] = '\0';
        ++filter.count;
    }
}

// Whether normalized text[0, n) holds word (normalized, length w) whole: at
// each end where the word has a letter or digit, none follows in the text.
bool holdsWord(const char* text, size_t n, const char* word, size_t w) {
    const bool wordStarts = isWordByte(static_cast<uint8_t>(word[0]));
    const bool wordEnds = isWordByte(static_cast<uint8_t>(word[w - 1]));
    for (size_t at = 0; at + w <= n; ++at) {
        if (std::memcmp(text + at, word, w) != 0) continue;
        bool startsClear = !wordStarts || at == 0 || !isWordByte(static_cast<uint8_t>(text[at - 1]));
        bool endsClear = !wordEnds || at + w == n || !isWordByte(static_cast<uint8_t>(text[at + w]));
        if (startsClear && endsClear) return true;
    }
    return false;
}

// Whether text[0, n), as it is compared, holds any word of the list.
bool holdsAny(const char* text, size_t n) {
    char compared[macroBufferSize(kTextJudged)];
    if (n > sizeof compared) n = sizeof compared;
    size_t length = normalized(text, n, compared);
    for (uint32_t at = 0; at < filter.length;) {
        const char* word = badWords + at;
        size_t w = std::strlen(word);
        if (holdsWord(compared, length, word, w)) return true;
        at += static_cast<uint32_t>(w) + 1;
    }
    return false;
}

}  // namespace

bool badWordsInUse() {
    if (!filter.read) readBadWords();
    return filter.count > 0;
}

bool nameHoldsBadWord(const char* name) { return badWordsInUse() && holdsAny(name, strnlen(name, kTextJudged)); }

bool lineHoldsBadWord(const char* text) {
    if (!badWordsInUse()) return false;
    size_t n = strnlen(text, kTextJudged);
    if (holdsAny(text, n)) return true;
    // Readers with macros on see the codes filled in: for this caller, as
    // the one who would read it first.
    char expanded[macroBufferSize(kTextJudged)];
    std::memcpy(expanded, text, n);
    expanded[n] = '\0';
    expandMacroCodes(expanded);
    return holdsAny(expanded, std::strlen(expanded));
}

void resetBadWords() {
    // Field by field: the words' room is written only as far as a file fills it.
    filter.read = false;
    filter.length = 0;
    filter.count = 0;
}
