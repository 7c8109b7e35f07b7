#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "screens/entry.h"
#include "tests/support/scripted_host.h"
#include "tests/support/wall_files.h"
#include "wall/wall_add.h"

namespace {

const char kEntryScreen[] =
    "\n\x06 Please Enter Your One-liner Here !!  \x03(\x01 Maximum 60 Chars.\x03 ) \x07:\x03\n"
    "\n\r \x07---------\x01" "10\x07--------\x01" "20\x07--------\x01" "30\x07--------\x01"
    "40\x07--------\x01" "50\x07-------\x01" "60\x03\n\r ";
const char kAliasPrompt[] = "\r\x03 Please enter the ALIAS you want to use : ";

// A host whose INI file switches the menu off, so a pass asks yes or no.
void useYesNoQuestion(ScriptedHost& host) { host.writeSystemFile("TAVI.INI", "USE_CURSKEYS=N\n"); }

void fillWall(ScriptedHost& host, int lines) {
    for (int n = 1; n <= lines; ++n) {
        host.writeWallLine(n, "Writer " + std::to_string(n), "Line number " + std::to_string(n));
    }
}

std::vector<std::string> wallFiles(const ScriptedHost& host, int upTo) {
    std::vector<std::string> files;
    for (int n = 1; n <= upTo; ++n) files.push_back(host.readDataFile("TAVI_1LN." + std::to_string(n)));
    return files;
}

}  // namespace

TEST(YesNoQuestion, NoEndsTheDoorAtOnce) {
    ScriptedHost host;
    useYesNoQuestion(host);
    fillWall(host, 15);
    host.yesNo(false);
    host.run({"DATA"});

    EXPECT_TRUE(host.exited);
    EXPECT_FALSE(host.hungUp);
    std::string question = "\n\nWould you like to enter a OneLiner :  ";
    EXPECT_EQ(host.output.substr(host.output.size() - question.size() - 3), question + "No\n");
    ASSERT_EQ(host.eventsNamed("ask_yes_no").size(), 1u);
    EXPECT_EQ(host.eventsNamed("ask_yes_no")[0].detail, "0");
    EXPECT_TRUE(host.eventsNamed("input_line").empty());
    EXPECT_FALSE(host.dataFileExists("TAVI_HST.LOG"));
}

TEST(OneLinerEntry, FullWallMakesRoomAndStoresTheNewLine) {
    ScriptedHost host;
    useYesNoQuestion(host);
    fillWall(host, 15);
    const std::string earlier = "Earlier writer   : " + std::string(60, '.') + "\r";
    host.writeDataFile("TAVI_HST.LOG", earlier);
    host.yesNo(true);
    host.line("A brand new one-liner");
    host.run({"DATA"});

    EXPECT_FALSE(host.exited) << "the door returns to the host after the entry";
    EXPECT_FALSE(host.hungUp);
    std::vector<std::string> files = wallFiles(host, 16);
    EXPECT_EQ(files[0], wallRecord("John Doe", "A brand new one-liner"));
    for (int n = 2; n <= 15; ++n) {
        EXPECT_EQ(files[n - 1], wallRecord("Writer " + std::to_string(n - 1), "Line number " + std::to_string(n - 1)))
            << "line " << n;
    }
    EXPECT_FALSE(host.dataFileExists("TAVI_1LN.16"));

    // The oldest line leaves as it was shown: 17 columns of name, ": ", its
    // 60 columns of text and CR, appended after what the log held.
    std::string text = "Line number 15";
    EXPECT_EQ(host.readDataFile("TAVI_HST.LOG"),
              earlier + "Writer 15        : " + text + std::string(60 - text.size(), ' ') + "\r");

    // The entry screen, then the typed line as the host echoes it.
    size_t answered = host.output.rfind("Yes\n");
    ASSERT_NE(answered, std::string::npos);
    EXPECT_EQ(host.output.substr(answered + 4), titleBoxBytes() + kEntryScreen + "A brand new one-liner\n");
    ASSERT_EQ(host.eventsNamed("input_line").size(), 1u);
    EXPECT_EQ(host.eventsNamed("input_line")[0].detail, "60 128");
    EXPECT_TRUE(host.log.empty());
}

TEST(OneLinerEntry, WaysOutLeaveTheWallUntouched) {
    struct Case {
        const char* label;
        std::string typed;
    } cases[] = {
        {"empty line", ""},
        {"leading blank", " hello there"},
        {"control bytes only", "\x1b\x01\x7f"},
        {"blank after a colour code", "\x03 hello"},
    };
    for (const Case& c : cases) {
        ScriptedHost host;
        useYesNoQuestion(host);
        fillWall(host, 15);
        std::vector<std::string> before = wallFiles(host, 16);
        host.yesNo(true);
        host.line(c.typed);
        host.run({"DATA"});

        EXPECT_TRUE(host.exited) << c.label;
        EXPECT_FALSE(host.hungUp) << c.label;
        EXPECT_EQ(wallFiles(host, 16), before) << c.label;
        EXPECT_FALSE(host.dataFileExists("TAVI_HST.LOG")) << c.label;
    }
}

TEST(OneLinerEntry, StoredLineHoldsNoControlBytes) {
    ScriptedHost host;
    useYesNoQuestion(host);
    host.yesNo(true);
    host.line("\x1b[2JHi \x01there\x7f!\x07");
    host.run({"DATA"});

    std::string record = host.readDataFile("TAVI_1LN.1");
    EXPECT_EQ(record, wallRecord("John Doe", "[2JHi there!"));
    EXPECT_TRUE(printable(record.substr(0, 99)));
}

TEST(OneLinerEntry, LineOfSixtyIsStoredWhole) {
    ScriptedHost host;
    useYesNoQuestion(host);
    std::string sixty;
    for (int i = 0; i < 60; ++i) sixty += static_cast<char>('a' + i % 26);
    host.yesNo(true);
    host.line(sixty + "XYZ");  // the scripted input stops at 60 as a real one does
    host.run({"DATA"});
    EXPECT_EQ(host.readDataFile("TAVI_1LN.1"), wallRecord("John Doe", sixty));
}

TEST(WriterName, ChoiceTable) {
    const std::string brim(kNameSize, 'N');  // fills the record's field, no NUL
    struct Case {
        const char* label;
        std::string callerName;
        std::string handle;
        bool useAlias;
        bool freeAlias;
        std::vector<std::string> typed;  // answers at the alias prompt
        std::string expected;
        std::string logLine;  // "" when none
    } cases[] = {
        {"real name", "John Doe", "Jay", false, true, {}, "John Doe", ""},
        {"alias without a handle", "John Doe", "", true, false, {}, "John Doe", ""},
        {"free alias without a handle", "John Doe", "", true, true, {}, "John Doe", ""},
        {"handle as alias", "John Doe", "Jay", true, false, {}, "Jay",
         "TAVI ALIAS: John Doe used Jay as an ALIAS"},
        {"free alias after an empty and a blank answer", "John Doe", "Jay", true, true,
         {"", " Ghost", "Zorro"}, "Zorro", "TAVI ALIAS: John Doe used Zorro as an ALIAS"},
        {"free alias of 18 at most", "John Doe", "Jay", true, true, {"ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
         "ABCDEFGHIJKLMNOPQR", "TAVI ALIAS: John Doe used ABCDEFGHIJKLMNOPQR as an ALIAS"},
        {"free alias without control bytes", "John Doe", "Jay", true, true, {"\x1b\x02", "\x02Zor\x1bro"},
         "Zorro", "TAVI ALIAS: John Doe used Zorro as an ALIAS"},
        {"name filling its whole field", brim, "Jay", false, false, {}, brim, ""},
        {"handle filling its whole field", "John Doe", brim, true, false, {}, brim,
         "TAVI ALIAS: John Doe used " + brim + " as an ALIAS"},
        {"blank name: the handle instead", "   ", "Jay", false, true, {}, "Jay", ""},
        {"name of control bytes: the handle instead", "\x01\x1b", "Jay", false, false, {}, "Jay", ""},
        {"handle as alias, no name", "", "Jay", true, false, {}, "Jay", "TAVI ALIAS: Jay used Jay as an ALIAS"},
        {"handle of control bytes is none", "John Doe", "\x01\x1b", true, true, {}, "John Doe", ""},
    };
    for (const Case& c : cases) {
        ScriptedHost host;
        std::memset(host.caller.name, 0, sizeof host.caller.name);
        std::memset(host.caller.handle, 0, sizeof host.caller.handle);
        std::memcpy(host.caller.name, c.callerName.data(), c.callerName.size());
        std::memcpy(host.caller.handle, c.handle.data(), c.handle.size());
        for (const std::string& t : c.typed) host.line(t);
        host.load({"DATA"});
        char name[kNameSize + 1] = "";
        EXPECT_TRUE(host.call([&] { chooseWriterName(c.useAlias, c.freeAlias, name, sizeof name); })) << c.label;
        EXPECT_EQ(std::string(name), c.expected) << c.label;

        std::string prompts;
        for (const std::string& t : c.typed) prompts += kAliasPrompt + t.substr(0, 18) + "\n";
        EXPECT_EQ(host.output, prompts) << c.label;
        for (const HostEvent& e : host.eventsNamed("input_line")) EXPECT_EQ(e.detail, "18 1") << c.label;
        std::vector<HostEvent> logged = host.eventsNamed("log_printf");
        if (c.logLine.empty()) {
            EXPECT_TRUE(logged.empty()) << c.label;
        } else {
            ASSERT_EQ(logged.size(), 1u) << c.label;
            EXPECT_EQ(logged[0].detail, "0 " + c.logLine) << c.label;
        }
    }
}

TEST(OneLinerEntry, NameFillingItsFieldIsStoredInThirtySixColumns) {
    ScriptedHost host;
    std::memset(host.caller.name, 'N', sizeof host.caller.name);
    std::snprintf(host.caller.handle, sizeof host.caller.handle, "%s", "Jay");
    host.line("Hello");
    host.load({"DATA"});
    EXPECT_TRUE(host.call([] { enterOneLiner(false, false, LinePreview{}); }));
    EXPECT_EQ(host.readDataFile("TAVI_1LN.1"), wallRecord(std::string(36, 'N'), "Hello"));
}

// A caller with neither a name nor a handle (blank, or control bytes only)
// is told at once that no line can be signed, before typing one, whichever
// way the line would be signed; the log says why, the wall stays as it is.
TEST(OneLinerEntry, ACallerWithoutANameIsRefusedALine) {
    struct Case {
        const char* label;
        const char* name;
        const char* handle;
        bool useAlias, freeAlias;
    } cases[] = {
        {"real name, both empty", "", "", false, false},
        {"alias, both blank", "   ", "  ", true, false},
        {"free alias, control bytes", "\x01\x02", "\x1b", true, true},
    };
    for (const Case& c : cases) {
        ScriptedHost host;
        fillWall(host, 3);
        std::vector<std::string> before = wallFiles(host, 4);
        std::snprintf(host.caller.name, sizeof host.caller.name, "%s", c.name);
        std::snprintf(host.caller.handle, sizeof host.caller.handle, "%s", c.handle);
        host.line("A line nobody could sign");
        host.load({"DATA"});
        EXPECT_TRUE(host.call([&] { enterOneLiner(c.useAlias, c.freeAlias, LinePreview{}); })) << c.label;
        EXPECT_EQ(host.output,
                  "\n\x01 The BBS gave no name for you: no one-liner.\x07 Please tell the sysop.\n")
            << c.label;
        EXPECT_TRUE(host.eventsNamed("input_line").empty()) << c.label;
        EXPECT_EQ(host.log, std::vector<std::string>{"TAVI: no line for this caller: the BBS gave neither a name "
                                                     "nor a handle to sign it with"})
            << c.label;
        EXPECT_EQ(wallFiles(host, 4), before) << c.label;
        EXPECT_FALSE(host.dataFileExists("TAVI_HST.LOG")) << c.label;
    }
}

// A caller who leaves at the alias prompt, the line typed, leaves the wall
// as it was: no line moved, none to the history, no empty line 1, nothing
// made; so do the idle and the time limit, which end the door as the host's
// hang-up does.
TEST(OneLinerEntry, HangUpAtTheAliasPromptLeavesTheWallAsItWas) {
    ScriptedHost host;
    std::snprintf(host.caller.handle, sizeof host.caller.handle, "%s", "Jay");
    fillWall(host, 15);
    const std::string log = "Earlier writer   : " + std::string(60, '.') + "\r";
    host.writeDataFile("TAVI_HST.LOG", log);
    std::vector<std::string> before = wallFiles(host, 16);
    host.line("Hello");
    host.hangUp();
    host.load({"DATA"});

    EXPECT_FALSE(host.call([] { enterOneLiner(true, true, LinePreview{}); }));
    EXPECT_TRUE(host.exited);
    EXPECT_TRUE(host.hungUp);
    EXPECT_EQ(host.eventsNamed("input_line").size(), 2u) << "the alias was asked for";
    EXPECT_EQ(wallFiles(host, 16), before);
    EXPECT_EQ(host.readDataFile("TAVI_HST.LOG"), log);
    EXPECT_FALSE(host.dataFileExists("TAVI.LCK"));
    EXPECT_FALSE(host.dataFileExists("TAVI_1LN.NEW"));
    EXPECT_TRUE(host.log.empty());
}

// The order the caller sees: the line, the alias prompt, then the line on
// the wall; while the alias is typed, another node's add finds the wall as
// it was and goes first.
TEST(OneLinerEntry, TheWallIsAsItWasWhileTheAliasIsTyped) {
    ScriptedHost host;
    std::snprintf(host.caller.handle, sizeof host.caller.handle, "%s", "Jay");
    fillWall(host, 5);
    std::vector<std::string> before = wallFiles(host, 6);
    std::vector<std::string> seen;
    host.line("Mine");
    host.whenAsked([&] {
        seen = wallFiles(host, 6);
        EXPECT_EQ(addWallLine("Other", "another node's line"), kWallAddStored);
    });
    host.line("Zorro");
    host.load({"DATA", "5"});
    EXPECT_TRUE(host.call([] { enterOneLiner(true, true, LinePreview{}); }));
    EXPECT_EQ(seen, before) << "the wall moved before the alias was in";
    std::vector<std::string> after = wallFiles(host, 6);
    EXPECT_EQ(after[0], wallRecord("Zorro", "Mine"));
    EXPECT_EQ(after[1], wallRecord("Other", "another node's line"));
    EXPECT_EQ(after[2], before[0]);
    EXPECT_EQ(after[4], before[2]);
    EXPECT_EQ(after[5], "") << "nothing past the wall";
    size_t prompt = host.output.find(kAliasPrompt);
    ASSERT_NE(prompt, std::string::npos);
    EXPECT_LT(host.output.find("Mine\n"), prompt);
    EXPECT_EQ(host.log, std::vector<std::string>{"TAVI ALIAS: John Doe used Zorro as an ALIAS"});
}
