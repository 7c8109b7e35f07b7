// tavi-admin's command line: help and version, a one-line error and status 2
// for every argument it cannot take, and a data directory that is no wall.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/admin/admin_process.h"
#include "tests/interbbs/jam_fixture.h"
#include "tests/support/door_screen.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(AdminCommandLine, HelpAndVersion) {
    DoorDirs dirs;
    dirs.writeWallLine(1, "Anna", "Hello");
    const std::vector<std::vector<std::string>> asks = {
        {"--help"}, {"-h"}, {dirs.data, "list", "--help"}, {dirs.data, "export", "-h"}};
    for (const auto& args : asks) {
        ProgramResult r = runAdmin(args);
        EXPECT_EQ(r.status, 0) << args[0];
        EXPECT_EQ(r.out.rfind("Usage: tavi-admin [--system-dir DIR] [--log FILE] [--wall-size N] "
                              "DATADIR COMMAND [ARGS]\n", 0), 0u) << r.out;
        for (const char* command : {"list", "history", "add", "remove", "check", "repair", "export"}) {
            EXPECT_NE(r.out.find(std::string("\n  ") + command), std::string::npos) << command;
        }
        EXPECT_EQ(r.err, "");
    }
    ProgramResult v = runAdmin({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, "tavi-admin " TAVI_PACKAGE_VERSION "\n") << "the package's version, as the package names it";
    EXPECT_EQ(v.out.rfind("tavi-admin " TAVI_RELEASE "+git", 0), 0u) << v.out;
}

// The tool's options where tavi's may stand: before the data directory,
// after it, among the command's arguments; "--" keeps what follows it.
TEST(AdminCommandLine, OptionsMayStandAfterTheDataDirectory) {
    const std::vector<std::vector<std::string>> placings = {
        {"--system-dir", "S", "--wall-size", "20", "D", "add", "--name", "Sysop", "new"},
        {"D", "--system-dir", "S", "--wall-size", "20", "add", "--name", "Sysop", "new"},
        {"D", "add", "--system-dir", "S", "--name", "Sysop", "--wall-size=20", "new"},
        {"D", "add", "--name", "Sysop", "new", "--system-dir=S", "--wall-size", "20"},
        {"--wall-size", "20", "D", "add", "--name", "Sysop", "new", "--system-dir", "S"},
    };
    for (const auto& placing : placings) {
        DoorDirs dirs;
        for (int n = 1; n <= 20; ++n) dirs.writeWallLine(n, "W" + std::to_string(n), "line " + std::to_string(n));
        std::vector<std::string> args;
        std::string shown;
        for (const std::string& a : placing) {
            std::string given = a == "D" ? dirs.data : a == "S" ? dirs.system : a == "--system-dir=S" ? "--system-dir=" + dirs.system : a;
            args.push_back(given);
            shown += a + " ";
        }
        ProgramResult r = runAdmin(args);
        EXPECT_EQ(r.status, 0) << shown << "\n" << r.err;
        EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_1LN.1"), wallRecord("Sysop", "new")) << shown;
        EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_HST.LOG"), historyEntry("W20", "line 20" + std::string(53, ' ')))
            << shown << "at the wall size given";
        EXPECT_NE(readFileBytes(dirs.system + "/TAVI.LOG").find("added a line with tavi-admin"), std::string::npos)
            << shown << "into the log of the system directory given";
    }
    // After "--" an option's name is a command's argument.
    DoorDirs dirs;
    dirs.writeWallLine(1, "Anna", "Hello");
    ProgramResult r = runAdmin({dirs.data, "--system-dir", dirs.system, "add", "--name", "Sysop", "--", "--log"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_1LN.1"), wallRecord("Sysop", "--log"));
    // Help and the version, wherever they are asked for.
    EXPECT_EQ(runAdmin({dirs.data, "list", "--version"}).out, runAdmin({"--version"}).out);
    EXPECT_EQ(runAdmin({dirs.data, "--help", "list"}).out, runAdmin({"--help"}).out);
}

struct BadCase {
    std::vector<std::string> args;  // "D" stands for a wall, "F" for a plain file
    const char* message;            // what the one line of stderr holds
};

TEST(AdminCommandLine, BadArgumentsGetOneLineAndStatusTwo) {
    DoorDirs dirs;
    dirs.writeWallLine(1, "Anna", "Hello");
    const std::string file = dirs.tmp.path() + "/plain";
    writeFileBytes(file, "x");
    const BadCase cases[] = {
        {{}, "no data directory"},
        {{"D"}, "no command"},
        {{"--bogus", "D", "list"}, "unknown option '--bogus'"},
        {{"--wall-size", "4", "D", "list"}, "bad wall size '4' (5 to 999)"},
        {{"--wall-size", "1000", "D", "list"}, "bad wall size '1000'"},
        {{"--wall-size=15x", "D", "list"}, "bad wall size '15x'"},
        {{"--wall-size"}, "option '--wall-size' needs a value"},
        {{"--version=2"}, "unknown option '--version=2'"},
        {{"D", "frobnicate"}, "unknown command 'frobnicate'"},
        {{"D", "list", "--bogus"}, "list: unknown option '--bogus'"},
        {{"D", "list", "-x"}, "list: unknown option '-x'"},
        {{"D", "list", "extra"}, "list: unexpected argument 'extra'"},
        {{"D", "list", "--json=yes"}, "list: option '--json' takes no value"},
        {{"D", "history", "--last", "-1"}, "history: bad count '-1' for --last"},
        {{"D", "history", "--last", "ten"}, "history: bad count 'ten' for --last"},
        {{"D", "history", "--last"}, "history: option '--last' needs a value"},
        {{"D", "check", "now"}, "check: unexpected argument 'now'"},
        {{"D", "export"}, "export: --format is needed"},
        {{"D", "export", "--format", "pdf"}, "export: bad format 'pdf'"},
        {{"/nonexistent/wall", "list"}, "data directory '/nonexistent/wall': No such file"},
        {{"F", "list"}, "Not a directory"},
        {{"--system-dir", "/nonexistent/sys", "D", "list"}, "system directory '/nonexistent/sys' is not"},
    };
    for (const BadCase& c : cases) {
        std::vector<std::string> args;
        std::string shown;
        for (const std::string& a : c.args) {
            args.push_back(a == "D" ? dirs.data : a == "F" ? file : a);
            shown += a + " ";
        }
        ProgramResult r = runAdmin(args);
        EXPECT_EQ(r.status, 2) << shown;
        EXPECT_EQ(r.out, "") << shown;
        EXPECT_EQ(r.err.rfind("tavi-admin: ", 0), 0u) << shown << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << shown << r.err;
        EXPECT_EQ(splitLines(r.err).size(), 1u) << shown << r.err;
    }
}

TEST(AdminCommandLine, ADirectoryWithoutAWallIsReported) {
    DoorDirs dirs;  // an empty data directory
    writeFileBytes(dirs.data + "/README", "not a wall");
    mkdir((dirs.data + "/TAVI").c_str(), 0755);
    for (const char* command : {"list", "history", "check", "export"}) {
        std::vector<std::string> args = {dirs.data, command};
        if (std::string(command) == "export") args.insert(args.end(), {"--format", "text"});
        ProgramResult r = runAdmin(args);
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_EQ(r.out, "") << command;
        EXPECT_EQ(r.err, "tavi-admin: '" + dirs.data +
                             "' is not a wall: it holds no TAVI_1LN.*, TAVI_HST.LOG or TAVI.LCK\n")
            << command;
    }
}

// The shared wall's settings, for the ibol commands.
void shareTheWall(const DoorDirs& dirs) {
    mkdir((dirs.tmp.path() + "/toss").c_str(), 0770);
    writeFileBytes(dirs.system + "/TAVI.INI", "INTERBBS=Y\nIBOL_ADDRESS=21:1/100\nIBOL_SOURCE=Test Board\nIBOL_BASE=" +
                                                  dirs.tmp.path() + "/fsx_dat\nIBOL_OUTBOUND=" + dirs.tmp.path() +
                                                  "/toss\n");
    writeJamBase(dirs.tmp.path() + "/fsx_dat", buildJamBase({}));  // the echo, empty yet
}

// The commands that change the wall, with the arguments of each; a dry run
// is refused where its change is.
const std::vector<std::vector<std::string>> kChanges = {
    {"add", "--name", "Sysop", "The board moves on Sunday"},
    {"remove", "3", "--reason", "spam"},
    {"repair"},
    {"repair", "--dry-run"},
    {"ibol", "import"},
};

TEST(AdminCommandLine, AChangeOnAWallBeyondItsSizeIsRefused) {
    // The door runs a wall of 20; the tool is given no size, so takes 15.
    for (const auto& change : kChanges) {
        DoorDirs dirs;
        shareTheWall(dirs);
        for (int n = 1; n <= 20; ++n) dirs.writeWallLine(n, "W" + std::to_string(n), "line " + std::to_string(n));
        dirs.writeWallLine(2, "", "");  // a gap for repair to close
        unlink((dirs.data + "/TAVI_1LN.2").c_str());
        auto before = snapshot(dirs.data);
        std::vector<std::string> args = {"--system-dir", dirs.system, dirs.data};
        args.insert(args.end(), change.begin(), change.end());
        ProgramResult r = runAdmin(args);
        EXPECT_EQ(r.status, 2) << change[0] << "\n" << r.out;
        EXPECT_EQ(r.err, "tavi-admin: " + change[0] + ": the wall holds lines beyond its size of 15 (TAVI_1LN.16 "
                         "to TAVI_1LN.20): give --wall-size as tavi is given it, or move those files out of the "
                         "data directory if the wall was made smaller; nothing was changed\n");
        EXPECT_EQ(snapshot(dirs.data), before) << change[0];
        EXPECT_EQ(readFileBytes(dirs.system + "/TAVI.LOG"), "") << change[0];

        // Given the door's size, the change is made.
        args.insert(args.begin(), {"--wall-size", "20"});
        r = runAdmin(args);
        EXPECT_NE(r.status, 2) << change[0] << "\n" << r.err;
    }
    // An add at the door's size takes line 20 into the history.
    DoorDirs dirs;
    for (int n = 1; n <= 20; ++n) dirs.writeWallLine(n, "W" + std::to_string(n), "line " + std::to_string(n));
    ProgramResult r = runAdmin({"--system-dir", dirs.system, "--wall-size", "20", dirs.data, "add", "--name",
                                "Sysop", "new"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_HST.LOG"), historyEntry("W20", "line 20" + std::string(53, ' ')));
    EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_1LN.20"), wallRecord("W19", "line 19"));
    // What changes no line goes on, and says what it sees.
    for (std::vector<std::string> look : {std::vector<std::string>{"list"}, {"check"},
                                         {"export", "--format", "text"}, {"ibol", "export"}}) {
        shareTheWall(dirs);
        dirs.writeWallLine(21, "W21", "far");
        look.insert(look.begin(), {"--system-dir", dirs.system, dirs.data});
        ProgramResult seen = runAdmin(look);
        EXPECT_NE(seen.status, 2) << look[3] << "\n" << seen.err;
    }
}

TEST(AdminCommandLine, NoLogIsLeftWhereTheSysopStands) {
    for (const auto& change : kChanges) {
        DoorDirs dirs;
        shareTheWall(dirs);
        writeSoundWall(dirs);
        TempDir here;
        auto before = snapshot(dirs.data);
        std::vector<std::string> args = {dirs.data};
        args.insert(args.end(), change.begin(), change.end());
        ProgramSetting inHere;
        inHere.cwd = here.path();
        ProgramResult r = runAdminAs(inHere, args);
        EXPECT_EQ(r.status, 2) << change[0];
        EXPECT_EQ(r.err, "tavi-admin: " + change[0] + ": give --system-dir DIR, the system directory tavi is "
                         "given, so that the change goes into its BBS log (or --log FILE); nothing was changed\n");
        EXPECT_EQ(snapshot(dirs.data), before) << change[0];
        EXPECT_TRUE(snapshot(here.path()).empty()) << change[0];

        // --log names the log instead.
        const std::string log = dirs.tmp.path() + "/bbs.log";
        args.insert(args.begin(), {"--log", log});
        if (change[0] == "ibol") args.insert(args.begin(), {"--system-dir", dirs.system});
        r = runAdminAs(inHere, args);
        EXPECT_EQ(r.status, 0) << change[0] << "\n" << r.err;
        if (change[0] == "add" || change[0] == "remove") {
            EXPECT_NE(readFileBytes(log).find("with tavi-admin"), std::string::npos) << change[0];
        }
        EXPECT_TRUE(snapshot(here.path()).empty()) << change[0];
    }

    // What a reading command would log goes to standard error.
    DoorDirs dirs;
    writeSoundWall(dirs);
    unlink((dirs.data + "/TAVI_1LN.2").c_str());
    symlink("/etc/passwd", (dirs.data + "/TAVI_1LN.2").c_str());
    TempDir here;
    ProgramSetting inHere;
    inHere.cwd = here.path();
    ProgramResult r = runAdminAs(inHere, {dirs.data, "list"});
    EXPECT_NE(r.err.find("tavi-admin: TAVI: " + dirs.data + "/TAVI_1LN.2 is a symbolic link; the door does not use it\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(snapshot(here.path()).empty());
}

// The TAVI.INI the tool reads: a key that nothing reads, and a file there
// that cannot be read, are each one line on standard error, as the door
// logs them; the command runs as ever. A sound file adds nothing.
TEST(AdminCommandLine, WhatIsWrongWithTaviIniIsToldOnStandardError) {
    DoorDirs dirs;
    writeSoundWall(dirs);
    const std::string ini = dirs.system + "/TAVI.INI";
    const std::string list = runAdmin({dirs.data, "list"}).out;
    struct Case {
        const char* label;
        std::string told;  // "" for nothing
    } cases[] = {
        {"sound", ""},
        {"mistyped", "tavi-admin: " + ini + " sets INTERBSS, which is no setting of TAVI's; that line is ignored\n"},
        {"a directory", "tavi-admin: " + ini + " cannot be read (it is a directory): none of its settings are used\n"},
    };
    for (const Case& c : cases) {
        if (std::string(c.label) == "a directory") {
            unlink(ini.c_str());
            ASSERT_EQ(mkdir(ini.c_str(), 0755), 0);
        } else {
            writeFileBytes(ini, std::string("\xEF\xBB\xBF") + (c.told.empty() ? "INTERBBS=N\r" : "INTERBSS=Y\r") +
                                    "BBS_NAME=Owl\r");
        }
        ProgramResult r = runAdmin({"--system-dir", dirs.system, dirs.data, "list"});
        EXPECT_EQ(r.status, 0) << c.label;
        EXPECT_EQ(r.err, c.told) << c.label;
        EXPECT_EQ(r.out, list) << c.label;
    }
}

}  // namespace
