// tavi-admin add: a line posted as a caller's line is, through the same add:
// the oldest line to the history, the others down by one, the same limits
// and byte rules, and a one-line error with status 2 for what the door
// would refuse.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/admin/admin_process.h"
#include "tests/support/door_screen.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kWall = 5;

// A full wall of five lines and a history of one entry.
void writeFullWall(const DoorDirs& dirs) {
    for (int n = 1; n <= kWall; ++n) dirs.writeWallLine(n, "W" + std::to_string(n), "line " + std::to_string(n));
    dirs.writeDataFile("TAVI_HST.LOG", historyEntry("Earlier", "an older line"));
}

std::vector<std::string> adminArgs(const DoorDirs& dirs, const std::vector<std::string>& command) {
    return commandArgs(dirs, kWall, command);
}

TEST(AdminAdd, PostsALineAsACallersLineIsPosted) {
    DoorDirs dirs;
    writeFullWall(dirs);
    // Typed in UTF-8, stored in CP437, as the door stores a caller's typing;
    // control characters are dropped, as at the door's prompt.
    ProgramResult r = runAdmin(adminArgs(dirs, {"add", "--name", "Sysop \u00c7a", "Caf\u00e9 \u2591\x1b[2J!"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "stored as line 1: Sysop \u00c7a: Caf\u00e9 \u2591[2J!\n");
    EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_1LN.1"), wallRecord("Sysop \x80" "a", "Caf\x82 \xb0[2J!"));
    for (int n = 2; n <= kWall; ++n) {
        EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_1LN." + std::to_string(n)),
                  wallRecord("W" + std::to_string(n - 1), "line " + std::to_string(n - 1)))
            << n;
    }
    EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_HST.LOG"),
              historyEntry("Earlier", "an older line") + historyEntry("W5", "line 5" + std::string(54, ' ')));
    EXPECT_FALSE(fileExists(dirs.data + "/TAVI_1LN.NEW"));
    EXPECT_EQ(readFileBytes(dirs.data + "/TAVI.LCK"), "");
    std::string log = readFileBytes(dirs.system + "/TAVI.LOG");
    EXPECT_NE(log.find("TAVI: " + loginName() + " added a line with tavi-admin, signed Sysop \x80" "a: Caf\x82 \xb0[2J!\n"),
              std::string::npos)
        << log;
}

// An empty data directory is a new board, for the tool as for the door: an
// add starts its wall, which the door then shows. A directory that holds
// other files is still no wall.
TEST(AdminAdd, StartsTheWallOfANewBoard) {
    DoorDirs dirs;  // an empty data directory
    ProgramResult r = runAdmin(adminArgs(dirs, {"add", "--name", "Sysop", "Welcome to the new board"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "stored as line 1: Sysop: Welcome to the new board\n");
    EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_1LN.1"), wallRecord("Sysop", "Welcome to the new board"));
    EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_HST.LOG"), "") << "nothing fell off";
    EXPECT_EQ(runAdmin({dirs.data, "list"}).out, "  1  Sysop  Welcome to the new board\n");
    EXPECT_EQ(runAdmin({dirs.data, "check"}).status, 0);

    PtyScreen door;
    ASSERT_TRUE(door.start(dirs.localArgs()));
    ASSERT_TRUE(waitForBar(door, 1)) << door.screenText();
    EXPECT_NE(door.screenText().find("Sysop            : Welcome to the new board"), std::string::npos)
        << door.screenText();
    door.send("\r");
    EXPECT_TRUE(door.waitExit(2000));

    DoorDirs other;
    writeFileBytes(other.data + "/README", "not a wall");
    auto before = snapshot(other.data);
    r = runAdmin(adminArgs(other, {"add", "--name", "Sysop", "Welcome"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tavi-admin: '" + other.data + "' is not a wall: it holds no TAVI_1LN.*, TAVI_HST.LOG or TAVI.LCK\n");
    EXPECT_EQ(snapshot(other.data), before);
}

// The sysop's switches for callers do not hold the sysop's own line: a name
// past MAX_OWN_LINES, a word of TAVI_BAD.TXT.
TEST(AdminAdd, TheCallersFloodLimitAndFilterDoNotHoldTheSysop) {
    DoorDirs dirs;
    writeFullWall(dirs);
    dirs.writeWallLine(1, "Sysop", "one");
    dirs.writeWallLine(2, "Sysop", "two");
    writeFileBytes(dirs.system + "/TAVI.INI", "MAX_OWN_LINES=1\n");
    writeFileBytes(dirs.system + "/TAVI_BAD.TXT", "darn\n");
    ProgramResult r = runAdmin(adminArgs(dirs, {"add", "--name", "Sysop", "darn this, a third"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_1LN.1"), wallRecord("Sysop", "darn this, a third"));
}

// A user that /etc/passwd does not list (a container's arbitrary uid) is
// named in the BBS log by number; the line is stored all the same.
TEST(AdminAdd, AUserWithoutANameIsLoggedByNumber) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can run the tool as a user without a name";
    const uid_t nameless = 54321;
    DoorDirs dirs;
    writeFullWall(dirs);
    for (const std::string& dir : {dirs.data, dirs.system}) ASSERT_EQ(chown(dir.c_str(), nameless, nameless), 0);
    for (const auto& entry : snapshot(dirs.data)) lchown((dirs.data + "/" + entry.first).c_str(), nameless, nameless);
    chmod(dirs.tmp.path().c_str(), 0711);
    if (!runnableAs(nameless, nameless, TAVI_ADMIN_BINARY)) {
        GTEST_SKIP() << TAVI_ADMIN_BINARY << " cannot be run by another user (a tree closed to others)";
    }
    ProgramSetting unnamed;
    unnamed.uid = nameless;
    unnamed.gid = nameless;
    ProgramResult r = runAdminAs(unnamed, adminArgs(dirs, {"add", "--name", "Sysop", "Hello"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(readFileBytes(dirs.system + "/TAVI.LOG").find("TAVI: uid 54321 added a line with tavi-admin, signed Sysop: Hello\n"),
              std::string::npos)
        << readFileBytes(dirs.system + "/TAVI.LOG");
}

TEST(AdminAdd, TheLongestLineAndNameAreStoredWhole) {
    DoorDirs dirs;
    writeFullWall(dirs);
    const std::string name(36, 'N');
    const std::string text = std::string(59, 't') + "\u2588";  // 60 characters, 62 bytes in UTF-8
    ProgramResult r = runAdmin(adminArgs(dirs, {"add", "--name", name, text}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_1LN.1"), wallRecord(name, std::string(59, 't') + "\xdb"));
}

struct RefusedCase {
    const char* what;
    std::vector<std::string> command;
    const char* message;  // the one line of stderr
};

TEST(AdminAdd, WhatTheDoorWouldRefuseIsRefusedAndNothingChanges) {
    const RefusedCase cases[] = {
        {"no name", {"add", "Hello"}, "tavi-admin: add: --name NAME is needed (try 'tavi-admin --help')"},
        {"no text", {"add", "--name", "Sysop"}, "tavi-admin: add: too few arguments (try 'tavi-admin --help')"},
        {"text in two words", {"add", "--name", "Sysop", "Hello", "there"}, "tavi-admin: add: unexpected argument 'there'"},
        {"empty text", {"add", "--name", "Sysop", ""},
         "tavi-admin: add: the text is empty (control characters are dropped, as the door drops them)"},
        {"control characters only", {"add", "--name", "Sysop", "\x1b\x07"},
         "tavi-admin: add: the text is empty (control characters are dropped, as the door drops them)"},
        {"leading blank", {"add", "--name", "Sysop", " Hello"},
         "tavi-admin: add: the text begins with a blank, which the door takes for leaving without a line"},
        {"61 characters", {"add", "--name", "Sysop", std::string(61, 'x')},
         "tavi-admin: add: the text has 61 characters; the door stores at most 60"},
        {"a character CP437 lacks", {"add", "--name", "Sysop", "5 \u20ac"},
         "tavi-admin: add: the text holds U+20AC, which code page 437 lacks"},
        {"no UTF-8", {"add", "--name", "Sysop", "caf\xe9"}, "tavi-admin: add: the text holds the byte 0xE9, which is no UTF-8"},
        {"empty name", {"add", "--name", "", "Hello"},
         "tavi-admin: add: the name is empty (control characters are dropped, as the door drops them)"},
        {"name with a leading blank", {"add", "--name", " Sysop", "Hello"},
         "tavi-admin: add: the name begins with a blank, which the door takes for leaving without a line"},
        {"37-character name", {"add", "--name", std::string(37, 'n'), "Hello"},
         "tavi-admin: add: the name has 37 characters; the door stores at most 36"},
        {"a name CP437 cannot hold", {"add", "--name", "\u4e00", "Hello"},
         "tavi-admin: add: the name holds U+4E00, which code page 437 lacks"},
    };
    for (const RefusedCase& c : cases) {
        DoorDirs dirs;
        writeFullWall(dirs);
        auto before = snapshot(dirs.data);
        ProgramResult r = runAdmin(adminArgs(dirs, c.command));
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_EQ(r.err, std::string(c.message) + "\n") << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(snapshot(dirs.data), before) << c.what;
    }
}

TEST(AdminAdd, ALineThatCannotBeStoredSaysWhyAndKeepsTheWall) {
    DoorDirs dirs;
    writeFullWall(dirs);
    // The oldest line is a link the door will not read: it cannot leave the
    // wall, so no line can come on.
    std::string oldest = dirs.data + "/TAVI_1LN.5";
    unlink(oldest.c_str());
    ASSERT_EQ(symlink("/etc/passwd", oldest.c_str()), 0);
    auto before = snapshot(dirs.data);
    ProgramResult r = runAdmin(adminArgs(dirs, {"add", "--name", "Sysop", "Hello"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tavi-admin: add: the line was not stored: the oldest line could not be read: " + oldest + "\n");
    before.erase("TAVI.LCK");  // made by the lock
    auto after = snapshot(dirs.data);
    after.erase("TAVI.LCK");
    EXPECT_EQ(after, before);
}

// The owner and group of every file in a directory.
std::vector<std::string> owners(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& entry : snapshot(dir)) {
        struct stat st;
        if (lstat((dir + "/" + entry.first).c_str(), &st) != 0) continue;
        found.push_back(entry.first + " " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " +
                        std::to_string(st.st_mode & 07777));
    }
    return found;
}

TEST(AdminAdd, TheFilesItMakesAreTheBoards) {
    // As root in a board of the BBS's user (4242, no one's here), or as this
    // user in a board of its own; in both under a umask of 022.
    bool root = geteuid() == 0;
    const uid_t uid = root ? 4242 : geteuid();
    DoorDirs dirs;
    writeFullWall(dirs);
    for (const std::string& dir : {dirs.data, dirs.system}) {
        if (root) {
            ASSERT_EQ(chown(dir.c_str(), 4242, 4243), 0);
        }
        chmod(dir.c_str(), 02770);
    }
    struct stat board;
    ASSERT_EQ(stat(dirs.data.c_str(), &board), 0);
    for (const auto& entry : snapshot(dirs.data)) {
        const std::string file = dirs.data + "/" + entry.first;
        struct stat st;
        if (lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;  // never through a link
        if (root) chown(file.c_str(), 4242, 4243);
        chmod(file.c_str(), 0660);
    }
    ProgramSetting rootsUmask;
    rootsUmask.umask = 022;
    ProgramResult r = runAdminAs(rootsUmask, adminArgs(dirs, {"add", "--name", "Sysop", "The board moves"}));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string kind = std::to_string(uid) + ":" + std::to_string(board.st_gid) + " " + std::to_string(0660);
    for (const std::string& file : owners(dirs.data)) EXPECT_EQ(file.substr(file.find(' ') + 1), kind) << file;
    EXPECT_EQ(owners(dirs.system), std::vector<std::string>{"TAVI.LOG " + kind});

    // The web page keeps the umask (others read it), and as root takes its
    // directory's owner and group.
    TempDir web;
    if (root) {
        ASSERT_EQ(chown(web.path().c_str(), 4242, 4243), 0);
    }
    r = runAdminAs(rootsUmask, adminArgs(dirs, {"export", "--format", "html", "--output", web.path() + "/wall.html"}));
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat page;
    ASSERT_EQ(stat((web.path() + "/wall.html").c_str(), &page), 0);
    EXPECT_EQ(page.st_uid, uid);
    EXPECT_EQ(page.st_mode & 07777, 0644u);
    if (root) {
        EXPECT_EQ(page.st_gid, 4243u);
    }

    if (!root) return;
    // The BBS's user finds nothing wrong and sees the line.
    chmod(dirs.tmp.path().c_str(), 0711);
    if (!runnableAs(4242, 4243, TAVI_ADMIN_BINARY)) {
        GTEST_SKIP() << TAVI_ADMIN_BINARY << " cannot be run by another user (a tree closed to others)";
    }
    ProgramSetting bbs;
    bbs.uid = 4242;
    bbs.gid = 4243;
    ProgramResult check = runAdminAs(bbs, adminArgs(dirs, {"check"}));
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    ProgramResult list = runAdminAs(bbs, adminArgs(dirs, {"list"}));
    EXPECT_NE(list.out.find("The board moves"), std::string::npos) << list.out << list.err;
}

}  // namespace
