// The INI reader's line syntax: where a value ends and its comment begins,
// on the lines themselves and through a real file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos_file.h"
#include "platform/ini_file.h"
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

// Several keys read at once give each the value a read of that key alone
// gives: found, missing, cut to its buffer; and nothing at all from a file
// that is not there.
TEST(IniFile, KeysReadAtOnceGiveWhatEachGivesAlone) {
    TempDir tmp;
    const std::string path = tmp.path() + "/TAVI.INI";
    writeFileBytes(path, "BBS_NAME=The Night Owl BBS ; the board\r\nsysop = Ann Other\r\n[more]\r\nLOCATION=Here\r\n");
    char name[8], sysop[64], location[64], missing[64];
    const IniLookup lookups[] = {
        {"BBS_NAME", name, sizeof name},
        {"SYSOP", sysop, sizeof sysop},
        {"LOCATION", location, sizeof location},
        {"NO_SUCH_KEY", missing, sizeof missing},
    };
    for (const std::string& file : {path, tmp.path() + "/MISSING.INI"}) {
        std::strcpy(missing, "stale");
        readIniFileValues(file.c_str(), lookups, 4);
        for (const IniLookup& l : lookups) {
            char alone[64];
            readIniFileValue(file.c_str(), l.key, alone, l.size);
            EXPECT_STREQ(l.value, alone) << l.key << " in " << file;
        }
        EXPECT_STREQ(missing, "") << file;
    }
    readIniFileValues(path.c_str(), lookups, 4);
    EXPECT_STREQ(name, "The Nig");
    EXPECT_STREQ(sysop, "Ann Other");
    EXPECT_STREQ(location, "Here");
}

// A key given twice counts where it first stands, in a file of a few lines
// as in one of more lines than the reader lists at once; a key past them is
// still found.
TEST(IniFile, TheFirstEntryOfAKeyCountsInFilesLongAndShort) {
    TempDir tmp;
    const std::string path = tmp.path() + "/TAVI.INI";
    for (int lines : {2, 63, 64, 65, 300}) {
        std::string text = "HOTKEYS=Y\r\nhotkeys=N\r\n";
        for (int i = 0; i < lines; ++i) text += "KEY" + std::to_string(i) + "=" + std::to_string(i * 7) + "\r\n";
        text += "LAST = end\r\nKEY0=again\r\n";
        writeFileBytes(path, text);
        char value[16];
        EXPECT_EQ(readIniFileValue(path.c_str(), "HOTKEYS", value, sizeof value), 1) << lines;
        EXPECT_STREQ(value, "Y") << lines;
        EXPECT_EQ(readIniFileValue(path.c_str(), "key0", value, sizeof value), 1) << lines;
        EXPECT_STREQ(value, "0") << lines;
        const std::string last = "KEY" + std::to_string(lines - 1);
        EXPECT_EQ(readIniFileValue(path.c_str(), last.c_str(), value, sizeof value), 1) << lines;
        EXPECT_EQ(std::string(value), std::to_string((lines - 1) * 7)) << lines;
        EXPECT_EQ(readIniFileValue(path.c_str(), "LAST", value, sizeof value), 1) << lines;
        EXPECT_STREQ(value, "end") << lines;
        EXPECT_EQ(readIniFileValue(path.c_str(), "KEY", value, sizeof value), 0) << lines;
        EXPECT_STREQ(value, "") << lines;
    }
}

// A file in a directory the run holds is read through that directory, even
// when another directory has taken its name since.
TEST(IniFile, AFileInAHeldDirectoryIsReadThroughIt) {
    TempDir tmp;
    const std::string dir = tmp.path() + "/system";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    writeFileBytes(dir + "/TAVI.INI", "HOTKEYS=Y\r\n");
    ASSERT_GE(dosHoldDirectory(dir.c_str()), 0);
    ASSERT_EQ(rename(dir.c_str(), (dir + ".old").c_str()), 0);
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    writeFileBytes(dir + "/TAVI.INI", "HOTKEYS=N\r\nNOT_A_KEY=1\r\n");
    const std::string path = dir + "/TAVI.INI";
    char value[8];
    EXPECT_EQ(readIniFileValue(path.c_str(), "HOTKEYS", value, sizeof value), 1);
    EXPECT_STREQ(value, "Y");
    int keys = 0;
    char why[64];
    EXPECT_EQ(listIniFileKeys(path.c_str(), [](const char*, size_t, void* n) { ++*static_cast<int*>(n); }, &keys, why,
                              sizeof why),
              kIniFileRead);
    EXPECT_EQ(keys, 1);
    ASSERT_EQ(unlink((dir + ".old/TAVI.INI").c_str()), 0);
    EXPECT_EQ(listIniFileKeys(path.c_str(), [](const char*, size_t, void*) {}, nullptr, why, sizeof why),
              kIniFileMissing);
    dosReleaseDirectory(dir.c_str());
}

// A file as each editor writes it, UTF-8 mark or not, lines ending in LF,
// CR LF or CR alone (or a mix of them): every key gives the same value, and
// the keys are listed alike, the first one among them.
TEST(IniFile, EveryEditorsLineEndsAndMarkReadAlike) {
    TempDir tmp;
    const std::string path = tmp.path() + "/TAVI.INI";
    const struct {
        const char* label;
        std::string bytes;
    } forms[] = {
        {"LF", "BBS_NAME=Night Owl ; the board\n\n[door]\nFREE_ALIAS=Yes\nUSE_CURSKEYS=N\n"},
        {"CR LF", "BBS_NAME=Night Owl ; the board\r\n\r\n[door]\r\nFREE_ALIAS=Yes\r\nUSE_CURSKEYS=N\r\n"},
        {"CR", "BBS_NAME=Night Owl ; the board\r\r[door]\rFREE_ALIAS=Yes\rUSE_CURSKEYS=N\r"},
        {"mixed, no end after the last", "BBS_NAME=Night Owl ; the board\r\n\r[door]\nFREE_ALIAS=Yes\rUSE_CURSKEYS=N"},
        {"mark, LF", "\xEF\xBB\xBF" "BBS_NAME=Night Owl ; the board\n\n[door]\nFREE_ALIAS=Yes\nUSE_CURSKEYS=N\n"},
        {"mark, CR", "\xEF\xBB\xBF" "BBS_NAME=Night Owl ; the board\r\r[door]\rFREE_ALIAS=Yes\rUSE_CURSKEYS=N\r"},
    };
    for (const auto& f : forms) {
        writeFileBytes(path, f.bytes);
        const struct {
            const char* key;
            const char* value;
        } expected[] = {{"BBS_NAME", "Night Owl"}, {"free_alias", "Yes"}, {"USE_CURSKEYS", "N"}};
        for (const auto& e : expected) {
            char value[32];
            EXPECT_EQ(readIniFileValue(path.c_str(), e.key, value, sizeof value), 1) << f.label << ": " << e.key;
            EXPECT_STREQ(value, e.value) << f.label << ": " << e.key;
        }
        std::string keys;
        char why[64];
        EXPECT_EQ(listIniFileKeys(
                      path.c_str(),
                      [](const char* key, size_t length, void* context) {
                          *static_cast<std::string*>(context) += std::string(key, length) + ",";
                      },
                      &keys, why, sizeof why),
                  kIniFileRead)
            << f.label;
        EXPECT_EQ(keys, "BBS_NAME,FREE_ALIAS,USE_CURSKEYS,") << f.label;
    }
}

// The mark counts only at the very start; anywhere else its bytes are
// part of the line they are on.
TEST(IniFile, AMarkCountsOnlyAtTheStart) {
    TempDir tmp;
    const std::string path = tmp.path() + "/TAVI.INI";
    writeFileBytes(path, "SYSOP=Ann\n\xEF\xBB\xBF" "LOCATION=Here\n");
    char value[32];
    EXPECT_EQ(readIniFileValue(path.c_str(), "LOCATION", value, sizeof value), 0);
    EXPECT_EQ(readIniFileValue(path.c_str(), "SYSOP", value, sizeof value), 1);
    EXPECT_STREQ(value, "Ann");
}

// Where TAVI.INI is looked for: WEX's directory whenever WEX is set, else
// the system directory; the door and the hosts build it in one place.
TEST(IniFile, ThePathOfTaviIniComesFromWexElseTheSystemDirectory) {
    struct Case {
        const char* wex;         // null: WEX unset
        const char* systemPath;  // ends in a separator
        const char* path;        // null: it does not fit
        size_t size;
    } cases[] = {
        {nullptr, "/bbs/", "/bbs/TAVI.INI", 64},
        {nullptr, "C:\\BBS\\", "C:\\BBS\\TAVI.INI", 64},
        {nullptr, nullptr, "TAVI.INI", 64},
        {"/doors/tavi", "/bbs/", "/doors/tavi/TAVI.INI", 64},
        {"/doors/tavi/", "/bbs/", "/doors/tavi/TAVI.INI", 64},
        {"D:\\TAVI\\", "/bbs/", "D:\\TAVI\\TAVI.INI", 64},
        {"", "/bbs/", "/TAVI.INI", 64},
        {nullptr, "/bbs/", "/bbs/TAVI.INI", sizeof "/bbs/TAVI.INI"},
        {nullptr, "/bbs/", nullptr, sizeof "/bbs/TAVI.INI" - 1},
        {"/doors", "/bbs/", nullptr, sizeof "/doors/TAVI.INI" - 1},
    };
    for (const Case& c : cases) {
        char out[64];
        bool fits = iniPathIn(c.wex, c.systemPath, out, c.size);
        std::string label = std::string("WEX ") + (c.wex ? c.wex : "unset") + ", size " + std::to_string(c.size);
        EXPECT_EQ(fits, c.path != nullptr) << label;
        if (fits && c.path != nullptr) {
            EXPECT_STREQ(out, c.path) << label;
        }
    }
}

}  // namespace
