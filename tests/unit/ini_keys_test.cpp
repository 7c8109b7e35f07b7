// What the sysop is told of a TAVI.INI: a key that no program reads, by
// name, and a file that is there but cannot be read; nothing of a sound
// file or a missing one.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "door/door_main.h"
#include "platform/ini_keys.h"
#include "tests/support/scripted_host.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<std::string> told;

void tell(const std::string& path) {
    told.clear();
    checkTaviIni(path.c_str(), [](const char* text) { told.push_back(text); });
}

std::string unknown(const std::string& path, const std::string& key) {
    return path + " sets " + key + ", which is no setting of TAVI's; that line is ignored";
}

TEST(IniKeys, EveryKeyTheProgramsReadIsKnownInAnyCase) {
    const char* const keys[] = {"FREE_ALIAS",   "USE_CURSKEYS", "PIPE_CODES", "HOTKEYS",   "NUMBERED_MENU",
                                "CONFIRM_LINE", "MAX_OWN_LINES", "BBS_NAME",  "SYSOP",     "LOCATION",
                                "INTERBBS",     "IBOL_ADDRESS", "IBOL_SOURCE", "IBOL_AREA", "IBOL_BASE",
                                "IBOL_OUTBOUND"};
    for (const char* key : keys) {
        EXPECT_TRUE(isTaviIniKey(key, std::strlen(key))) << key;
        std::string lower = key;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(isTaviIniKey(lower.c_str(), lower.size())) << lower;
    }
    EXPECT_FALSE(isTaviIniKey("INTERBSS", 8));
    EXPECT_FALSE(isTaviIniKey("FREE_ALIAS", 4)) << "a key's start is no key";
    EXPECT_FALSE(isTaviIniKey("FREE_ALIASES", 12));
}

TEST(IniKeys, WhatASysopIsToldOfTheFile) {
    TempDir tmp;
    const std::string path = tmp.path() + "/TAVI.INI";
    struct Case {
        const char* label;
        std::string bytes;
        std::vector<std::string> told;
    } cases[] = {
        {"the settings, as the README has them",
         "BBS_NAME=The Night Owl BBS ; x\r\nSYSOP=Jane\r\nLOCATION=Here\r\nFREE_ALIAS=N\r\nUSE_CURSKEYS=Y\r\n"
         "PIPE_CODES=Y\r\nHOTKEYS=Y\r\nNUMBERED_MENU=Y\r\nCONFIRM_LINE=Y\r\nMAX_OWN_LINES=3\r\n"
         "INTERBBS=Y\r\nIBOL_ADDRESS=21:3/150\r\nIBOL_SOURCE=Owl\r\nIBOL_AREA=FSX_DAT\r\nIBOL_BASE=/b\r\n"
         "IBOL_OUTBOUND=/o\r\n",
         {}},
        {"comments, sections and lines without a key", "; INTERBSS=Y\r\n[INTERBSS]\r\n# x=1\r\njust words\r\n", {}},
        {"a mistyped key", "\xEF\xBB\xBFINTERBSS=Y\rIBOL_ADDRESS=21:3/150\r", {unknown(path, "INTERBSS")}},
        {"the same key twice, in two cases", "interbss=Y\nINTERBSS=Y\n", {unknown(path, "interbss")}},
        {"control bytes in a key", "EVIL\x1b[2J\x07=1\n", {unknown(path, "EVIL?[2J?")}},
        {"a key past 40 characters", std::string(50, 'K') + "=1\n", {unknown(path, std::string(40, 'K') + "...")}},
        {"more keys than are named",
         "A1=1\nA2=1\nA3=1\nA4=1\nA5=1\nA6=1\nFREE_ALIAS=Y\nA7=1\n",
         {unknown(path, "A1"), unknown(path, "A2"), unknown(path, "A3"), unknown(path, "A4"), unknown(path, "A5"),
          path + " sets 2 more keys that are no settings of TAVI's; those lines are ignored"}},
    };
    for (const Case& c : cases) {
        writeFileBytes(path, c.bytes);
        tell(path);
        EXPECT_EQ(told, c.told) << c.label;
    }
}

TEST(IniKeys, AFileThatIsThereButCannotBeReadIsTold) {
    TempDir tmp;
    const std::string path = tmp.path() + "/TAVI.INI";
    tell(path);
    EXPECT_TRUE(told.empty()) << "a missing file is no problem";

    const std::string cannot = path + " cannot be read (";
    const std::string unused = "): none of its settings are used";
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    tell(path);
    EXPECT_EQ(told, std::vector<std::string>{cannot + "it is a directory" + unused});
    rmdir(path.c_str());

    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    tell(path);
    EXPECT_EQ(told, std::vector<std::string>{cannot + "it is not a regular file" + unused});
    unlink(path.c_str());

    ASSERT_EQ(symlink((tmp.path() + "/GONE").c_str(), path.c_str()), 0);
    tell(path);
    EXPECT_EQ(told, std::vector<std::string>{cannot + "it is a link to nothing" + unused});
    unlink(path.c_str());

    // A link to a file is how sysops share one: its keys count.
    writeFileBytes(tmp.path() + "/SHARED.INI", "INTERBSS=Y\n");
    ASSERT_EQ(symlink((tmp.path() + "/SHARED.INI").c_str(), path.c_str()), 0);
    tell(path);
    EXPECT_EQ(told, std::vector<std::string>{unknown(path, "INTERBSS")});
}

// Every key the door asks its host for is one the check knows: a switch the
// door comes to read is listed with the others, or every board that sets it
// is told it is unknown.
TEST(IniKeys, EveryKeyTheDoorReadsIsKnown) {
    ScriptedHost host;
    host.writeSystemFile("TAVI.INI", "FREE_ALIAS=N\n");
    host.keys("\x1b[D\r\r");  // View History and back, a second pass
    host.keys("\r");          // Quit
    host.writeDataFile("TAVI_HST.LOG", "");
    host.run({"DATA"});
    std::vector<HostEvent> reads = host.eventsNamed("read_ini_value");
    ASSERT_FALSE(reads.empty());
    for (const HostEvent& e : reads) {
        std::string key = e.detail.substr(e.detail.find(' ') + 1);
        key = key.substr(0, key.find(' '));
        EXPECT_TRUE(isTaviIniKey(key.c_str(), key.size())) << key;
    }
    EXPECT_TRUE(host.log.empty()) << host.log.front();
}

// The door tells the log once a run, whatever the passes.
TEST(IniKeys, TheDoorLogsOnceARun) {
    ScriptedHost host;
    host.writeSystemFile("TAVI.INI", "INTERBSS=Y\n");
    host.writeDataFile("TAVI_HST.LOG", "");
    host.keys("\x1b[D\r\r");
    host.keys("\r\r");
    host.keys("\x1b[C\r");
    host.run({"DATA"});
    EXPECT_EQ(host.log, std::vector<std::string>{"TAVI: " + unknown(host.systemPath("TAVI.INI"), "INTERBSS")});
}

}  // namespace
