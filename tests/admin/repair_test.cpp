// tavi-admin repair: what check reports and can be fixed without losing a
// line is fixed, under the wall lock; the rest is left as it is and
// reported; --dry-run prints the same plan and changes nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/admin/admin_process.h"
#include "tests/support/door_screen.h"
#include "tests/support/pty_screen.h"

namespace {

const char kSoundList[] =
    "  1  Anna  Hello\n"
    "  2  Bob   Hi there\n"
    "  3  Carl  Good night\n";

std::string dataFile(const DoorDirs& d, const std::string& name) { return d.data + "/" + name; }

void moveFile(const DoorDirs& d, const std::string& from, const std::string& to) {
    rename(dataFile(d, from).c_str(), dataFile(d, to).c_str());
}

mode_t modeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

struct FixCase {
    const char* what;
    std::function<void(const DoorDirs&)> damage;
    std::vector<std::string> done;  // the lines repair prints for its changes, in order
    const char* list;               // the wall afterwards
};

TEST(AdminRepair, FixesWhatCanBeFixedWithoutLosingALine) {
    const std::string note = "TAVI removal: line 1 leaves, lines up to 15 move up from 0003, history -1 to -1 "
                             "bytes, line 0000000000000000\r\n";
    const FixCase cases[] = {
        {"a name in lower case", [](const DoorDirs& d) { moveFile(d, "TAVI_1LN.2", "tavi_1ln.2"); },
         {"renamed tavi_1ln.2 to TAVI_1LN.2"}, kSoundList},
        {"the history in lower case", [](const DoorDirs& d) { moveFile(d, "TAVI_HST.LOG", "Tavi_Hst.Log"); },
         {"renamed Tavi_Hst.Log to TAVI_HST.LOG"}, kSoundList},
        {"an empty lock file in lower case", [](const DoorDirs& d) { d.writeDataFile("tavi.lck", ""); },
         {"removed tavi.lck (an empty lock file that no door opens)"}, kSoundList},
        {"an empty placeholder among the lines",
         [](const DoorDirs& d) {
             moveFile(d, "TAVI_1LN.3", "TAVI_1LN.4");
             moveFile(d, "TAVI_1LN.2", "TAVI_1LN.3");
             d.writeDataFile("TAVI_1LN.2", "");
         },
         {"removed TAVI_1LN.2 (an empty placeholder, which holds no line)", "moved TAVI_1LN.3 up to TAVI_1LN.2",
          "moved TAVI_1LN.4 up to TAVI_1LN.3"},
         kSoundList},
        {"gaps", [](const DoorDirs& d) {
             moveFile(d, "TAVI_1LN.3", "TAVI_1LN.9");
             moveFile(d, "TAVI_1LN.1", "TAVI_1LN.4");
             moveFile(d, "TAVI_1LN.2", "TAVI_1LN.7");
             moveFile(d, "TAVI_1LN.4", "TAVI_1LN.2");
         },
         {"moved TAVI_1LN.2 up to TAVI_1LN.1", "moved TAVI_1LN.7 up to TAVI_1LN.2", "moved TAVI_1LN.9 up to TAVI_1LN.3"},
         kSoundList},
        {"modes that let others in",
         [](const DoorDirs& d) {
             chmod(dataFile(d, "TAVI_1LN.1").c_str(), 0644);
             chmod(dataFile(d, "TAVI.LCK").c_str(), 0606);
             chmod(d.data.c_str(), 0777);
         },
         {"set the mode of TAVI_1LN.1 to 0660 (was 0644)", "set the mode of TAVI.LCK to 0660 (was 0606)",
          "set the mode of the data directory to 0770 (was 0777)"},
         kSoundList},
        {"a whole new line an add cut short",
         [](const DoorDirs& d) {
             for (int n = 3; n >= 1; --n) moveFile(d, "TAVI_1LN." + std::to_string(n), "TAVI_1LN." + std::to_string(n + 1));
             d.writeDataFile("TAVI_1LN.NEW", wallRecord("Dora", "the new line"));
             chmod(dataFile(d, "TAVI_1LN.NEW").c_str(), 0660);
         },
         {"put TAVI_1LN.NEW in place as TAVI_1LN.1"},
         "  1  Dora  the new line\n  2  Anna  Hello\n  3  Bob   Hi there\n  4  Carl  Good night\n"},
        {"a torn new line", [](const DoorDirs& d) { d.writeDataFile("TAVI_1LN.NEW", wallRecord("Dora", "new").substr(0, 60)); },
         {"removed TAVI_1LN.NEW (a torn new line an add cut short, which was never on the wall)"}, kSoundList},
        {"a removal cut short in the middle of its moves",
         [&](const DoorDirs& d) {
             // Line 1 was removed and line 2 moved up; line 3 has still to.
             unlink(dataFile(d, "TAVI_1LN.1").c_str());
             moveFile(d, "TAVI_1LN.2", "TAVI_1LN.1");
             d.writeDataFile("TAVI.LCK", note);
         },
         {"settled the note in TAVI.LCK (a removal)"}, "  1  Bob   Hi there\n  2  Carl  Good night\n"},
        {"the same removal's note in a lock file swapped out of TAVI.LCK's place",
         [&](const DoorDirs& d) {
             unlink(dataFile(d, "TAVI_1LN.1").c_str());
             moveFile(d, "TAVI_1LN.2", "TAVI_1LN.1");
             d.writeDataFile("TAVI_LCK.SWP", note);
             chmod(dataFile(d, "TAVI_LCK.SWP").c_str(), 0660);
         },
         {"settled the note in TAVI_LCK.SWP (a removal)"}, "  1  Bob   Hi there\n  2  Carl  Good night\n"},
        {"an empty lock file a swap left",
         [](const DoorDirs& d) {
             d.writeDataFile("TAVI_LCK.SWP", "");
             chmod(dataFile(d, "TAVI_LCK.SWP").c_str(), 0660);
         },
         {"removed TAVI_LCK.SWP (an empty lock file that a swap left)"}, kSoundList},
        {"an empty swap file in lower case", [](const DoorDirs& d) { d.writeDataFile("tavi_lck.swp", ""); },
         {"removed tavi_lck.swp (an empty lock file that no door opens)"}, kSoundList},
    };
    for (const FixCase& c : cases) {
        DoorDirs dirs;
        writeSoundWall(dirs);
        chmod(dirs.data.c_str(), 0750);
        c.damage(dirs);
        ProgramResult r = runAdmin({"--system-dir", dirs.system, dirs.data, "repair"});
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out << r.err;
        std::string expected;
        for (const std::string& line : c.done) expected += line + "\n";
        expected += std::to_string(c.done.size()) + (c.done.size() == 1 ? " change" : " changes") +
                    " made, 0 problems left\n";
        EXPECT_EQ(r.out, expected) << c.what;
        EXPECT_EQ(runAdmin({dirs.data, "list"}).out, c.list) << c.what;
        ProgramResult check = runAdmin({dirs.data, "check"});
        EXPECT_EQ(check.status, 0) << c.what << "\n" << check.out;
        for (const char* name : {"TAVI_1LN.1", "TAVI_1LN.2", "TAVI_1LN.3", "TAVI_HST.LOG", "TAVI.LCK"}) {
            EXPECT_EQ(modeOf(dataFile(dirs, name)) & 0007, 0u) << c.what << ": " << name;
        }
        EXPECT_NE(readFileBytes(dirs.system + "/TAVI.LOG").find("repaired the wall with tavi-admin"), std::string::npos)
            << c.what;
    }
}

// Every change a repair makes to the wall's lines is a rename (or a mode
// set), so each line keeps the time of its writing: a lower-case name put
// right, lines moved up over a gap, a new line put in place, a mode set.
TEST(AdminRepair, EachLineKeepsTheTimeOfItsWriting) {
    DoorDirs dirs;
    writeSoundWall(dirs);
    chmod(dirs.data.c_str(), 0750);
    // Dora's new line an add left, Anna's line under a lower-case name at
    // 3, Bob's at 5 with 4 free, Carl's at 6 in a mode others may read.
    moveFile(dirs, "TAVI_1LN.3", "TAVI_1LN.6");
    moveFile(dirs, "TAVI_1LN.2", "TAVI_1LN.5");
    moveFile(dirs, "TAVI_1LN.1", "tavi_1ln.3");
    dirs.writeDataFile("TAVI_1LN.NEW", wallRecord("Dora", "the new line"));
    chmod(dataFile(dirs, "TAVI_1LN.NEW").c_str(), 0660);
    chmod(dataFile(dirs, "TAVI_1LN.6").c_str(), 0644);
    const struct {
        const char* before;  // its name before the repair
        const char* after;   // and after
        time_t written;
    } lines[] = {
        {"TAVI_1LN.NEW", "TAVI_1LN.1", 631152000},  // 1990-01-01
        {"tavi_1ln.3", "TAVI_1LN.2", 662688000},    // 1991-01-01
        {"TAVI_1LN.5", "TAVI_1LN.3", 694224000},
        {"TAVI_1LN.6", "TAVI_1LN.4", 725846400},
    };
    for (const auto& l : lines) {
        ASSERT_TRUE(setWrittenTime(dataFile(dirs, l.before), l.written, 250000000)) << l.before;
    }
    ProgramResult r = runAdmin({"--system-dir", dirs.system, "--wall-size", "6", dirs.data, "repair"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(runAdmin({"--wall-size", "6", dirs.data, "list"}).out,
              "  1  Dora  the new line\n  2  Anna  Hello\n  3  Bob   Hi there\n  4  Carl  Good night\n")
        << r.out;
    for (const auto& l : lines) {
        struct stat st;
        ASSERT_EQ(stat(dataFile(dirs, l.after).c_str(), &st), 0) << l.after;
        EXPECT_EQ(st.st_mtim.tv_sec, l.written) << l.before << " as " << l.after;
        EXPECT_EQ(st.st_mtim.tv_nsec, 250000000) << l.before << " as " << l.after;
    }
}

struct LeftCase {
    const char* what;
    std::function<void(const DoorDirs&)> damage;
    const char* left;  // a line of the report begins with this
};

TEST(AdminRepair, WhatItCannotFixSafelyIsLeftAndReported) {
    const LeftCase cases[] = {
        {"a symbolic link",
         [](const DoorDirs& d) {
             unlink(dataFile(d, "TAVI_1LN.3").c_str());
             symlink("/etc/passwd", dataFile(d, "TAVI_1LN.3").c_str());
         },
         "left TAVI_1LN.3: is a symbolic link, not a file of its own"},
        {"a record cut short", [](const DoorDirs& d) { truncate(dataFile(d, "TAVI_1LN.2").c_str(), 98); },
         "left TAVI_1LN.2: holds 98 bytes, not a whole 102-byte record"},
        {"a hard link", [](const DoorDirs& d) { link(dataFile(d, "TAVI_1LN.2").c_str(), (d.tmp.path() + "/x").c_str()); },
         "left TAVI_1LN.2: has 2 names (hard links)"},
        {"a broken history entry",
         [](const DoorDirs& d) { writeFileBytes(dataFile(d, "TAVI_HST.LOG"), readFileBytes(dataFile(d, "TAVI_HST.LOG")) + "junk\r\n"); },
         "left TAVI_HST.LOG: entry 3 (at byte 110) is not well formed"},
        {"both cases of one name", [](const DoorDirs& d) { d.writeDataFile("tavi_1ln.2", wallRecord("Other", "copy")); },
         "left tavi_1ln.2: its name is not in upper case, so the door does not see it (copied from a FAT disk?): "
         "the door looks for TAVI_1LN.2, which exists as well"},
        {"a new line with line 1 taken", [](const DoorDirs& d) { d.writeDataFile("TAVI_1LN.NEW", wallRecord("Dora", "new")); },
         "left TAVI_1LN.NEW: a whole new line that an add cut short left (Dora: new), but line 1 is taken"},
    };
    for (const LeftCase& c : cases) {
        DoorDirs dirs;
        writeSoundWall(dirs);
        chmod(dirs.data.c_str(), 0750);
        c.damage(dirs);
        // Nothing else is wrong: the damage's own files are 0660 too.
        for (const auto& entry : snapshot(dirs.data)) {
            struct stat st;
            std::string path = dataFile(dirs, entry.first);
            if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) chmod(path.c_str(), 0660);
        }
        auto before = snapshot(dirs.data);
        ProgramResult r = runAdmin({"--system-dir", dirs.system, dirs.data, "repair"});
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.out;
        bool found = false;
        for (const std::string& line : splitLines(r.out)) found = found || line.rfind(c.left, 0) == 0;
        EXPECT_TRUE(found) << c.what << ": no line begins \"" << c.left << "\" in\n" << r.out;
        EXPECT_EQ(snapshot(dirs.data), before) << c.what;
    }
}

TEST(AdminRepair, ADryRunPrintsThePlanAndChangesNothing) {
    DoorDirs dirs;
    writeSoundWall(dirs);
    chmod(dirs.data.c_str(), 0750);
    moveFile(dirs, "TAVI_1LN.3", "tavi_1ln.5");
    moveFile(dirs, "TAVI_1LN.2", "TAVI_1LN.3");
    dirs.writeDataFile("TAVI_1LN.2", "");
    chmod(dataFile(dirs, "TAVI_1LN.1").c_str(), 0664);
    dirs.writeDataFile("TAVI.LCK", "TAVI rotation: line 15 leaves, history 110 to 190 bytes, line 0123456789abcdef\r\n");
    chmod(dataFile(dirs, "TAVI.LCK").c_str(), 0660);
    auto before = snapshot(dirs.data);
    ProgramResult plan = runAdmin({"--system-dir", dirs.system, dirs.data, "repair", "--dry-run"});
    EXPECT_EQ(plan.status, 0) << plan.out;
    EXPECT_EQ(snapshot(dirs.data), before);
    EXPECT_FALSE(fileExists(dirs.system + "/TAVI.LOG"));
    const std::vector<std::string> steps = {
        "settle the note in TAVI.LCK (a rotation)",
        "set the mode of TAVI_1LN.1 to 0660 (was 0664)",
        "rename tavi_1ln.5 to TAVI_1LN.5",
        "remove TAVI_1LN.2 (an empty placeholder, which holds no line)",
        "move TAVI_1LN.3 up to TAVI_1LN.2",
        "move TAVI_1LN.5 up to TAVI_1LN.3",
    };
    std::string expected;
    for (const std::string& step : steps) expected += "would " + step + "\n";
    EXPECT_EQ(plan.out, expected + "6 changes planned, 0 problems would be left; nothing was changed\n");

    // The repair itself makes the changes the plan named, in its order.
    ProgramResult r = runAdmin({"--system-dir", dirs.system, dirs.data, "repair"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out,
              "settled the note in TAVI.LCK (a rotation)\n"
              "set the mode of TAVI_1LN.1 to 0660 (was 0664)\n"
              "renamed tavi_1ln.5 to TAVI_1LN.5\n"
              "removed TAVI_1LN.2 (an empty placeholder, which holds no line)\n"
              "moved TAVI_1LN.3 up to TAVI_1LN.2\n"
              "moved TAVI_1LN.5 up to TAVI_1LN.3\n"
              "6 changes made, 0 problems left\n");
    EXPECT_EQ(runAdmin({dirs.data, "list"}).out, kSoundList);
}

// A dry run is the repair without its changes: where the repair refuses,
// so does its plan, in the same words and with the same status, and
// neither changes a file.
TEST(AdminRepair, ADryRunIsRefusedWhereTheRepairIs) {
    struct Case {
        const char* what;
        std::function<void(const DoorDirs&)> make;
        std::vector<std::string> options;  // before the data directory
        int status;
        const char* err;  // after "tavi-admin: repair: "
    } cases[] = {
        {"a line above the wall's size",
         [](const DoorDirs& d) { d.writeWallLine(16, "Far", "beyond"); },
         {},
         2,
         "the wall holds lines beyond its size of 15 (TAVI_1LN.16): give --wall-size as tavi is given it, or move "
         "those files out of the data directory if the wall was made smaller; nothing was changed"},
        {"a lock file that is a directory",
         [](const DoorDirs& d) {
             unlink(dataFile(d, "TAVI.LCK").c_str());
             mkdir(dataFile(d, "TAVI.LCK").c_str(), 0770);
         },
         {},
         1,
         "the wall's lock file could not be used; nothing was changed"},
        {"no system directory", [](const DoorDirs&) {}, {"none"}, 2,
         "give --system-dir DIR, the system directory tavi is given, so that the change goes into its BBS log (or "
         "--log FILE); nothing was changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DoorDirs dirs;
        writeSoundWall(dirs);
        chmod(dirs.data.c_str(), 0750);
        moveFile(dirs, "TAVI_1LN.3", "tavi_1ln.5");  // something a repair would change
        c.make(dirs);
        auto before = snapshot(dirs.data);
        std::vector<std::string> args = {"--system-dir", dirs.system, dirs.data, "repair"};
        if (!c.options.empty()) args.erase(args.begin(), args.begin() + 2);
        std::vector<std::string> dry = args;
        dry.push_back("--dry-run");
        ProgramResult plan = runAdmin(dry);
        ProgramResult r = runAdmin(args);
        EXPECT_EQ(plan.status, c.status);
        EXPECT_EQ(plan.err, std::string("tavi-admin: repair: ") + c.err + "\n");
        EXPECT_EQ(plan.out, "");
        EXPECT_EQ(r.status, plan.status);
        EXPECT_EQ(r.err, plan.err);
        EXPECT_EQ(r.out, plan.out);
        EXPECT_EQ(snapshot(dirs.data), before);
        EXPECT_EQ(readFileBytes(dirs.system + "/TAVI.LOG").find("repaired"), std::string::npos);
    }
}

// A caller of an older door who chose "Use Alias" has a place on the wall,
// an empty line 1, while typing the alias: repair, and its dry run, leave
// it, so the line lands on the wall when the alias is in, not in the
// history.
TEST(AdminRepair, LeavesThePlaceOfACallerWhoIsChoosingAName) {
    DoorDirs dirs;
    CallerChoosingAName caller;
    ASSERT_TRUE(caller.start(dirs, "A line signed later"));
    const std::string history = readFileBytes(dataFile(dirs, "TAVI_HST.LOG"));
    const std::string left = "leave TAVI_1LN.1: the place of a caller who is choosing a name; a door holds it\n";

    ProgramResult plan = runAdmin({"--system-dir", dirs.system, dirs.data, "repair", "--dry-run"});
    EXPECT_EQ(plan.status, 0) << plan.out << plan.err;
    EXPECT_EQ(plan.out, "would " + left + "0 changes planned, 0 problems would be left; nothing was changed\n");
    ProgramResult r = runAdmin({"--system-dir", dirs.system, dirs.data, "repair"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "left TAVI_1LN.1: the place of a caller who is choosing a name; a door holds it\n"
                     "0 changes made, 0 problems left\n");

    ASSERT_TRUE(caller.finish("Zorro"));
    EXPECT_EQ(readFileBytes(dataFile(dirs, "TAVI_1LN.1")), wallRecord("Zorro", "A line signed later"));
    EXPECT_EQ(readFileBytes(dataFile(dirs, "TAVI_1LN.2")), wallRecord("Anna", "Hello"));
    EXPECT_EQ(readFileBytes(dataFile(dirs, "TAVI_HST.LOG")), history) << "the line went to the history";
}

// The note of a lock file that was swapped out of TAVI.LCK's place past a
// program that reads it is carried over and settled; the file itself goes
// only once that program lets go.
TEST(AdminRepair, SettlesTheNoteOfALockFileSwappedOutPastAReader) {
    DoorDirs dirs;
    writeSoundWall(dirs);
    chmod(dirs.data.c_str(), 0750);
    // A removal cut short after line 2 moved up into line 1's place.
    unlink(dataFile(dirs, "TAVI_1LN.1").c_str());
    moveFile(dirs, "TAVI_1LN.2", "TAVI_1LN.1");
    dirs.writeDataFile("TAVI_LCK.SWP", "TAVI removal: line 1 leaves, lines up to 15 move up from 0003, history -1 to "
                                       "-1 bytes, line 0000000000000000\r\n");
    chmod(dataFile(dirs, "TAVI_LCK.SWP").c_str(), 0660);
    WallLockHolder reader(dataFile(dirs, "TAVI_LCK.SWP"), "backup", F_RDLCK);
    ASSERT_GT(reader.pid, 0);
    const std::string held = ", and process " + std::to_string(reader.pid) + " (backup) holds a read lock on it, "
                             "which no tavi program takes: ";
    const std::string staysHeld = "TAVI_LCK.SWP: an empty lock file that a swap of TAVI.LCK left" + held +
                                  "it stays until that program lets go, and while it does, a TAVI.LCK that the "
                                  "program holds too cannot be made afresh\n";

    // The reader's lock is watched: on the tool's test clock.
    auto before = snapshot(dirs.data);
    ProgramResult plan = runAdminOnTestClock({"--system-dir", dirs.system, dirs.data, "repair", "--dry-run"});
    EXPECT_EQ(plan.status, 1);
    // The plan does not know that settling the note closes the gap.
    EXPECT_EQ(plan.out, "would settle the note in TAVI_LCK.SWP (a removal)\n"
                        "would move TAVI_1LN.3 up to TAVI_1LN.2\n"
                        "would leave TAVI_LCK.SWP: the lock file a swap put out of TAVI.LCK's place holds the note of "
                        "a removal that a crash cut short" + held + "the next change of the wall (an add, a removal, "
                        "a repair) carries it over into TAVI.LCK and finishes it, but the file stays until that "
                        "program lets go\n"
                        "2 changes planned, 1 problem would be left; nothing was changed\n");
    EXPECT_EQ(snapshot(dirs.data), before);

    ProgramResult r = runAdminOnTestClock({"--system-dir", dirs.system, dirs.data, "repair"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "settled the note in TAVI_LCK.SWP (a removal)\nleft " + staysHeld + "1 change made, 1 problem left\n");
    EXPECT_EQ(runAdmin({dirs.data, "list"}).out, "  1  Bob   Hi there\n  2  Carl  Good night\n");
    EXPECT_EQ(readFileBytes(dataFile(dirs, "TAVI_LCK.SWP")), "");
    EXPECT_EQ(readFileBytes(dataFile(dirs, "TAVI.LCK")), "");

    reader.release();
    ProgramResult gone = runAdmin({"--system-dir", dirs.system, dirs.data, "repair"});
    EXPECT_EQ(gone.status, 0);
    EXPECT_EQ(gone.out, "removed TAVI_LCK.SWP (an empty lock file that a swap left)\n1 change made, 0 problems left\n");
    EXPECT_FALSE(fileExists(dataFile(dirs, "TAVI_LCK.SWP")));
    EXPECT_EQ(runAdmin({dirs.data, "check"}).status, 0);
}

// The BBS's user and group: ids that no one on the machine has.
constexpr uid_t kBoardUid = 4242;
constexpr gid_t kBoardGid = 4243;
const char kSetpriv[] = "/usr/bin/setpriv";

// Runs the real tavi as the board's user for a local caller who sees the
// menu and hangs up; returns the activity file's text meanwhile.
std::string visitAsTheBoard(const DoorDirs& dirs) {
    PtyScreen door;
    door.useProgram(kSetpriv);
    if (!door.start({"--reuid=4242", "--regid=4243", "--clear-groups", TAVI_BINARY, "--local", "--utf8", "--system-dir",
                     dirs.system, dirs.data}) ||
        !door.waitFor("View History", 5000)) {
        return "no menu: " + door.screenText();
    }
    std::string activity = readFileBytes(dirs.system + "/USERDOES.1");
    door.hangUp();
    door.waitExit(3000);
    return activity;
}

// What an older version left as root in the system directory, the BBS log
// and a node's activity file, the door run as the board's user cannot
// write: repair as root gives them back, and the door's lines and texts
// land there again.
TEST(AdminRepair, GivesTheBoardBackItsLogAndActivityFiles) {
    if (geteuid() != 0) GTEST_SKIP() << "not run as root: only root makes files for another user";
    if (access(kSetpriv, X_OK) != 0) GTEST_SKIP() << kSetpriv << " (util-linux) not found";
    if (!runnableAs(kBoardUid, kBoardGid, TAVI_BINARY)) GTEST_SKIP() << TAVI_BINARY << " cannot be run by another user (a tree closed to others)";
    DoorDirs dirs;
    writeSoundWall(dirs);
    chmod(dirs.tmp.path().c_str(), 0755);
    for (const std::string& dir : {dirs.data, dirs.system}) {
        chown(dir.c_str(), kBoardUid, kBoardGid);
        chmod(dir.c_str(), 02770);
    }
    for (const auto& entry : snapshot(dirs.data)) lchown(dataFile(dirs, entry.first).c_str(), kBoardUid, kBoardGid);
    const std::string log = dirs.system + "/TAVI.LOG";
    const std::string activity = dirs.system + "/USERDOES.1";
    writeFileBytes(log, "an older version's log\n");
    writeFileBytes(activity, "an older version's text");
    chown(log.c_str(), 0, 0);
    chown(activity.c_str(), 0, 0);
    chmod(log.c_str(), 0640);
    chmod(activity.c_str(), 0644);

    EXPECT_EQ(visitAsTheBoard(dirs), "an older version's text");
    EXPECT_EQ(readFileBytes(log), "an older version's log\n") << "the door could write the log";

    ProgramResult r = runAdmin({"--system-dir", dirs.system, dirs.data, "repair"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "gave " + log + " to 4242:4243, mode 0660 (was 0640)\n"
                     "gave " + activity + " to 4242:4243, mode 0660 (was 0644)\n"
                     "2 changes made, 0 problems left\n");
    for (const std::string& path : {log, activity}) {
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kBoardUid) << path;
        EXPECT_EQ(st.st_gid, kBoardGid) << path;
        EXPECT_EQ(st.st_mode & 07777, 0660u) << path;
    }
    EXPECT_EQ(readFileBytes(log).rfind("an older version's log\n", 0), 0u) << "the log keeps what it held";
    EXPECT_EQ(runAdmin(commandArgs(dirs, 15, {"check"})).status, 0);

    EXPECT_EQ(visitAsTheBoard(dirs), "TAVI: Writes OneLiner");
    EXPECT_NE(readFileBytes(log).find("the caller hung up"), std::string::npos) << readFileBytes(log);
}

TEST(AdminRepair, ADirectoryThatIsNoWallIsNotRepaired) {
    DoorDirs dirs;
    writeFileBytes(dirs.data + "/README.TXT", "not a wall\r\n");
    auto before = snapshot(dirs.data);
    for (const char* option : {"", "--dry-run"}) {
        std::vector<std::string> args = {"--system-dir", dirs.system, dirs.data, "repair"};
        if (option[0] != '\0') args.push_back(option);
        ProgramResult r = runAdmin(args);
        EXPECT_EQ(r.status, 1) << option;
        EXPECT_EQ(r.err, "tavi-admin: '" + dirs.data + "' is not a wall: it holds no TAVI_1LN.*, TAVI_HST.LOG or TAVI.LCK\n");
        EXPECT_EQ(snapshot(dirs.data), before) << option;
    }
}

}  // namespace
