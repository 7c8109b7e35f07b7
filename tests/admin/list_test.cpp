// tavi-admin list: the wall newest first, as stored (or expanded for the
// sysop), every stored byte escaped for the terminal or for JSON.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <sys/stat.h>

#include "tests/admin/admin_process.h"
#include "tests/support/door_screen.h"
#include "tests/support/pty_screen.h"

namespace {

TEST(AdminList, NewestFirstWithPositionNameAndText) {
    DoorDirs dirs;
    dirs.writeWallLine(1, "Anna Lee", "Hello there");
    dirs.writeWallLine(2, "Bob", "It is %TIME at %SYSTEM");
    dirs.writeWallLine(4, "Carl the Long-Named", "after a gap");
    ProgramResult r = runAdmin({dirs.data, "list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "  1  Anna Lee             Hello there\n"
              "  2  Bob                  It is %TIME at %SYSTEM\n"
              "  4  Carl the Long-Named  after a gap\n");

    ProgramResult json = runAdmin({dirs.data, "list", "--json"});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out,
              "[\n"
              "  {\"position\": 1, \"name\": \"Anna Lee\", \"text\": \"Hello there\"},\n"
              "  {\"position\": 2, \"name\": \"Bob\", \"text\": \"It is %TIME at %SYSTEM\"},\n"
              "  {\"position\": 4, \"name\": \"Carl the Long-Named\", \"text\": \"after a gap\"}\n"
              "]\n");
}

TEST(AdminList, ExpandShowsMacrosForTheSysop) {
    DoorDirs dirs;
    dirs.writeWallLine(1, "Bob", "Welcome to %SYSTEM!");
    ProgramResult r = runAdmin({dirs.data, "list", "--expand"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "  1  Bob  Welcome to BBS!\n");
    ProgramResult json = runAdmin({dirs.data, "list", "--expand", "--json"});
    EXPECT_EQ(json.out, "[\n  {\"position\": 1, \"name\": \"Bob\", \"text\": \"Welcome to BBS!\"}\n]\n");
}

TEST(AdminList, ExpandFillsTheBoardsNamesFromTaviIni) {
    const struct {
        const char* ini;
        const char* shown;  // the line as callers read it
    } cases[] = {
        {nullptr, "BBS by Sysop in , Sysop"},
        {"BBS_NAME=The Night Owl BBS\nSYSOP=Jane Sysop\nLOCATION=Springfield\n",
         "The Night Owl BBS by Jane Sysop in Springfield, Jane"},
        {"sysop=Jane Sysop\n", "BBS by Jane Sysop in , Jane"},
    };
    for (const auto& c : cases) {
        DoorDirs dirs;
        dirs.writeWallLine(1, "Bob", "%SYSTEM by %SYSOP in %SYSTEMLOCATION, %FIRSTSYSOP");
        if (c.ini != nullptr) writeFileBytes(dirs.system + "/TAVI.INI", c.ini);
        ProgramResult list = runAdmin({"--system-dir", dirs.system, dirs.data, "list", "--expand"});
        EXPECT_EQ(list.status, 0) << list.err;
        EXPECT_EQ(list.out, std::string("  1  Bob  ") + c.shown + "\n") << c.shown;
        ProgramResult text = runAdmin({"--system-dir", dirs.system, dirs.data, "export", "--format", "text", "--expand"});
        EXPECT_NE(text.out.find(std::string("Bob              : ") + c.shown + "\n"), std::string::npos)
            << c.shown << "\n" << text.out;
    }
}

// A line whose codes expand past 60 columns shows its first 60, as the wall
// shows it to a caller, in every form the tool gives it.
TEST(AdminList, ExpandShowsTheWallsSixtyColumns) {
    DoorDirs dirs;
    dirs.writeWallLine(1, "Bob", "%SYSTEM, sysop %SYSOP, %SYSTEMLOCATION");
    writeFileBytes(dirs.system + "/TAVI.INI",
                   "BBS_NAME=The Night Owl Bulletin Board System\nSYSOP=Jane Quincy Sysop\n"
                   "LOCATION=Springfield, Massachusetts\n");
    const std::string expanded = "The Night Owl Bulletin Board System, sysop Jane Quincy Sysop, Springfield";
    const std::string shown = expanded.substr(0, 60);
    const std::string cutOff = expanded.substr(0, 61);  // a column too many
    auto admin = [&](std::vector<std::string> command) {
        std::vector<std::string> args = {"--system-dir", dirs.system, dirs.data};
        args.insert(args.end(), command.begin(), command.end());
        ProgramResult r = runAdmin(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    };

    EXPECT_EQ(admin({"list", "--expand"}), "  1  Bob  " + shown + "\n");
    const std::string json = "[\n  {\"position\": 1, \"name\": \"Bob\", \"text\": \"" + shown + "\"}\n]\n";
    EXPECT_EQ(admin({"list", "--expand", "--json"}), json);
    EXPECT_EQ(admin({"export", "--format", "json", "--expand"}), json);
    std::string text = admin({"export", "--format", "text", "--expand"});
    EXPECT_NE(text.find("\nBob              : " + shown + "\n"), std::string::npos) << text;
    for (const char* format : {"ansi", "html"}) {
        std::string screen = admin({"export", "--format", format, "--expand"});
        EXPECT_NE(screen.find(shown), std::string::npos) << format << "\n" << screen;
        EXPECT_EQ(screen.find(cutOff), std::string::npos) << format << "\n" << screen;
    }
}

TEST(AdminList, StoredBytesCannotDriveTheTerminal) {
    DoorDirs dirs;
    dirs.writeWallLine(1, "Evil\x1b]0;owned\x07", "\x1b[2J\x1b[31mred\x9b" "5n \\ \xC9\xCD\xBB \x7f");
    // A file another program wrote: the text runs on past its 60 columns.
    dirs.writeDataFile("TAVI_1LN.2", std::string("Raw") + std::string(36, ' ') + "\r\x08\x0c" +
                                         std::string(70, 'x'));
    ProgramResult r = runAdmin({dirs.data, "list"});
    EXPECT_EQ(r.status, 0);
    for (unsigned char c : r.out) EXPECT_TRUE(c >= 0x20 || c == '\n') << int(c);
    EXPECT_EQ(r.out,
              "  1  Evil\\x1b]0;owned\\x07  \\x1b[2J\\x1b[31mred\u00a25n \\\\ \u2554\u2550\u2557 \\x7f\n"
              "  2  Raw                   \\x0d\\x08\\x0c" + std::string(70, 'x') + "\n");

    ProgramResult json = runAdmin({dirs.data, "list", "--json"});
    std::vector<std::string> lines = splitLines(json.out);
    ASSERT_EQ(lines.size(), 4u) << json.out;
    EXPECT_EQ(lines[1],
              "  {\"position\": 1, \"name\": \"Evil\\u001b]0;owned\\u0007\", \"text\": "
              "\"\\u001b[2J\\u001b[31mred\u00a25n \\\\ \u2554\u2550\u2557 \\u007f\"},");
    EXPECT_EQ(lines[2], "  {\"position\": 2, \"name\": \"Raw\", \"text\": \"\\u000d\\u0008\\u000c" +
                            std::string(70, 'x') + "\"}");
}

TEST(AdminList, WarnsOfFilesTheDoorDoesNotSee) {
    DoorDirs dirs;
    dirs.writeWallLine(1, "Anna", "Hello");
    dirs.writeDataFile("tavi_1ln.2", std::string(102, ' '));
    dirs.writeWallLine(20, "Zed", "far down");
    ProgramResult r = runAdmin({dirs.data, "list"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "  1  Anna  Hello\n");
    EXPECT_NE(r.err.find("note: 1 of the wall's files have names in lower case"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("note: 1 wall files lie above position 15"), std::string::npos) << r.err;

    ProgramResult sized = runAdmin({"--wall-size", "20", dirs.data, "list"});
    EXPECT_EQ(sized.out, "  1  Anna  Hello\n 20  Zed   far down\n");
    EXPECT_EQ(sized.err.find("above position"), std::string::npos) << sized.err;
}

// A time as the tool writes it for a person, in the local time the tool
// runs in (its environment names no TZ).
std::string personTime(time_t when) {
    std::string saved = getenv("TZ") != nullptr ? getenv("TZ") : "";
    bool had = getenv("TZ") != nullptr;
    unsetenv("TZ");
    tzset();
    struct tm t;
    localtime_r(&when, &t);
    if (had) setenv("TZ", saved.c_str(), 1);
    tzset();
    long offset = t.tm_gmtoff / 60;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d %c%02ld%02ld", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, offset < 0 ? '-' : '+', labs(offset) / 60, labs(offset) % 60);
    return text;
}

void setWritten(const DoorDirs& dirs, int position, time_t when) {
    ASSERT_TRUE(setWrittenTime(dirs.data + "/TAVI_1LN." + std::to_string(position), when));
}

// The real door adds a line; list --time then shows it written now and the
// lines it moved down with the times of their writing, a DOS-era copy's
// file among them.
TEST(AdminList, TimeShowsWhenEachLineWasWritten) {
    SwitchedBoard dirs("");
    dirs.writeWallLine(1, "Anna Lee", "Hello there");
    dirs.writeWallLine(2, "Bob", "from a DOS copy of the door");
    dirs.writeDataFile("TAVI_HST.LOG", "");
    const time_t anna = 1700000000;  // 2023-11-14
    const time_t dos = 762878520;    // 1994-03-05, as the DOS copy wrote its file
    setWritten(dirs, 1, anna);
    setWritten(dirs, 2, dos);

    PtyScreen door;
    ASSERT_TRUE(dirs.start(door));
    ASSERT_TRUE(waitForBar(door, 1)) << door.screenText();
    door.send("\x1b[C\r");  // Use Real Name
    ASSERT_TRUE(door.waitFor("Maximum 60 Chars")) << door.screenText();
    time_t before = time(nullptr);
    door.send("A new line\r");
    ASSERT_TRUE(door.waitExit(5000));
    time_t after = time(nullptr);

    ProgramResult r = runAdmin({dirs.data, "list", "--time"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = splitLines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    std::string written = lines[0].substr(5, 22);
    EXPECT_TRUE(written == personTime(before) || written == personTime(after)) << lines[0];
    EXPECT_EQ(lines[0].substr(27), "  Jane Doe  A new line");
    EXPECT_EQ(lines[1], "  2  " + personTime(anna) + "  Anna Lee  Hello there");
    EXPECT_EQ(lines[2], "  3  " + personTime(dos) + "  Bob       from a DOS copy of the door");

    // Without --time the list is as it ever was.
    EXPECT_EQ(runAdmin({dirs.data, "list"}).out,
              "  1  Jane Doe  A new line\n  2  Anna Lee  Hello there\n  3  Bob       from a DOS copy of the door\n");
}

TEST(AdminList, TimeInTheJsonIsIso8601) {
    DoorDirs dirs;
    dirs.writeWallLine(1, "Anna", "Hello");
    dirs.writeWallLine(3, "Bob", "after a gap");
    setWritten(dirs, 1, 1700000000);
    setWritten(dirs, 3, 762878520);
    ProgramResult r = runAdmin({dirs.data, "list", "--json", "--time"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = splitLines(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    const std::regex row(R"re(  \{"position": (\d), "name": "(\w+)", "text": "[^"]+", "time": "([^"]+)"\},?)re");
    const time_t expected[] = {1700000000, 762878520};
    for (int i = 0; i < 2; ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[1 + i], m, row)) << lines[1 + i];
        // 2023-11-14T22:13:20+00:00 or in another zone the same moment.
        std::string iso = m[3].str();
        ASSERT_EQ(iso.size(), 25u) << iso;
        EXPECT_EQ(iso.substr(0, 10) + " " + iso.substr(11, 5) + " " + iso.substr(19, 3) + iso.substr(23, 2),
                  personTime(expected[i]))
            << iso;
    }
    EXPECT_EQ(runAdmin({dirs.data, "list", "--json"}).out,
              "[\n  {\"position\": 1, \"name\": \"Anna\", \"text\": \"Hello\"},\n"
              "  {\"position\": 3, \"name\": \"Bob\", \"text\": \"after a gap\"}\n]\n");
}

TEST(AdminList, ChangesNothingAndTakesNoLock) {
    DoorDirs dirs;
    dirs.writeWallLine(1, "Anna", "Hello");
    std::string before = readFileBytes(dirs.data + "/TAVI_1LN.1");
    EXPECT_EQ(runAdmin({dirs.data, "list"}).status, 0);
    EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_1LN.1"), before);
    EXPECT_FALSE(fileExists(dirs.data + "/TAVI.LCK"));
    EXPECT_FALSE(fileExists(dirs.data + "/TAVI_HST.LOG"));
}

}  // namespace
