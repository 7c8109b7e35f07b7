// The door's text as the caller's terminal gets it.
#include "host/native/output.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <string>

namespace {

std::string translate(const OutputStyle& style, const std::string& text, int colour = 0) {
    OutputCursor cursor = {colour};
    std::string out;
    translateDoorText(style, &cursor, text.data(), text.size(), &out);
    return out;
}

const OutputStyle kAnsi = {true, false};
const OutputStyle kUtf8 = {true, true};
const OutputStyle kAscii = {false, false};

TEST(Output, Translations) {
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
    };
    for (const Case& c : cases) {
        EXPECT_EQ(translate(c.style, c.text), c.out) << c.what;
    }
}

TEST(Output, ColourAlreadyOnTheTerminalIsNotSentAgain) {
    EXPECT_EQ(translate(kAnsi, "\x04x", 4), "x");
    EXPECT_EQ(translate(kAnsi, "\x04x", 0), "\x1b[0;1;34mx");
}

// Every byte from 0x80 up in UTF-8 mode is what the C library's own CP437
// converter makes of it.
TEST(Output, EveryHighByteBecomesItsUnicodeCharacter) {
    iconv_t converter = iconv_open("UTF-8", "CP437");
    ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1));
    for (int b = 0x80; b < 0x100; ++b) {
        char in = static_cast<char>(b);
        char out[8];
        char* inPointer = &in;
        char* outPointer = out;
        size_t inLeft = 1, outLeft = sizeof out;
        ASSERT_NE(iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft), static_cast<size_t>(-1));
        std::string expected(out, sizeof out - outLeft);
        EXPECT_EQ(translate(kUtf8, std::string(1, in)), expected) << "byte 0x" << std::hex << b;
    }
    iconv_close(converter);
}

TEST(Output, AsciiModeSendsNoEscapeForAnyByte) {
    std::string all;
    for (int b = 1; b < 256; ++b) {
        if (b != 0x1B) all.push_back(static_cast<char>(b));
    }
    EXPECT_EQ(translate(kAscii, all).find('\x1b'), std::string::npos);
}

TEST(Output, TextFilesKeepTheirSequences) {
    std::string in = "\x1b[1;33m\xC9\xCD\n\r\nend";
    std::string out;
    translateFileText(kUtf8, in.data(), in.size(), &out);
    EXPECT_EQ(out, "\x1b[1;33m╔═\r\n\r\nend");
}

}  // namespace
