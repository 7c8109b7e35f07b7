// Pipe codes in stored text: which are codes, the door's text they become,
// and the text without them.
#include "platform/pipe_codes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(PipeCodes, WhichAreCodes) {
    struct Case {
        const char* text;
        int code;
    } cases[] = {
        {"|00", 0},   {"|07x", 7}, {"|15", 15}, {"|16", 16}, {"|23", 23},
        {"|24", -1},  // beyond the backgrounds
        {"|99", -1},  {"|1", -1},  {"|1a", -1}, {"||12", -1}, {"12", -1}, {"|-1", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pipeCodeAt(c.text, std::string(c.text).size()), c.code) << c.text;
    }
}

TEST(PipeCodes, Attributes) {
    struct Case {
        uint8_t under;
        int code;
        uint8_t attribute;
    } cases[] = {
        {0x07, 12, 0x0C},  // a foreground over grey
        {0x1E, 1, 0x11},   // the background stays
        {0x0E, 20, 0x4E},  // a background keeps the foreground
        {0x8F, 16, 0x0F},  // black background, blink gone
        {0x4E, 0, 0x40},   // black on red
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pipeAttribute(c.under, c.code), c.attribute) << int(c.under) << " |" << c.code;
    }
}

TEST(PipeCodes, DoorText) {
    struct Case {
        const char* what;
        std::string text;
        size_t columns;
        std::string out;
        size_t shown;
    } cases[] = {
        {"no codes", "Hello", 60, "Hello", 5},
        {"a code, restored at the end", "|12Hi", 60, "\x0eLHi\x07", 2},
        {"codes take no column", "|12A|20B|03C", 2, "\x0eLA\x0eTB\x07", 2},
        {"a code after the last column is left out", "AB|12C", 2, "AB", 2},
        {"not a code: text", "|99|1x|", 60, "|99|1x|", 7},
        {"restored before a line end", "|04ab\r\n", 60, "\x0e" "Dab\x07\r\n", 4},
        {"the last code only", "x|15", 60, "x\x0eO\x07", 1},
        {"the filling blanks are no colour's", "|20a b  ", 60, "\x0eTa b\x07  ", 5},
        {"nor are those before a line end", "|20a  \r\n", 60, "\x0eTa\x07  \r\n", 5},
    };
    for (const Case& c : cases) {
        char out[64];
        PipeText t = colourPipeCodes(c.text.data(), c.text.size(), c.columns, '\x07', out, sizeof out);
        EXPECT_EQ(std::string(out, t.length), c.out) << c.what;
        EXPECT_EQ(out[t.length], '\0') << c.what;
        EXPECT_EQ(t.columns, c.shown) << c.what;
        EXPECT_EQ(t.coloured, c.out.find('\x0e') != std::string::npos) << c.what;
    }
}

// However small the room, the door's text ends in its own colour and a NUL
// within it.
TEST(PipeCodes, DoorTextWithinItsRoom) {
    const std::string text = "|12a|13b|14c|15d";
    for (size_t size = 1; size <= 20; ++size) {
        char out[20];
        std::memset(out, 'z', sizeof out);
        PipeText t = colourPipeCodes(text.data(), text.size(), 60, '\x07', out, size);
        ASSERT_LT(t.length, size) << size;
        EXPECT_EQ(out[t.length], '\0') << size;
        if (t.coloured) {
            EXPECT_EQ(out[t.length - 1], '\x07') << size;
        }
        for (size_t i = size; i < sizeof out; ++i) EXPECT_EQ(out[i], 'z') << size;
    }
}

TEST(PipeCodes, Removed) {
    struct Case {
        std::string text;
        std::string left;
    } cases[] = {
        {"|12Hello |20there", "Hello there"},
        {"|99 stays, |1 too", "|99 stays, |1 too"},
        {"||12x", "|x"},
        {"end|0", "end|0"},
    };
    for (Case& c : cases) {
        std::string t = c.text;
        t.resize(removePipeCodes(&t[0], t.size()));
        EXPECT_EQ(t, c.left) << c.text;
    }
}

}  // namespace
