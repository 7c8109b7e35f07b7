// The INI reader's line syntax: where a value ends and its comment begins,
// on the lines themselves and through a real file.
#include <gtest/gtest.h>

#include <string>

#include "host/ini_file.h"
#include "tests/support/temp_dir.h"

namespace {

struct ValueCase {
    const char* afterEquals;  // the line's text after "="
    const char* value;        // what the key's value is
};

// What sysops write after the "=", and what the door and the tool read.
const ValueCase kValueCases[] = {
    {"The Night Owl BBS   ; %SYSTEM, where the dropfile has none", "The Night Owl BBS"},
    {"21:3/150             ; this board's FTN address", "21:3/150"},
    {"Y\t# tab, then a comment", "Y"},
    {"N ; one ; two", "N"},
    {" ; only a comment", ""},
    {"Joe's;BBS", "Joe's;BBS"},      // no blank before it: part of the value
    {"Room#5 of 7", "Room#5 of 7"},
    {";x", ";x"},                    // right after "=": part of the value
    {"  two  words  ", "two  words"},
    {"", ""},
    {"   ", ""},
};

TEST(IniFile, AValueEndsWhereABlankAndACommentMarkBegin) {
    for (const ValueCase& c : kValueCases) {
        std::string text = c.afterEquals;
        std::string kept = text.substr(0, iniValueLength(text.data(), text.size()));
        size_t begin = kept.find_first_not_of(" \t");
        EXPECT_EQ(begin == std::string::npos ? "" : kept.substr(begin), c.value) << "KEY=" << c.afterEquals;
    }
}

TEST(IniFile, AFileGivesEachKeysValueWithoutItsComment) {
    TempDir tmp;
    const std::string path = tmp.path() + "/TAVI.INI";
    for (const ValueCase& c : kValueCases) {
        writeFileBytes(path, "; the board\r\n[names]\r\nkey =" + std::string(c.afterEquals) + "\r\nOTHER=1\r\n");
        char value[128];
        EXPECT_EQ(readIniFileValue(path.c_str(), "KEY", value, sizeof value), 1) << c.afterEquals;
        EXPECT_STREQ(value, c.value) << "KEY=" << c.afterEquals;
    }
    // A value cut to the caller's buffer is cut after its comment is gone.
    writeFileBytes(path, "BBS_NAME=The Night Owl BBS   ; a comment\n");
    char small[8];
    readIniFileValue(path.c_str(), "BBS_NAME", small, sizeof small);
    EXPECT_STREQ(small, "The Nig");
}

}  // namespace
