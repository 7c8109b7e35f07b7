// The door's text as the caller's terminal gets it.
#include "hosts/native/output.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <string>
#include <vector>

namespace {

// Each call starts with a fresh cursor, so calls do not affect one another. The colour is the one
// taken to be on the terminal already; 0 matches none of the colour codes 1 to 7, so the first of
// them is sent. Passing the size lets a NUL through to the translation.
std::string translate(const OutputStyle& style, const std::string& text, int colour = 0) {
    OutputCursor cursor = {colour, 0};
    std::string out;
    translateDoorText(style, &cursor, text.data(), text.size(), &out);
    return out;
}

// The first flag is ANSI, the second UTF-8.
const OutputStyle kAnsi = {true, false};
const OutputStyle kUtf8 = {true, true};
const OutputStyle kAscii = {false, false};

TEST(Output, Translations) {
    // In the pipe cases 0x0E is followed by a character whose distance from '@' is the colour: '@'
    // is 0, 'G' 7, 'I' 9, 'L' 12 and 'N' 14 as foregrounds, and 'Q', 17, is background 1, blue
    // (44). Literals are split where the next letter is a hex digit, since "\x02a" would be the
    // single byte 0x2A.
    struct Case {
        const char* what;
        OutputStyle style;
        std::string text;
        std::string out;
    } cases[] = {
        {"colour once per change", kAnsi, "\x02" "a\x02" "b\x03:\x03 ",
         "\x1b[0;1;33mab\x1b[0;32m: "},
        {"every colour code", kAnsi, "\x01.\x02.\x03.\x04.\x05.\x06.\x07.",
         "\x1b[0;1;31m.\x1b[0;1;33m.\x1b[0;32m.\x1b[0;1;34m.\x1b[0;35m.\x1b[0;1;36m.\x1b[0;37m."},
        {"new line is CR LF", kAnsi, "a\nb\n", "a\r\nb\r\n"},
        {"carriage return stays", kAnsi, "a\rb", "a\rb"},
        {"form feed clears and homes", kAnsi, "\fx", "\x1b[2J\x1b[Hx"},
        {"CP437 bytes as they are", kAnsi, "\xC9\xCD\xBB", "\xC9\xCD\xBB"},
        {"box in UTF-8", kUtf8, "\xC9\xCD\xBB\xBA\xC8\xBC", "╔═╗║╚╝"},
        {"letters in UTF-8", kUtf8, "\x82t\x82", "été"},
        {"ASCII: no colours", kAscii, "\x04" "a\x02" "b", "ab"},
        {"ASCII: clear without escapes", kAscii, "\fx", "\x0c\r\nx"},
        {"ASCII: boxes as ASCII", kAscii, "\xC9\xCD\xCD\xBB\n\xBA\xB3\xC4\xDB", "+==+\r\n||-#"},
        {"a stored ESC sequence cannot clear the screen", kAnsi, "Hi\x1b[2Jthere", "Hi[2Jthere"},
        {"other control bytes dropped", kAnsi, "a\x08\x09\x0b\x0e\x1a\x1f" "b", "ab"},
        {"a NUL dropped", kAnsi, std::string("a\0b", 3), "ab"},
        {"DEL dropped", kAnsi, "a\x7f" "b", "ab"},
        {"DEL as its glyph in UTF-8", kUtf8, "a\x7f" "b", "a⌂b"},
        {"controls dropped in UTF-8 too", kUtf8, "\x1b[1m\x0e" "x", "[1mx"},
        {"ASCII: ESC dropped", kAscii, "\x1b[2J", "[2J"},
        {"colour codes still colour", kAnsi, "\x1b\x01" "x", "\x1b[0;1;31mx"},
        {"pipe foreground over the door's colour", kAnsi, "\x02" "a\x0eL" "b", "\x1b[0;1;33ma\x1b[0;1;31mb"},
        {"pipe background keeps the foreground", kAnsi, "\x07" "a\x0eQ" "b", "\x1b[0;37ma\x1b[0;37;44mb"},
        {"pipe colours add up", kAnsi, "\x0eN\x0eQ" "x", "\x1b[0;1;33m\x1b[0;1;33;44mx"},
        {"the door's colour comes back", kAnsi, "\x07" "a\x0eL" "b\x07" "c",
         "\x1b[0;37ma\x1b[0;1;31mb\x1b[0;37mc"},
        {"a pipe colour once per change", kAnsi, "\x0eL" "a\x0eL" "b", "\x1b[0;1;31mab"},
        {"pipe black and grey named", kAnsi, "\x0e@" "a\x0eG" "b", "\x1b[0;30ma\x1b[0;37mb"},
        {"pipe colour in UTF-8", kUtf8, "\x0eI\xC9", "\x1b[0;1;34m╔"},
        {"ASCII: a pipe colour is dropped whole", kAscii, "a\x0eL" "b", "ab"},
        {"a pipe colour byte alone is dropped", kAnsi, "a\x0e" "X\x0e", "aX"},
    };
    // In the first case the code 2 sends yellow, its repeat sends nothing, 3 sends green and its
    // repeat again nothing. So "ab" and ": " each follow one sequence.
    for (const Case& c : cases) {
        EXPECT_EQ(translate(c.style, c.text), c.out) << c.what;
    }
}

// A text far longer than a screen line, of short runs and colour changes or
// of runs longer than any buffer the translation keeps, comes out as its
// pieces do one by one, in every style.
TEST(Output, ALongTextIsTheSumOfItsPieces) {
    // The first piece is 18 bytes and the second 4504, so 700 of them make 12,600 and 3,152,800
    // bytes. The first goes from colour 2 to 7, the second from 2 to 3: the next piece's 2 is a
    // change whether the cursor is fresh or carried over, which makes the two sides comparable.
    const std::string pieces[] = {
        "\x02" "Name\x03: \x07" "text \xC9\xCD\xBB\n",
        "\x02" + std::string(3000, 'x') + "\x03\x82" + std::string(1500, 'y') + "\n",
    };
    for (const OutputStyle& style : {kAnsi, kUtf8, kAscii}) {
        for (const std::string& piece : pieces) {
            // Each piece starts with another colour than it ends with, so
            // each sends its own colour changes wherever it stands.
            std::string text, out;
            for (int i = 0; i < 700; ++i) {
                text += piece;
                out += translate(style, piece);
            }
            EXPECT_EQ(translate(style, text), out) << "ansi " << style.ansi << " utf8 " << style.utf8;
        }
    }
}

TEST(Output, ColourAlreadyOnTheTerminalIsNotSentAgain) {
    // The same text with two starting colours: 4 is what the code asks for, so nothing is sent,
    // while from 0 it has to be.
    EXPECT_EQ(translate(kAnsi, "\x04x", 4), "x");
    EXPECT_EQ(translate(kAnsi, "\x04x", 0), "\x1b[0;1;34mx");
}

// Every byte from 0x80 up in UTF-8 mode is what the C library's own CP437
// converter makes of it.
TEST(Output, EveryHighByteBecomesItsUnicodeCharacter) {
    iconv_t converter = iconv_open("UTF-8", "CP437");
    // iconv_open reports failure as -1 cast to its type, for instance where the C library has no
    // CP437 table installed.
    ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1));
    for (int b = 0x80; b < 0x100; ++b) {
        char in = static_cast<char>(b);
        char out[8];
        // iconv advances both pointers and counts both sizes down, so they are set up anew for
        // each byte.
        char* inPointer = &in;
        char* outPointer = out;
        size_t inLeft = 1, outLeft = sizeof out;
        ASSERT_NE(iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft), static_cast<size_t>(-1));
        // The bytes written are the buffer's size less what is left: 0x82 becomes a two-byte é,
        // leaving 6 of 8.
        std::string expected(out, sizeof out - outLeft);
        EXPECT_EQ(translate(kUtf8, std::string(1, in)), expected) << "byte 0x" << std::hex << b;
    }
    iconv_close(converter);
}

TEST(Output, AsciiModeSendsNoEscapeForAnyByte) {
    std::string all;
    // The input itself contains ESC, the colour codes and the pipe colour byte, so both passing an
    // escape on and producing one would show.
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(translate(kAscii, all).find('\x1b'), std::string::npos);
}

// Local screen cells on the sysop's terminal, each run from the door's text
// back to the door's text: saved cursor, the cells, the cursor put back.
TEST(Output, LocalScreenCells) {
    // Columns and rows count from 0, while the terminal's move counts from 1 and names the row
    // first: column 19, row 7 becomes "\x1b[8;20H".
    struct Cell {
        int column, row;
        uint8_t character, attribute;
    };
    // The attribute's low four bits are the foreground, the next three the background and the top
    // bit blink. 0x1F is bright white on blue, "0;1;37;44". 0x4E is yellow on red, "0;1;33;41",
    // because PC colour 4 is red where ANSI numbers it 1. Grey on black, 0x07, is left to the
    // terminal's defaults as a plain "0", so 0x87 gives "0;5".
    struct Case {
        const char* what;
        OutputStyle style;
        std::vector<Cell> cells;
        std::string out;
    } cases[] = {
        {"one box cell in UTF-8", kUtf8, {{19, 7, 0xC9, 0x1F}},
         "\x1b" "7\x1b[8;20H\x1b[0;1;37;44m╔\x1b" "8"},
        {"a row moves once, colours once", kUtf8, {{19, 7, 0xC9, 0x1F}, {20, 7, 0xCD, 0x1F}, {21, 7, 0xBB, 0x1F}},
         "\x1b" "7\x1b[8;20H\x1b[0;1;37;44m╔═╗\x1b" "8"},
        {"the next row moves again", kUtf8, {{19, 7, 'a', 0x1F}, {19, 8, 'b', 0x1F}},
         "\x1b" "7\x1b[8;20H\x1b[0;1;37;44ma\x1b[9;20Hb\x1b" "8"},
        {"a cleared screen's cell in the terminal's colours", kAnsi, {{0, 0, ' ', 0x07}},
         "\x1b" "7\x1b[1;1H\x1b[0m \x1b" "8"},
        {"colour changes within a row", kAnsi, {{0, 0, 'a', 0x4E}, {1, 0, 'b', 0x01}, {2, 0, 'c', 0x70}},
         "\x1b" "7\x1b[1;1H\x1b[0;1;33;41ma\x1b[0;34mb\x1b[0;30;47mc\x1b" "8"},
        {"blink and bright grey", kAnsi, {{0, 0, 'a', 0x87}, {1, 0, 'b', 0x0F}},
         "\x1b" "7\x1b[1;1H\x1b[0;5ma\x1b[0;1;37mb\x1b" "8"},
        {"CP437 bytes as they are", kAnsi, {{5, 2, 0xBA, 0x1F}},
         "\x1b" "7\x1b[3;6H\x1b[0;1;37;44m\xBA\x1b" "8"},
        {"control bytes blank without UTF-8", kAnsi, {{0, 0, 0x1B, 0x07}, {1, 0, 0x7F, 0x07}, {2, 0, 0, 0x07}},
         "\x1b" "7\x1b[1;1H\x1b[0m   \x1b" "8"},
        {"control bytes as their glyphs in UTF-8", kUtf8, {{0, 0, 0x01, 0x07}, {1, 0, 0x1B, 0x07}, {2, 0, 0, 0x07}},
         "\x1b" "7\x1b[1;1H\x1b[0m☺← \x1b" "8"},
        {"after the last column the place is unknown", kAnsi, {{79, 0, 'a', 0x07}, {0, 1, 'b', 0x07}},
         "\x1b" "7\x1b[1;80H\x1b[0ma\x1b[2;1Hb\x1b" "8"},
    };
    for (const Case& c : cases) {
        // Each case starts on a closed run with no place or colours known, so its first cell has
        // to save the cursor, move and set colours.
        LocalCellRun run = {false, -1, -1, -1};
        std::string out;
        for (const Cell& cell : c.cells) {
            // The run carries place and colours from cell to cell, which is how a neighbour to the
            // right needs no move and an equal attribute no new colours.
            translateLocalCell(c.style, &run, cell.column, cell.row, cell.character, cell.attribute, &out);
        }
        closeLocalCells(&run, &out);
        closeLocalCells(&run, &out);  // a closed run adds nothing
        EXPECT_EQ(out, c.out) << c.what;
    }
}

// No byte of any stored text gives the terminal a control byte other than
// the line ends, a clear screen and the colours' own sequences.
TEST(Output, OnlyConventionsReachTheTerminalAsControls) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        // Form feed and the codes 1 to 7 are left out because they rightly produce escape
        // sequences; everything else, ESC included, must produce none.
        if (b != '\f' && !(b >= 1 && b <= 7)) all.push_back(static_cast<char>(b));
    }
    for (OutputStyle style : {kAnsi, kUtf8, kAscii}) {
        std::string out = translate(style, all);
        // Unsigned, since a plain char may be signed and the bytes from 0x80 up would then compare
        // as less than 0x20.
        for (unsigned char c : out) {
            // From 0x20 up everything but DEL is allowed, below it CR and LF alone. In UTF-8 DEL
            // arrives as a glyph of several bytes, so the same check holds there.
            EXPECT_TRUE(c >= 0x20 ? c != 0x7F : c == '\r' || c == '\n')
                << "control byte 0x" << std::hex << int(c) << " (ansi " << style.ansi << ", utf8 "
                << style.utf8 << ")";
        }
    }
}

TEST(Output, TextFilesKeepTheirSequences) {
    // Unlike the door's text, a file keeps its ESC. The bare LF gains a CR while the CR LF after
    // it stays as it is, so "\n\r\n" comes out as "\r\n\r\n" and not with a doubled CR.
    std::string in = "\x1b[1;33m\xC9\xCD\n\r\nend";
    std::string out;
    translateFileText(kUtf8, in.data(), in.size(), &out);
    EXPECT_EQ(out, "\x1b[1;33m╔═\r\n\r\nend");
}

}  // namespace
