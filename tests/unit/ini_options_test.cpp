#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "door/door_options.h"
#include "door/ini_options.h"
#include "platform/bbs_host.h"
#include "tests/support/scripted_host.h"

namespace {

// The read_ini_value calls of a host, as "path key size".
std::vector<std::string> iniReads(const ScriptedHost& host) {
    std::vector<std::string> reads;
    for (const HostEvent& e : host.eventsNamed("read_ini_value")) reads.push_back(e.detail);
    return reads;
}

// The classic two switches, then those the classic door lacks.
const char* const kDoorKeys[] = {"FREE_ALIAS", "USE_CURSKEYS", "PIPE_CODES", "HOTKEYS", "NUMBERED_MENU",
                                 "CONFIRM_LINE", "MAX_OWN_LINES"};

std::vector<std::string> bothReads(const std::string& path) {
    std::vector<std::string> reads;
    for (const char* key : kDoorKeys) reads.push_back(path + " " + key + " 6");
    return reads;
}

// Reads the options from a TAVI.INI of contents in the system directory,
// on a door loaded afresh.
void readOptionsOf(ScriptedHost& host, const std::string& contents) {
    host.writeSystemFile("TAVI.INI", contents);
    host.load({"DATA"});
    host.install();
    readIniOptions();
}

}  // namespace

TEST(IniOptions, WhereTheFileIsLookedFor) {
    enum Where { kNowhere, kSystemDir, kWexDir };
    struct Case {
        const char* label;
        bool wexSet;
        const char* wexUnderRoot;  // WEX is the temporary root and this; null for an empty WEX
        Where file;
        const char* readFrom;  // "SYS", "WEX", or "" when no file is read
    } cases[] = {
        {"WEX unset, file in the system directory", false, nullptr, kSystemDir, "SYS"},
        {"WEX unset, no file", false, nullptr, kNowhere, ""},
        {"WEX set", true, "/ini", kWexDir, "WEX"},
        {"WEX set, file only in the system directory", true, "/ini", kSystemDir, ""},
        {"WEX set but empty", true, nullptr, kSystemDir, ""},
        {"WEX with a trailing backslash", true, "/ini\\", kWexDir, "WEX"},
    };
    const std::string contents = "FREE_ALIAS=Yes\nUSE_CURSKEYS=No\n";
    for (const Case& c : cases) {
        ScriptedHost host;
        const std::string iniDir = host.root() + "/ini";
        mkdir(iniDir.c_str(), 0755);
        const std::string wex = c.wexUnderRoot ? host.root() + c.wexUnderRoot : "";
        if (c.wexSet) host.env.push_back({"WEX", wex});
        if (c.file == kSystemDir) host.writeSystemFile("TAVI.INI", contents);
        if (c.file == kWexDir) writeFileBytes(iniDir + "/TAVI.INI", contents);
        host.load({"DATA"});
        host.install();
        readIniOptions();

        bool read = c.readFrom[0] != '\0';
        // The path is the machine's: WEX and the name joined by a slash,
        // but for a separator that ends WEX already.
        bool ends = !wex.empty() && (wex.back() == '/' || wex.back() == '\\');
        std::string path = std::string(c.readFrom) == "SYS" ? host.systemDir() + "TAVI.INI"
                                                             : wex + (ends ? "" : "/") + "TAVI.INI";
        EXPECT_EQ(iniReads(host), read ? bothReads(path) : std::vector<std::string>{}) << c.label;
        EXPECT_EQ(options.freeAlias, read) << c.label;
        EXPECT_EQ(options.useCursKeys, !read) << c.label;
    }
}

TEST(IniOptions, OnlyTheFirstCharacterCounts) {
    struct Case {
        const char* contents;
        bool freeAlias;
        bool useCursKeys;
    } cases[] = {
        {"FREE_ALIAS=Yes\nUSE_CURSKEYS=No\n", true, false},
        {"FREE_ALIAS=yes\nUSE_CURSKEYS=no\n", true, false},
        {"FREE_ALIAS=Y\nUSE_CURSKEYS=n\n", true, false},
        {"FREE_ALIAS=Yesterday\nUSE_CURSKEYS=Nowhere near\n", true, false},
        {"FREE_ALIAS=1\nUSE_CURSKEYS=0\n", false, true},
        {"FREE_ALIAS=On\nUSE_CURSKEYS=Off\n", false, true},
        {"FREE_ALIAS=No\nUSE_CURSKEYS=Yes\n", false, true},
        {"FREE_ALIAS=\nUSE_CURSKEYS=\n", false, true},
        {"FREE_ALIAS= \nUSE_CURSKEYS=\n", false, true},
        {"OTHER=Y\n", false, true},
        {"USE_CURSKEYS=N\n", false, false},
        {"", false, true},
    };
    for (const Case& c : cases) {
        ScriptedHost host;
        readOptionsOf(host, c.contents);
        EXPECT_EQ(options.freeAlias, c.freeAlias) << c.contents;
        EXPECT_EQ(options.useCursKeys, c.useCursKeys) << c.contents;
    }
}

namespace {
// A host reader that answers FREE_ALIAS with "No" and leaves the buffer of
// any other key as it finds it; notes whether each buffer came in empty.
std::vector<bool> buffersEmpty;
int partialReader(const char*, const char* key, char* value, int size) {
    bool empty = true;
    for (int i = 0; i < size; ++i) empty = empty && value[i] == '\0';
    buffersEmpty.push_back(empty);
    if (std::strcmp(key, "FREE_ALIAS") != 0) return 0;
    std::snprintf(value, static_cast<size_t>(size), "%s", "No");
    return 1;
}
}  // namespace

TEST(IniOptions, ValueBufferStartsEmptyForEachKey) {
    ScriptedHost host;
    host.writeSystemFile("TAVI.INI", "");
    host.load({"DATA"});
    host.install();
    bbs.read_ini_value = partialReader;
    buffersEmpty.clear();
    readIniOptions();
    EXPECT_EQ(buffersEmpty, std::vector<bool>(std::size(kDoorKeys), true));
    EXPECT_TRUE(options.useCursKeys) << "the earlier key's value was taken for USE_CURSKEYS";
}

// The switches the classic door lacks are off unless the file says Y, and
// stay on once it has for the rest of the run.
TEST(IniOptions, NewSwitchesAreOffUnlessYes) {
    struct Case {
        const char* contents;
        bool on;
    } cases[] = {
        {"PIPE_CODES=Y\nHOTKEYS=yes\nNUMBERED_MENU=Yes\nCONFIRM_LINE=y\n", true},
        {"PIPE_CODES=N\nHOTKEYS=1\nNUMBERED_MENU=On\nCONFIRM_LINE=\n", false},
        {"", false},
    };
    for (const Case& c : cases) {
        ScriptedHost host;
        readOptionsOf(host, c.contents);
        EXPECT_EQ(options.pipeCodes, c.on) << c.contents;
        EXPECT_EQ(options.hotKeys, c.on) << c.contents;
        EXPECT_EQ(options.numberedMenu, c.on) << c.contents;
        EXPECT_EQ(options.confirmLine, c.on) << c.contents;
        host.writeSystemFile("TAVI.INI", "PIPE_CODES=N\nHOTKEYS=N\nNUMBERED_MENU=N\nCONFIRM_LINE=N\n");
        readIniOptions();
        EXPECT_EQ(options.pipeCodes && options.hotKeys && options.numberedMenu && options.confirmLine, c.on)
            << c.contents;
    }
}

TEST(IniOptions, SwitchesMoveOneWayDuringARun) {
    ScriptedHost host;
    host.load({"DATA"});
    host.install();
    host.writeSystemFile("TAVI.INI", "FREE_ALIAS=Yes\nUSE_CURSKEYS=No\n");
    readIniOptions();
    host.writeSystemFile("TAVI.INI", "FREE_ALIAS=No\nUSE_CURSKEYS=Yes\n");
    readIniOptions();
    EXPECT_TRUE(options.freeAlias);
    EXPECT_FALSE(options.useCursKeys);
    std::remove(host.systemPath("TAVI.INI").c_str());
    readIniOptions();
    EXPECT_TRUE(options.freeAlias);
    EXPECT_FALSE(options.useCursKeys);
}

TEST(IniOptions, EachRunStartsFromTheDefaults) {
    ScriptedHost first;
    first.writeSystemFile("TAVI.INI", "USE_CURSKEYS=No\n");
    first.yesNo(false);
    first.run({"DATA"});
    EXPECT_EQ(first.eventsNamed("ask_yes_no").size(), 1u) << "the pass reads the file before it asks";

    // The same host a second time, after the sysop switched the menu back on.
    first.writeSystemFile("TAVI.INI", "USE_CURSKEYS=Yes\n");
    first.events.clear();
    first.run({"DATA"});
    EXPECT_TRUE(first.eventsNamed("ask_yes_no").empty());
    EXPECT_TRUE(options.useCursKeys);
}

TEST(IniOptions, OnlyTheFirst64KiBOfAHugeFileCount) {
    struct Case {
        const char* label;
        size_t commentBytes;  // of comment lines before the switch
        bool counts;
    } cases[] = {
        {"switch within the first 64 KiB", 60 * 1024, true},
        {"switch after 1 MiB of comments", 1024 * 1024, false},
    };
    for (const Case& c : cases) {
        ScriptedHost host;
        std::string ini;
        while (ini.size() < c.commentBytes) ini += "; " + std::string(60, 'c') + "\n";
        host.writeSystemFile("TAVI.INI", ini + "USE_CURSKEYS=N\n");
        host.load({"DATA"});
        EXPECT_TRUE(host.call(readIniOptions)) << c.label;
        EXPECT_EQ(options.useCursKeys, !c.counts) << c.label;
    }
}

TEST(IniOptions, FifoInPlaceOfTheFileHoldsNoSwitch) {
    ScriptedHost host;
    ASSERT_EQ(mkfifo(host.systemPath("TAVI.INI").c_str(), 0600), 0);
    host.load({"DATA"});
    EXPECT_TRUE(host.call(readIniOptions));
    EXPECT_TRUE(options.useCursKeys);
}

// WEX naming a directory far deeper than paths usually are: the file is
// found there all the same, by its whole path.
TEST(IniOptions, AFileAtALongPathIsReadToo) {
    ScriptedHost host;
    std::string wex = host.root();
    for (int i = 0; i < 6; ++i) {
        wex += "/" + std::string(200, static_cast<char>('a' + i));
        ASSERT_EQ(mkdir(wex.c_str(), 0755), 0);
    }
    writeFileBytes(wex + "/TAVI.INI", "FREE_ALIAS=Yes\nUSE_CURSKEYS=No\n");
    host.env.push_back({"WEX", wex});
    host.load({"DATA"});
    host.install();
    readIniOptions();
    EXPECT_EQ(iniReads(host), bothReads(wex + "/TAVI.INI"));
    EXPECT_TRUE(options.freeAlias);
    EXPECT_FALSE(options.useCursKeys);
}

// MAX_OWN_LINES is a whole number of lines from 1 up; anything else sets no
// limit. It is read with the other keys, in their order.
TEST(IniOptions, MaxOwnLinesIsAWholeNumberOfLines) {
    const struct {
        const char* value;
        int limit;
    } cases[] = {
        {"3", 3}, {"03", 3}, {"3   ; the most a caller signs", 3}, {"999", 999}, {"1000", 0},
        {"0", 0}, {"-1", 0}, {"three", 0}, {"", 0},
    };
    for (const auto& c : cases) {
        ScriptedHost host;
        host.writeSystemFile("TAVI.INI", std::string("FREE_ALIAS=Y\nMAX_OWN_LINES=") + c.value + "\n");
        host.load({"DATA"});
        host.install();
        readIniOptions();
        EXPECT_EQ(options.maxOwnLines, c.limit) << c.value;
        EXPECT_EQ(iniReads(host), bothReads(host.systemDir() + "TAVI.INI")) << c.value;
    }
    ScriptedHost host;
    host.load({"DATA"});
    host.install();
    readIniOptions();
    EXPECT_EQ(options.maxOwnLines, 0) << "no file";
}
