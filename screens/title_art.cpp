#include "screens/title_art.h"

#include <cstdio>
#include <cstring>

#include "platform/bbs_host.h"
#include "platform/cold_storage.h"
#include "platform/dos_file.h"
#include "platform/pipe_codes.h"
#include "platform/refused_files.h"
#include "wall/wall_place.h"

namespace {

// ---------------------------------------------------------------------------
// Sanitizing
// ---------------------------------------------------------------------------

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kDosEndOfFile = 0x1A;
constexpr int kColumns = 80;
constexpr int kTabStop = 8;

// ANSI's colour numbers (red 1, green 2, yellow 3 ...) as the PC's (blue 1,
// green 2, cyan 3 ...).
const uint8_t kAnsiToPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The PC attribute a cleared screen has: light grey on black.
constexpr uint8_t kPlainAttribute = 0x07;

// Where the sanitizing stands.
struct ArtWriter {
    bool ansi;
    char* out;
    size_t size;
    size_t length;
    bool full;          // something did not fit
    uint8_t attribute;  // the art's colour now
    int shown;          // the attribute last written as pipe colours; -1 none yet
    int column;         // characters on the row so far (80: the next wraps)
    int rows;           // rows finished

    void add(char c) {
        if (length + 2 > size) {
            full = true;
            return;
        }
        out[length++] = c;
    }
    // A pipe colour, both its bytes or neither.
    void pipeColour(int code) {
        if (length + 3 > size) {
            full = true;
            return;
        }
        add(kPipeColourByte);
        add(static_cast<char>(kPipeColourBase + code));
    }
    // One character in colour a, wrapping after the 80th column as a
    // terminal does.
    void character(char c, uint8_t a) {
        if (column == kColumns) {
            ++rows;
            column = 0;
        }
        if (ansi && (shown < 0 || (shown & 0x0F) != (a & 0x0F))) pipeColour(a & 0x0F);
        if (ansi && (shown < 0 || (shown & 0x70) != (a & 0x70))) pipeColour(kPipeBackgroundFirst + ((a >> 4) & 0x07));
        if (ansi) shown = a & 0x7F;
        add(c);
        ++column;
    }
    // Blanks up to count columns, never past the row's end; on black, as a
    // terminal's cursor-forward leaves a cleared screen.
    void blanks(int count, bool onBlack) {
        uint8_t a = onBlack ? static_cast<uint8_t>(attribute & 0x0F) : attribute;
        for (int i = 0; i < count && column < kColumns; ++i) character(' ', a);
    }
    void newLine() {
        add('\n');
        ++rows;
        column = 0;
    }
};

// Applies the parameters of an SGR sequence (the bytes between ESC "[" and
// "m") to the writer's attribute; parameters it does not know are skipped,
// with the colour numbers of an extended colour (38 and 48).
void applySgr(ArtWriter* w, const unsigned char* p, size_t n) {
    int values[32];
    int count = 0;
    int value = 0;
    for (size_t i = 0; i <= n; ++i) {
        if (i == n || p[i] == ';') {
            if (count < 32) values[count++] = value;
            value = 0;
        } else if (value < 1000) {
            value = value * 10 + (p[i] - '0');
        }
    }
    uint8_t& a = w->attribute;
    for (int i = 0; i < count; ++i) {
        int v = values[i];
        if (v == 0) {
            a = kPlainAttribute;
        } else if (v == 1) {
            a |= 0x08;
        } else if (v == 22) {
            a &= ~0x08;
        } else if (v == 7) {
            a = static_cast<uint8_t>((a & 0x08) | ((a & 0x07) << 4) | ((a >> 4) & 0x07));
        } else if (v >= 30 && v <= 37) {
            a = static_cast<uint8_t>((a & 0x78) | kAnsiToPcColour[v - 30]);
        } else if (v == 39) {
            a = static_cast<uint8_t>((a & 0x78) | 0x07);
        } else if (v >= 40 && v <= 47) {
            a = static_cast<uint8_t>((a & 0x0F) | (kAnsiToPcColour[v - 40] << 4));
        } else if (v == 49) {
            a &= 0x0F;
        } else if (v >= 90 && v <= 97) {
            a = static_cast<uint8_t>((a & 0x70) | 0x08 | kAnsiToPcColour[v - 90]);
        } else if (v >= 100 && v <= 107) {
            a = static_cast<uint8_t>((a & 0x0F) | (kAnsiToPcColour[v - 100] << 4));
        } else if ((v == 38 || v == 48) && i + 1 < count) {
            i += values[i + 1] == 5 ? 2 : values[i + 1] == 2 ? 4 : 1;
        }
    }
}

// The bytes of the escape sequence or string at [at, end), which begins
// with ESC; a control sequence ESC "[" is handed to the writer, which takes
// its colours and its moves forward.
size_t escape(ArtWriter* w, const unsigned char* at, const unsigned char* end) {
    const unsigned char* p = at + 1;
    if (p == end) return 1;
    if (*p == '[') {
        const unsigned char* params = ++p;
        while (p < end && *p >= 0x30 && *p <= 0x3F) ++p;
        const unsigned char* paramsEnd = p;
        bool intermediates = false;
        while (p < end && *p >= 0x20 && *p <= 0x2F) {
            intermediates = true;
            ++p;
        }
        if (p == end || *p < 0x40 || *p > 0x7E) return static_cast<size_t>(p - at);
        unsigned char final = *p++;
        bool plain = !intermediates;  // digits and ";" only: no private mode
        for (const unsigned char* q = params; q < paramsEnd; ++q) plain = plain && (*q <= '9' || *q == ';');
        if (plain && final == 'm') applySgr(w, params, static_cast<size_t>(paramsEnd - params));
        if (plain && final == 'C') {
            int count = 0;
            for (const unsigned char* q = params; q < paramsEnd && *q != ';'; ++q) {
                if (count < kColumns) count = count * 10 + (*q - '0');
            }
            w->blanks(count == 0 ? 1 : count, true);
        }
        return static_cast<size_t>(p - at);
    }
    if (*p == ']' || *p == 'P' || *p == '_' || *p == '^' || *p == 'X') {
        // A string: to BEL or ESC "\".
        for (++p; p < end; ++p) {
            if (*p == 0x07) return static_cast<size_t>(p + 1 - at);
            if (*p == kEsc && p + 1 < end && p[1] == '\\') return static_cast<size_t>(p + 2 - at);
        }
        return static_cast<size_t>(end - at);
    }
    while (p < end && *p >= 0x20 && *p <= 0x2F) ++p;
    if (p < end && *p >= 0x30 && *p <= 0x7E) ++p;
    return static_cast<size_t>(p - at);
}

// ---------------------------------------------------------------------------
// The art of the run
// ---------------------------------------------------------------------------

// The most of an art file read; the rest is left out, and art that needs
// it is too large to show.
constexpr uint32_t kArtFileLimit = 32 * 1024;

// Room for the door's text of any art that fits: 18 rows (a wall of 5 lines
// leaves the art no more) of 80 characters, each at most two pipe colours
// before it, and their line ends.
constexpr size_t kArtTextSize = 1 + (kRowsAboveMenu - 5) * (kColumns * 5 + 1) + 2;

// The art's run state.
struct TitleArtState {
    bool looked;                 // the system directory was looked in this run
    bool usable;                 // artText holds art to show
};
TitleArtState art;

// The art's bytes, apart from its state: a board without art never writes
// them.
char artText[kArtTextSize] TAVI_COLD_STORAGE;   // the door's text of the art, its clear screen first
char artFile[kArtFileLimit] TAVI_COLD_STORAGE;  // the file's bytes as read

// Reads the art file for ansi into artFile; its length, or -1 when there
// is none (a refused one reported), with the name found in *name.
int32_t readArtFile(bool ansi, const char** name) {
    const char* const names[2][2] = {{"TAVI_TOP.ASC", "tavi_top.asc"}, {"TAVI_TOP.ANS", "tavi_top.ans"}};
    const char* dir = bbs.system_path != nullptr ? bbs.system_path : "";
    for (const char* candidate : names[ansi ? 1 : 0]) {
        char path[kDoorPathSize];
        if (std::snprintf(path, sizeof path, "%s%s", dir, candidate) >= static_cast<int>(sizeof path)) continue;
        int32_t got = dosReadFile(path, artFile, sizeof artFile);
        *name = candidate;
        if (got >= 0) return got;
        if (dosLastError() != kDosFileNotFound && dosLastError() != kDosPathNotFound) {
            if (dosLastRefusal() != nullptr) {
                logRefusedFile();
            } else if (bbs.log_printf != nullptr) {
                bbs.log_printf(0, "TAVI: %s cannot be read; the title box is shown instead", path);
            }
            return -1;
        }
    }
    return -1;
}

// Loads the art once per run; says in the BBS log why art found is not
// shown.
void loadArt(bool ansi) {
    art.looked = true;
    const char* name = "";
    int32_t got = readArtFile(ansi, &name);
    if (got < 0) return;
    const size_t length = static_cast<size_t>(got);
    const bool ended = std::memchr(artFile, kDosEndOfFile, length) != nullptr;
    artText[0] = '\f';
    ArtText t = sanitizeArt(artFile, length, ansi, artText + 1, sizeof artText - 1);
    const int wallLines = wallPlace().wallSize;
    const char* why = nullptr;
    char rows[96];
    if ((length == sizeof artFile && !ended) || !t.fits) {
        why = "is too large to show";
    } else if (t.rows + wallLines > kRowsAboveMenu) {
        std::snprintf(rows, sizeof rows, "takes %d rows, and a wall of %d lines leaves it %d", t.rows, wallLines,
                      kRowsAboveMenu - wallLines);
        why = rows;
    }
    if (why == nullptr) {
        art.usable = true;
        return;
    }
    if (bbs.log_printf != nullptr) bbs.log_printf(0, "TAVI: %s %s; the title box is shown instead", name, why);
}

}  // namespace

ArtText sanitizeArt(const char* bytes, size_t n, bool ansi, char* out, size_t size) {
    ArtWriter w = {ansi, out, size, 0, false, kPlainAttribute, -1, 0, 0};
    const unsigned char* at = reinterpret_cast<const unsigned char*>(bytes);
    const unsigned char* end = at + n;
    while (at < end) {
        unsigned char c = *at;
        if (c == kDosEndOfFile) break;
        if (c == kEsc) {
            at += escape(&w, at, end);
            continue;
        }
        ++at;
        if (c == '\r' && at < end && *at == '\n') continue;  // the LF ends the row
        if (c == '\n') {
            w.newLine();
        } else if (c == '\r') {
            w.add('\r');
            w.column = 0;
        } else if (c == '\t') {
            w.blanks(kTabStop - w.column % kTabStop, false);
        } else if (c >= 0x20) {
            w.character(static_cast<char>(c), w.attribute);
        }
        // Any other control byte is left out: a form feed, a backspace, a
        // bell, and the bytes the door's text takes for its colours.
    }
    if (w.column > 0) w.newLine();
    if (w.shown >= 0) w.add('\x07');
    if (size > 0) out[w.length] = '\0';
    return ArtText{w.length, w.rows, !w.full};
}

const char* titleArt(bool ansi) {
    if (!art.looked) loadArt(ansi);
    return art.usable ? artText : nullptr;
}

void resetTitleArt() {
    art.looked = false;
    art.usable = false;
}
