// tavi-admin check: every kind of damage a wall's files can come to is
// reported, with status 1, and nothing is changed; a sound wall is 0.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/admin/admin_process.h"
#include "tests/support/door_screen.h"

namespace {

TEST(AdminCheck, ASoundWallIsZero) {
    DoorDirs dirs;
    writeSoundWall(dirs);
    auto before = snapshot(dirs.data);
    ProgramResult r = runAdmin({dirs.data, "check"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "no problems found: 3 wall lines, 2 history entries\n");
    EXPECT_EQ(snapshot(dirs.data), before);
}

TEST(AdminCheck, TheDoorsOwnEntriesOfCp437GlyphsAreSound) {
    // A wall copied from DOS: its lines hold CP437 glyphs in the control
    // range, which the history keeps when they fall off the wall.
    DoorDirs dirs;
    writeSoundWall(dirs);
    const std::string glyphs = "\x10 play \x18 up \x7f house \x1b arrow \x0c female \x09 circle";
    for (int n = 4; n <= 15; ++n) {
        dirs.writeWallLine(n, "DOS\x01" "Caller", glyphs);
        chmod((dirs.data + "/TAVI_1LN." + std::to_string(n)).c_str(), 0660);
    }
    for (int i = 0; i < 3; ++i) {
        ProgramResult add = runAdmin(commandArgs(dirs, 15, {"add", "--name", "Sysop", "line " + std::to_string(i)}));
        ASSERT_EQ(add.status, 0) << add.err;
    }
    EXPECT_NE(readFileBytes(dirs.data + "/TAVI_HST.LOG").find(glyphs), std::string::npos);
    ProgramResult r = runAdmin(commandArgs(dirs, 15, {"check"}));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "no problems found: 15 wall lines, 5 history entries\n");
}

struct FaultCase {
    const char* what;
    std::function<void(const DoorDirs&)> damage;
    std::vector<std::string> args;  // before DATADIR
    const char* finding;            // a line of the report begins with this
};

const char kRotationNote[] = "TAVI rotation: line 3 leaves, history 110 to 190 bytes, line 0123456789abcdef\r\n";

TEST(AdminCheck, EveryFaultIsReportedAndNothingChanges) {
    auto data = [](const DoorDirs& d, const char* name) { return d.data + "/" + name; };
    const FaultCase cases[] = {
        {"short record", [&](const DoorDirs& d) { truncate(data(d, "TAVI_1LN.2").c_str(), 98); }, {},
         "TAVI_1LN.2: holds 98 bytes, not a whole 102-byte record"},
        {"long record", [&](const DoorDirs& d) { d.writeDataFile("TAVI_1LN.2", wallRecord("Bob", "x") + "tail"); }, {},
         "TAVI_1LN.2: holds 106 bytes, not a whole 102-byte record"},
        {"0-byte placeholder", [&](const DoorDirs& d) { truncate(data(d, "TAVI_1LN.1").c_str(), 0); }, {},
         "TAVI_1LN.1: is empty (0 bytes): an add that did not finish left it"},
        {"record out of layout",
         [&](const DoorDirs& d) {
             std::string r = wallRecord("Bob", "Hi");
             r[99] = 'x';
             d.writeDataFile("TAVI_1LN.2", r);
         },
         {}, "TAVI_1LN.2: is not laid out as a wall record"},
        {"symbolic link",
         [&](const DoorDirs& d) {
             unlink(data(d, "TAVI_1LN.3").c_str());
             symlink("/etc/passwd", data(d, "TAVI_1LN.3").c_str());
         },
         {}, "TAVI_1LN.3: is a symbolic link, not a file of its own"},
        {"directory", [&](const DoorDirs& d) { mkdir(data(d, "TAVI_1LN.4").c_str(), 0750); }, {},
         "TAVI_1LN.4: is a directory, not a file"},
        {"FIFO", [&](const DoorDirs& d) { mkfifo(data(d, "TAVI_1LN.4").c_str(), 0660); }, {},
         "TAVI_1LN.4: is a FIFO, not a file"},
        {"hard link", [&](const DoorDirs& d) { link(data(d, "TAVI_1LN.2").c_str(), (d.tmp.path() + "/elsewhere").c_str()); }, {},
         "TAVI_1LN.2: has 2 names (hard links)"},
        {"above the wall size", [&](const DoorDirs& d) { d.writeWallLine(16, "Far", "down"); }, {},
         "TAVI_1LN.16: lies above the wall size of 15"},
        {"above a given wall size", [&](const DoorDirs& d) { d.writeWallLine(6, "Far", "down"); }, {"--wall-size", "5"},
         "TAVI_1LN.6: lies above the wall size of 5"},
        {"no position", [&](const DoorDirs& d) { d.writeDataFile("TAVI_1LN.01", wallRecord("Z", "z")); }, {},
         "TAVI_1LN.01: names no position the door reads"},
        {"a name with an escape sequence", [&](const DoorDirs& d) { d.writeDataFile("TAVI_1LN.\x1b[2J", ""); }, {},
         "TAVI_1LN.\\x1b[2J: names no position the door reads"},
        {"lower-case name", [&](const DoorDirs& d) { rename(data(d, "TAVI_1LN.3").c_str(), data(d, "tavi_1ln.3").c_str()); }, {},
         "tavi_1ln.3: its name is not in upper case, so the door does not see it"},
        {"both cases", [&](const DoorDirs& d) { d.writeDataFile("tavi_hst.log", ""); }, {},
         "tavi_hst.log: its name is not in upper case, so the door does not see it (copied from a "
         "FAT disk?): the door looks for TAVI_HST.LOG, which exists as well"},
        {"gap", [&](const DoorDirs& d) { unlink(data(d, "TAVI_1LN.2").c_str()); }, {},
         "the wall: position 2 is empty while lines below exist (gaps)"},
        {"history entry without separator",
         [&](const DoorDirs& d) {
             writeFileBytes(data(d, "TAVI_HST.LOG"), readFileBytes(data(d, "TAVI_HST.LOG")) + "junk\r\n");
         },
         {}, "TAVI_HST.LOG: entry 3 (at byte 110) is not well formed: no \": \" after the 17 columns"},
        {"history cut short",
         [&](const DoorDirs& d) {
             writeFileBytes(data(d, "TAVI_HST.LOG"),
                            readFileBytes(data(d, "TAVI_HST.LOG")) + historyEntry("Fay", "half").substr(0, 22));
         },
         {}, "TAVI_HST.LOG: entry 3 (at byte 110) is not well formed: no CR LF at its end"},
        {"history with a NUL",
         [&](const DoorDirs& d) {
             writeFileBytes(data(d, "TAVI_HST.LOG"),
                            std::string("Fay              : a\0b\r\n", 24) + readFileBytes(data(d, "TAVI_HST.LOG")));
         },
         {}, "TAVI_HST.LOG: entry 1 (at byte 0) is not well formed: a NUL or a CR inside it"},
        {"readable by others", [&](const DoorDirs& d) { chmod(data(d, "TAVI_1LN.1").c_str(), 0644); }, {},
         "TAVI_1LN.1: mode 0644 lets users outside the file's group read it"},
        {"writable by others", [&](const DoorDirs& d) { chmod(data(d, "TAVI_HST.LOG").c_str(), 0662); }, {},
         "TAVI_HST.LOG: mode 0662 lets users outside the file's group change it"},
        {"lockable by others", [&](const DoorDirs& d) { chmod(data(d, "TAVI.LCK").c_str(), 0664); }, {},
         "TAVI.LCK: mode 0664 lets users outside the file's group lock the wall"},
        {"a whole new line an add cut short",
         [&](const DoorDirs& d) { d.writeDataFile("TAVI_1LN.NEW", wallRecord("Dora", "new \x1b[2J")); }, {},
         "TAVI_1LN.NEW: a whole new line that an add cut short left (Dora: new \\x1b[2J), but line 1 is taken"},
        {"a torn new line", [&](const DoorDirs& d) { d.writeDataFile("TAVI_1LN.NEW", wallRecord("Dora", "new").substr(0, 50)); }, {},
         "TAVI_1LN.NEW: a torn new line that an add cut short left; it was never on the wall"},
        {"the note of a rotation cut short",
         [&](const DoorDirs& d) {
             d.writeDataFile("TAVI.LCK", "TAVI rotation: line 3 leaves, history 110 to 190 bytes, line 0123456789abcdef\r\n");
         },
         {}, "TAVI.LCK: holds the note of a rotation that a crash cut short: the next change of the wall"},
        {"the note of a removal cut short",
         [&](const DoorDirs& d) {
             d.writeDataFile("TAVI.LCK", "TAVI removal: line 1 leaves, lines up to 15 move up from 0003, history -1 to -1 "
                                         "bytes, line 0123456789abcdef\r\n");
         },
         {}, "TAVI.LCK: holds the note of a removal that a crash cut short"},
        {"bytes in the lock file", [&](const DoorDirs& d) { d.writeDataFile("TAVI.LCK", "junk\r\n"); }, {},
         "TAVI.LCK: holds 6 bytes that are no note of tavi's: the next change of the wall empties it"},
        // A lock file swapped out past a reader, or a swap cut short.
        {"a note in the swapped-out lock file",
         [&](const DoorDirs& d) { d.writeDataFile("TAVI_LCK.SWP", kRotationNote); }, {},
         "TAVI_LCK.SWP: the lock file a swap put out of TAVI.LCK's place holds the note of a rotation that a crash "
         "cut short: the next change of the wall (an add, a removal, a repair) carries it over into TAVI.LCK, "
         "finishes it and removes the file"},
        {"bytes in the swapped-out lock file", [&](const DoorDirs& d) { d.writeDataFile("TAVI_LCK.SWP", "junk\r\n"); }, {},
         "TAVI_LCK.SWP: the lock file a swap put out of TAVI.LCK's place holds 6 bytes that are no note of tavi's: "
         "the next change of the wall (an add, a removal, a repair) removes the file"},
        {"an empty swap file", [&](const DoorDirs& d) { d.writeDataFile("TAVI_LCK.SWP", ""); }, {},
         "TAVI_LCK.SWP: an empty lock file that a swap of TAVI.LCK left (cut short, or past a program that held it): "
         "the next change of the wall (an add, a removal, a repair) removes it"},
        {"a swap file readable by others",
         [&](const DoorDirs& d) {
             d.writeDataFile("TAVI_LCK.SWP", "");
             chmod(data(d, "TAVI_LCK.SWP").c_str(), 0644);
         },
         {}, "TAVI_LCK.SWP: mode 0644 lets users outside the file's group lock the wall"},
        {"a swap file in lower case", [&](const DoorDirs& d) { d.writeDataFile("tavi_lck.swp", ""); }, {},
         "tavi_lck.swp: its name is not in upper case, so the door does not see it"},
        {"open data directory", [&](const DoorDirs& d) { chmod(d.data.c_str(), 01777); }, {},
         "the data directory: mode 1777 lets every user create and rename files in it"},
    };
    for (const FaultCase& c : cases) {
        DoorDirs dirs;
        writeSoundWall(dirs);
        chmod(dirs.data.c_str(), 0750);
        c.damage(dirs);
        auto before = snapshot(dirs.data);
        std::vector<std::string> args = c.args;
        args.push_back(dirs.data);
        args.push_back("check");
        ProgramResult r = runAdmin(args);
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.out;
        bool found = false;
        for (const std::string& line : splitLines(r.out)) {
            found = found || line.rfind(c.finding, 0) == 0;
        }
        EXPECT_TRUE(found) << c.what << ": no line begins \"" << c.finding << "\" in\n" << r.out;
        for (unsigned char b : r.out) EXPECT_TRUE(b >= 0x20 || b == '\n') << c.what << ": byte " << int(b);
        EXPECT_NE(r.out.find(" found\n"), std::string::npos) << c.what;
        EXPECT_EQ(snapshot(dirs.data), before) << c.what;
    }
}

TEST(AdminCheck, ManyBrokenHistoryEntriesAreCounted) {
    DoorDirs dirs;
    writeSoundWall(dirs);
    dirs.writeDataFile("TAVI_HST.LOG", std::string(10, 'x') + "\r\n" + std::string(10, 'y') + "\r\n" +
                                           "z\r\n" + "w\r\n" + "v\r\n");
    chmod((dirs.data + "/TAVI_HST.LOG").c_str(), 0660);
    ProgramResult r = runAdmin({dirs.data, "check"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("TAVI_HST.LOG: entry 3 (at byte 24)"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("entry 4"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("TAVI_HST.LOG: 2 more entries are not well formed\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n4 problems found\n"), std::string::npos) << r.out;
}

TEST(AdminCheck, LockHolders) {
    DoorDirs dirs;
    writeSoundWall(dirs);
    const std::string lock = dirs.data + "/TAVI.LCK";
    {
        // Its command name is its own to choose, escape sequences and all.
        WallLockHolder foreign(lock, "hog\x1b[2J");
        ASSERT_GT(foreign.pid, 0);
        ProgramResult r = runAdmin({dirs.data, "check"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("TAVI.LCK: the wall lock is held by process " + std::to_string(foreign.pid) +
                             " (hog\\x1b[2J), which is not a tavi program\n"),
                  std::string::npos)
            << r.out;
    }
    {
        // A node stopped in the middle of a change keeps the lock: watched
        // for the 2 seconds on the tool's test clock.
        WallLockHolder stuck(lock, "tavi");
        ASSERT_GT(stuck.pid, 0);
        long watchedMs = 0;
        ProgramResult r = runAdminOnTestClock({dirs.data, "check"}, &watchedMs);
        EXPECT_EQ(watchedMs, 2000);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("TAVI.LCK: the wall lock has been held for over 2 seconds by process " +
                             std::to_string(stuck.pid) + " (tavi)"),
                  std::string::npos)
            << r.out;
    }
    ProgramResult free = runAdmin({dirs.data, "check"});
    EXPECT_EQ(free.status, 0) << free.out;
}

struct HolderCase {
    const char* file;     // the lock file held
    const char* note;     // what it holds
    short type;           // the lock the holder takes on its first byte
    const char* program;  // the holder's command name
    const char* finding;  // the line of the report, after "process <pid> (program)"
    std::string before;   // the line's start before that
};

// A lock file under the swap name that a program holds keeps every change
// of the wall waiting, or stays; a reader of TAVI.LCK is no stuck lock.
TEST(AdminCheck, HoldersOfTheLockFilesAreNamed) {
    const std::string swapped = "TAVI_LCK.SWP: the lock file a swap put out of TAVI.LCK's place ";
    const HolderCase cases[] = {
        {"TAVI.LCK", "", F_RDLCK, "backup", " holds a read lock on it, which no tavi program takes: the next change of "
         "the wall puts a new lock file in its place, and a note in it is carried over", "TAVI.LCK: "},
        {"TAVI_LCK.SWP", "", F_WRLCK, "hog", ", which is not a tavi program: every change of the wall waits for it "
         "and is refused", swapped + "is locked by "},
        {"TAVI_LCK.SWP", kRotationNote, F_WRLCK, "tavi", ": a change of the wall takes milliseconds, so it is stuck, "
         "and every change of the wall waits for it and is refused", swapped + "has been locked for over 2 seconds by "},
        {"TAVI_LCK.SWP", "", F_RDLCK, "backup", " holds a read lock on it, which no tavi program takes: it stays until "
         "that program lets go, and while it does, a TAVI.LCK that the program holds too cannot be made afresh",
         "TAVI_LCK.SWP: an empty lock file that a swap of TAVI.LCK left, and "},
        {"TAVI_LCK.SWP", kRotationNote, F_RDLCK, "backup", " holds a read lock on it, which no tavi program takes: the "
         "next change of the wall (an add, a removal, a repair) carries it over into TAVI.LCK and finishes it, but "
         "the file stays until that program lets go",
         swapped + "holds the note of a rotation that a crash cut short, and "},
    };
    for (const HolderCase& c : cases) {
        DoorDirs dirs;
        writeSoundWall(dirs);
        chmod(dirs.data.c_str(), 0750);
        dirs.writeDataFile(c.file, c.note);
        chmod((dirs.data + "/" + c.file).c_str(), 0660);
        WallLockHolder holder(dirs.data + "/" + c.file, c.program, c.type);
        ASSERT_GT(holder.pid, 0) << c.file << " " << c.program;
        auto before = snapshot(dirs.data);
        // A held lock of a tavi program's, or a reader's, is watched for the
        // 2 seconds, on the tool's test clock; another program's is not.
        long watchedMs = 0;
        ProgramResult r = runAdminOnTestClock({dirs.data, "check"}, &watchedMs);
        EXPECT_EQ(watchedMs, c.type == F_RDLCK || std::string(c.program) == "tavi" ? 2000 : 0) << c.file << " " << c.program;
        EXPECT_EQ(r.status, 1) << c.file << " " << c.program;
        std::string line = c.before + "process " + std::to_string(holder.pid) + " (" + c.program + ")" +
                           c.finding + "\n";
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "in\n" << r.out;
        EXPECT_EQ(snapshot(dirs.data), before) << c.file << " " << c.program;
    }
}

// An add past a program that reads TAVI.LCK swaps a new lock file in and
// leaves the old one under the swap name while the program holds it: check
// tells it, then what the next change of the wall does, which removes it.
TEST(AdminCheck, ALockFileSwappedOutPastAReaderIsToldUntilTheNextChangeRemovesIt) {
    DoorDirs dirs;
    writeSoundWall(dirs);
    chmod(dirs.data.c_str(), 0750);
    WallLockHolder reader(dirs.data + "/TAVI.LCK", "backup", F_RDLCK);
    ASSERT_GT(reader.pid, 0);
    ProgramResult add = runAdmin(commandArgs(dirs, 15, {"add", "--name", "Sysop", "Past the reader"}));
    ASSERT_EQ(add.status, 0) << add.err;
    ASSERT_EQ(readFileBytes(dirs.data + "/TAVI_LCK.SWP"), "") << "no lock file was swapped out";

    ProgramResult held = runAdminOnTestClock({dirs.data, "check"});  // the reader's lock is watched
    EXPECT_EQ(held.status, 1);
    EXPECT_EQ(held.out, "TAVI_LCK.SWP: an empty lock file that a swap of TAVI.LCK left, and process " +
                            std::to_string(reader.pid) + " (backup) holds a read lock on it, which no tavi program "
                            "takes: it stays until that program lets go, and while it does, a TAVI.LCK that the "
                            "program holds too cannot be made afresh\n1 problem found\n");
    reader.release();
    ProgramResult left = runAdmin({dirs.data, "check"});
    EXPECT_EQ(left.out, "TAVI_LCK.SWP: an empty lock file that a swap of TAVI.LCK left (cut short, or past a program "
                        "that held it): the next change of the wall (an add, a removal, a repair) removes it\n"
                        "1 problem found\n");
    ASSERT_EQ(runAdmin(commandArgs(dirs, 15, {"add", "--name", "Sysop", "The next change"})).status, 0);
    EXPECT_FALSE(fileExists(dirs.data + "/TAVI_LCK.SWP"));
    ProgramResult sound = runAdmin({dirs.data, "check"});
    EXPECT_EQ(sound.out, "no problems found: 5 wall lines, 2 history entries\n");
}

// Where the file system cannot swap names, a lock file is replaced by a
// link and a rename; one cut short between them leaves the old file under
// the swap name as a second name of TAVI.LCK, and an empty new file. check
// tells both (and no hard link beyond that); the next change of the wall
// removes the second name, and the next replacement or a repair the new
// file, as the plan of a repair says.
TEST(AdminCheck, WhatAReplacementByALinkCutShortLeavesIsToldUntilItIsRemoved) {
    const std::string newFile = "TAVI_LCK.NEW: a new lock file that a replacement of TAVI.LCK by a rename makes, left "
                                "empty by one cut short: the next replacement removes it, and so does repair\n";
    DoorDirs dirs;
    writeSoundWall(dirs);
    chmod(dirs.data.c_str(), 0750);
    ASSERT_EQ(link((dirs.data + "/TAVI.LCK").c_str(), (dirs.data + "/TAVI_LCK.SWP").c_str()), 0);
    dirs.writeDataFile("TAVI_LCK.NEW", "");
    chmod((dirs.data + "/TAVI_LCK.NEW").c_str(), 0660);
    ProgramResult r = runAdmin({dirs.data, "check"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, newFile +
                         "TAVI_LCK.SWP: a second name of TAVI.LCK that a replacement of the lock file by a link (where "
                         "the file system cannot swap names) left when it was cut short: the next change of the wall "
                         "(an add, a removal, a repair) removes it\n"
                         "2 problems found\n");
    ProgramResult plan = runAdmin(commandArgs(dirs, 15, {"repair", "--dry-run"}));
    EXPECT_EQ(plan.out, "would remove TAVI_LCK.SWP (a second name of TAVI.LCK)\n"
                        "would remove TAVI_LCK.NEW (an empty new lock file that a replacement of TAVI.LCK cut short "
                        "left)\n"
                        "2 changes planned, 0 problems would be left; nothing was changed\n");
    ProgramResult added = runAdmin(commandArgs(dirs, 15, {"add", "--name", "Sysop", "The next change"}));
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_FALSE(fileExists(dirs.data + "/TAVI_LCK.SWP"));
    struct stat st;
    ASSERT_EQ(stat((dirs.data + "/TAVI.LCK").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(runAdmin({dirs.data, "check"}).out, newFile + "1 problem found\n");
    ProgramResult repaired = runAdmin(commandArgs(dirs, 15, {"repair"}));
    EXPECT_EQ(repaired.out, "removed TAVI_LCK.NEW (an empty new lock file that a replacement of TAVI.LCK cut short "
                            "left)\n1 change made, 0 problems left\n");
    EXPECT_EQ(runAdmin({dirs.data, "check"}).status, 0);
}

// A caller of an older door who chose "Use Alias" holds an empty line 1
// while typing the alias: that is no problem, and counts as no line yet.
TEST(AdminCheck, ThePlaceOfACallerWhoIsChoosingANameIsNoProblem) {
    DoorDirs dirs;
    CallerChoosingAName caller;
    ASSERT_TRUE(caller.start(dirs, "Signed in a moment"));
    ProgramResult r = runAdmin({dirs.data, "check"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "TAVI_1LN.1: the place of a caller who is choosing a name; a door holds it\n"
                     "no problems found: 3 wall lines, 2 history entries\n");
    ASSERT_TRUE(caller.finish("Zorro"));
    ProgramResult after = runAdmin({dirs.data, "check"});
    EXPECT_EQ(after.out, "no problems found: 4 wall lines, 2 history entries\n");
}

// An owner and a group that no one on the machine has: the BBS's user.
constexpr uid_t kBoardUid = 4242;
constexpr gid_t kBoardGid = 4243;

// A sound wall whose directories and files are the board's: as root, of an
// owner no one has; otherwise of the user running the tests.
void writeBoardsWall(const DoorDirs& dirs) {
    writeSoundWall(dirs);
    chmod(dirs.data.c_str(), 02770);
    chmod(dirs.system.c_str(), 02770);
    if (geteuid() != 0) return;
    chown(dirs.data.c_str(), kBoardUid, kBoardGid);
    chown(dirs.system.c_str(), kBoardUid, kBoardGid);
    for (const auto& entry : snapshot(dirs.data)) {
        lchown((dirs.data + "/" + entry.first).c_str(), kBoardUid, kBoardGid);
    }
}

struct AccessCase {
    const char* file;
    uid_t uid;    // as root: the owner and group the file is given
    gid_t gid;
    mode_t mode;
    const char* finding;  // a line of the report holds this
};

TEST(AdminCheck, FilesTheBoardsUserCannotUseAreReported) {
    bool root = geteuid() == 0;
    std::string user = root ? "4242" : userName();
    // Files the README's sysop left by running tavi and tavi-admin as root
    // in a board made for the BBS's user, and modes that shut the door out.
    const AccessCase asRoot[] = {
        {"TAVI_1LN.2", 0, 0, 0640, "TAVI_1LN.2: the board's user 4242 (the data directory's owner) cannot read it "
                                   "(root:root, mode 0640): the door shows the line blank"},
        {"TAVI_HST.LOG", 0, 0, 0640, "TAVI_HST.LOG: the board's user 4242 (the data directory's owner) cannot read "
                                     "or write it (root:root, mode 0640): the door stores no line"},
        {"TAVI.LCK", 0, kBoardGid, 0640, "TAVI.LCK: the board's user 4242 (the data directory's owner) cannot "
                                         "write it (root:4243, mode 0640): the door stores no line"},
        {"TAVI_1LN.1", kBoardUid, kBoardGid, 0260, "TAVI_1LN.1: the board's user 4242 (the data directory's owner) "
                                                   "cannot read it (4242:4243, mode 0260)"},
    };
    const AccessCase asUser[] = {
        {"TAVI_1LN.2", 0, 0, 0260, "TAVI_1LN.2: the board's user"},
        {"TAVI_HST.LOG", 0, 0, 0460, "TAVI_HST.LOG: the board's user"},
        {"TAVI.LCK", 0, 0, 0400, "TAVI.LCK: the board's user"},
    };
    std::vector<AccessCase> cases(root ? std::begin(asRoot) : std::begin(asUser), root ? std::end(asRoot) : std::end(asUser));
    for (const AccessCase& c : cases) {
        DoorDirs dirs;
        writeBoardsWall(dirs);
        ProgramResult sound = runAdmin(commandArgs(dirs, 15, {"check"}));
        ASSERT_EQ(sound.status, 0) << sound.out;
        const std::string path = dirs.data + "/" + c.file;
        if (root) chown(path.c_str(), c.uid, c.gid);
        chmod(path.c_str(), c.mode);
        auto before = snapshot(dirs.data);
        ProgramResult r = runAdmin(commandArgs(dirs, 15, {"check"}));
        EXPECT_EQ(r.status, 1) << c.file << "\n" << r.out;
        EXPECT_NE(r.out.find(c.finding), std::string::npos) << c.file << "\n" << r.out;
        EXPECT_NE(r.out.find(" cannot "), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("cannot be read"), std::string::npos) << "said once\n" << r.out;
        EXPECT_EQ(snapshot(dirs.data), before) << c.file;
        if (!root) {
            EXPECT_NE(r.out.find("user " + user + " (the data directory's owner)"), std::string::npos) << r.out;
            chmod(path.c_str(), 0660);
            continue;
        }
        // Root gives the file back to the board.
        ProgramResult fixed = runAdmin(commandArgs(dirs, 15, {"repair"}));
        EXPECT_EQ(fixed.status, 0) << c.file << "\n" << fixed.out;
        EXPECT_NE(fixed.out.find(std::string("gave ") + c.file + " to 4242:4243, mode 0660"), std::string::npos)
            << fixed.out;
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kBoardUid) << c.file;
        EXPECT_EQ(st.st_gid, kBoardGid) << c.file;
        EXPECT_EQ(st.st_mode & 07777, 0660u) << c.file;
    }
}

// The BBS log and the nodes' activity files that an older version left in
// the system directory, root's or closed to the board: the door's lines and
// texts are lost there. Looked at only in the system directory named.
TEST(AdminCheck, TheDoorsFilesInTheSystemDirectoryAreJudgedForTheBoard) {
    bool root = geteuid() == 0;
    DoorDirs dirs;
    writeBoardsWall(dirs);
    const std::string log = dirs.system + "/TAVI.LOG";
    const std::string activity = dirs.system + "/USERDOES.1";
    writeFileBytes(log, "an older version's log\n");
    writeFileBytes(activity, "an older version's text");
    writeFileBytes(dirs.system + "/USERDOES.2", "");  // the board's own
    writeFileBytes(dirs.system + "/USERDOES.TXT", "");  // no node's
    chmod(log.c_str(), root ? 0640 : 0440);
    chmod(activity.c_str(), root ? 0644 : 0444);
    chmod((dirs.system + "/USERDOES.2").c_str(), 0660);
    chmod((dirs.system + "/USERDOES.TXT").c_str(), 0400);
    if (root) {
        chown(log.c_str(), 0, 0);
        chown(activity.c_str(), 0, 0);
        chown((dirs.system + "/USERDOES.2").c_str(), kBoardUid, kBoardGid);
    }
    const std::string board = root ? "4242 (the data directory's owner)" : userName() + " (the data directory's owner)";
    const std::string owner = root ? "root:root" : userName() + ":" + groupName();
    const std::string hint = root ? "" : " (as root, chown " + userName() + ":" + groupName() + " it and chmod 0660 "
                                         "it, or run repair)";
    const std::string logLine = log + ": the board's user " + board + " cannot write it (" + owner + ", mode " +
                                (root ? "0640" : "0440") + "): the door's lines in the BBS log are lost" + hint + "\n";
    const std::string activityLine = activity + ": the board's user " + board + " cannot write it (" + owner +
                                     ", mode " + (root ? "0644" : "0444") + "): the door's activity texts for node 1 "
                                     "are lost" + hint + "\n";
    auto before = snapshot(dirs.system);

    ProgramResult unnamed = runAdmin({dirs.data, "check"});
    EXPECT_EQ(unnamed.status, 0) << "the system directory is not named\n" << unnamed.out;
    ProgramResult r = runAdmin(commandArgs(dirs, 15, {"check"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, logLine + activityLine + "2 problems found\n");
    ProgramResult otherLog = runAdmin({"--system-dir", dirs.system, "--log", dirs.tmp.path() + "/bbs.log", dirs.data, "check"});
    EXPECT_EQ(otherLog.out, activityLine + "1 problem found\n") << "the log is elsewhere";
    EXPECT_EQ(snapshot(dirs.system), before);
}

TEST(AdminCheck, ARootDirectoryOfTheBoardsGroupIsJudgedForTheGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "not run as root: a directory of root's group-shared needs root";
    DoorDirs dirs;
    writeSoundWall(dirs);
    chown(dirs.data.c_str(), 0, kBoardGid);
    chmod(dirs.data.c_str(), 02770);
    for (const auto& entry : snapshot(dirs.data)) lchown((dirs.data + "/" + entry.first).c_str(), 0, kBoardGid);
    ProgramResult sound = runAdmin(commandArgs(dirs, 15, {"check"}));
    ASSERT_EQ(sound.status, 0) << sound.out;
    chmod((dirs.data + "/TAVI_HST.LOG").c_str(), 0640);
    ProgramResult r = runAdmin(commandArgs(dirs, 15, {"check"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("TAVI_HST.LOG: the board's group 4243 (the data directory's group) cannot write it "
                         "(root:4243, mode 0640): the door stores no line"),
              std::string::npos)
        << r.out;
}

}  // namespace
