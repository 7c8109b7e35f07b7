#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dos_file.h"
#include "wall/data_files.h"
#include "wall/wall_place.h"

namespace {

// The names the door builds in the data directory, each against the DOS
// layer's join of the same parts (the machine's separator, none after a
// directory that ends in one), in buffers of every size around the name's
// own.
TEST(DataFiles, PathsAreTheDataDirectoryTheSeparatorAndTheName) {
    struct Case {
        const char* dir;
        int line;
    } cases[] = {
        {"DATA", 1}, {"DATA", 9}, {"DATA", 10}, {"C:\\BBS\\TAVI", 999}, {"/bbs/tavi/data", 1000000},
        {"d", 0}, {"d", -7}, {"d", 2147483647}, {"", 15}, {"/bbs/", 3}, {"D:\\", 4},
        {"D:\\\\", 5},  // the wall keeps one of the two trailing backslashes
    };
    for (const Case& c : cases) {
        placeWall(c.dir, kDefaultWallSize);
        char name[32];
        std::snprintf(name, sizeof name, "TAVI_1LN.%d", c.line);
        char expected[64];
        ASSERT_TRUE(dosJoinPath(wallPlace().dataDir, name, expected, sizeof expected));
        int length = static_cast<int>(std::strlen(expected));
        for (int size = length - 1; size <= length + 2; ++size) {
            char out[64] = "untouched";
            bool fits = wallLinePath(c.line, out, static_cast<size_t>(size));
            EXPECT_EQ(fits, size > length) << c.dir << " " << c.line << " in " << size;
            if (fits) {
                EXPECT_STREQ(out, expected) << c.dir << " " << c.line;
            }
        }
    }
    placeWall("DATA", kDefaultWallSize);
    char out[64];
    ASSERT_TRUE(historyPath(out, sizeof out));
    EXPECT_STREQ(out, "DATA/TAVI_HST.LOG");
    resetWallPlace();
    EXPECT_FALSE(wallLinePath(1, out, sizeof out)) << "no usable data directory, no path";
    EXPECT_FALSE(dataFilePath("TAVI.LCK", out, sizeof out));
}

}  // namespace

namespace {

// Stored text keeps its characters and colour codes; every byte that would
// move the cursor or clear the screen becomes a blank wherever it stands,
// line ends only when they are not kept.
TEST(DataFiles, LayoutBytesBecomeBlanksWhereverTheyStand) {
    for (bool keepLineEnds : {false, true}) {
        for (size_t length = 1; length <= 19; ++length) {
            for (size_t at = 0; at < length; ++at) {
                for (int b = 1; b < 256; ++b) {
                    std::string text(length, 'x');
                    text[at] = static_cast<char>(b);
                    bool lineEnd = b == '\r' || b == '\n';
                    bool blanked = ((b >= 0x08 && b < 0x20) || b == 0x7F) && !(keepLineEnds && lineEnd);
                    std::string expected = text;
                    if (blanked) expected[at] = ' ';
                    blankLayoutBytes(&text[0], text.size(), keepLineEnds);
                    ASSERT_EQ(text, expected) << "byte " << b << " at " << at << " of " << length
                                              << (keepLineEnds ? ", line ends kept" : "");
                }
            }
        }
    }
}

}  // namespace
