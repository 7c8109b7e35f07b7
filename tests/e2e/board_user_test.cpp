// A board set up for the BBS's user, as the README sets it up, and the
// sysop trying the door locally as root: what root leaves must stay the
// board's, so that the door run as the BBS's user shows root's line and can
// add its own. Needs root (the tests' CI runs as root); skipped otherwise.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/door_screen.h"
#include "tests/support/pty_screen.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wall_files.h"

namespace {

// The BBS's user and group: ids that no one on the machine has.
constexpr uid_t kBbsUid = 4242;
constexpr gid_t kBbsGid = 4242;
const char kSetpriv[] = "/usr/bin/setpriv";
const char kUnshare[] = "/usr/bin/unshare";

// Whether the BBS's user may run the binary at path (the tree it was built
// in must be open to others).
bool runnableBy(uid_t uid, gid_t gid, const std::string& path) {
    pid_t child = fork();
    if (child == 0) {
        if (setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) _exit(2);
        _exit(access(path.c_str(), X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Adds a line as the local caller through the yes/no question; false when
// the door did not take it and end.
bool addLine(PtyScreen& screen, const std::string& line) {
    if (!screen.waitFor("Would you like to enter a OneLiner", 5000)) return false;
    screen.send("y");
    screen.pump(300);
    screen.send(line + "\r");
    return screen.waitExit(5000);
}

TEST(BoardUser, WhatTheSysopAddsAsRootStaysTheBoards) {
    if (geteuid() != 0) GTEST_SKIP() << "not run as root: the board's user cannot be played";
    if (access(kSetpriv, X_OK) != 0) GTEST_SKIP() << kSetpriv << " (util-linux) not found";
    if (!runnableBy(kBbsUid, kBbsGid, TAVI_BINARY)) {
        GTEST_SKIP() << TAVI_BINARY << " cannot be run by another user (a tree closed to others)";
    }
    // mkdir -p /bbs/tavi/data && chown -R bbs: /bbs/tavi, the directories 2770.
    DoorDirs dirs;
    for (int n = 1; n <= 15; ++n) dirs.writeWallLine(n, "Caller " + std::to_string(n), "line " + std::to_string(n));
    writeFileBytes(dirs.system + "/TAVI.INI", "USE_CURSKEYS=N\n");
    for (const std::string& dir : {dirs.tmp.path(), dirs.data, dirs.system}) {
        ASSERT_EQ(chown(dir.c_str(), kBbsUid, kBbsGid), 0);
    }
    chmod(dirs.tmp.path().c_str(), 0750);
    chmod(dirs.data.c_str(), 02770);
    chmod(dirs.system.c_str(), 02770);
    for (int n = 1; n <= 15; ++n) {
        std::string file = dirs.data + "/TAVI_1LN." + std::to_string(n);
        chown(file.c_str(), kBbsUid, kBbsGid);
        chmod(file.c_str(), 0660);
    }
    chown((dirs.system + "/TAVI.INI").c_str(), kBbsUid, kBbsGid);

    // The README's local test, as root, under root's usual umask.
    {
        PtyScreen root;
        mode_t old = umask(022);
        bool started = root.start({"--local", "--utf8", "--system-dir", dirs.system, dirs.data});
        umask(old);
        ASSERT_TRUE(started);
        ASSERT_TRUE(addLine(root, "Hello from root")) << root.screenText();
    }
    ASSERT_EQ(readFileBytes(dirs.data + "/TAVI_1LN.1").substr(39, 15), "Hello from root");
    for (const char* made : {"data/TAVI_1LN.1", "data/TAVI.LCK", "data/TAVI_HST.LOG", "system/USERDOES.1"}) {
        struct stat st;
        ASSERT_EQ(stat((dirs.tmp.path() + "/" + made).c_str(), &st), 0) << made;
        EXPECT_EQ(st.st_uid, kBbsUid) << made;
        EXPECT_EQ(st.st_gid, kBbsGid) << made;
        EXPECT_EQ(st.st_mode & 07777, 0660u) << made;
    }

    // The door as the BBS's user: root's line shows, and a line of its own
    // is stored, root's moving down.
    PtyScreen bbs;
    bbs.useProgram(kSetpriv);
    ASSERT_TRUE(bbs.start({"--reuid=4242", "--regid=4242", "--clear-groups", TAVI_BINARY, "--local", "--utf8",
                           "--system-dir", dirs.system, dirs.data}));
    ASSERT_TRUE(bbs.waitFor("Hello from root", 5000)) << bbs.screenText();
    ASSERT_TRUE(addLine(bbs, "Hello from the BBS")) << bbs.screenText();
    EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_1LN.1").substr(39, 18), "Hello from the BBS");
    EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_1LN.2").substr(39, 15), "Hello from root");
    std::vector<StoredLine> history;
    std::string why;
    ASSERT_TRUE(parseHistory(readFileBytes(dirs.data + "/TAVI_HST.LOG"), &history, &why)) << why;
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[1].text, "line 14");
}

// Whether root here can run a program as root of a user namespace of its
// own, where the kernel refuses root every chown to an owner from outside
// it, as a vfat file system or an NFS server that squashes root does.
bool canUnshare() {
    pid_t child = fork();
    if (child == 0) {
        execl(kUnshare, kUnshare, "--user", "--map-root-user", "true", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Root where chown fails: the line is stored all the same, every file the
// door makes is what it would be without root (0660, the group the
// directory's set-group-id bit gives), and the log says whose they are and
// why, once for each directory.
TEST(BoardUser, WhereRootCannotGiveFilesAwayTheLineIsStillStored) {
    if (geteuid() != 0) GTEST_SKIP() << "not run as root";
    if (access(kUnshare, X_OK) != 0 || !canUnshare()) GTEST_SKIP() << kUnshare << " cannot make a user namespace here";
    // The board's directories, open to root of the namespace as an NFS
    // export is to the squashed root: writable by all.
    DoorDirs dirs;
    for (int n = 1; n <= 3; ++n) dirs.writeWallLine(n, "Caller " + std::to_string(n), "line " + std::to_string(n));
    writeFileBytes(dirs.system + "/TAVI.INI", "USE_CURSKEYS=N\n");
    for (const std::string& dir : {dirs.data, dirs.system}) {
        ASSERT_EQ(chown(dir.c_str(), kBbsUid, kBbsGid), 0);
        chmod(dir.c_str(), 02777);
    }
    PtyScreen root;
    root.useProgram(kUnshare);
    mode_t old = umask(022);
    bool started = root.start(
        {"--user", "--map-root-user", TAVI_BINARY, "--local", "--utf8", "--system-dir", dirs.system, dirs.data});
    umask(old);
    ASSERT_TRUE(started);
    ASSERT_TRUE(addLine(root, "Stored where chown fails")) << root.screenText();
    EXPECT_EQ(root.screenText().find("not stored"), std::string::npos) << root.screenText();
    EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_1LN.1").substr(39, 24), "Stored where chown fails");
    EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_1LN.2").substr(39, 6), "line 1");
    for (const char* made : {"data/TAVI_1LN.1", "data/TAVI.LCK", "data/TAVI_HST.LOG", "system/USERDOES.1", "system/TAVI.LOG"}) {
        struct stat st;
        ASSERT_EQ(stat((dirs.tmp.path() + "/" + made).c_str(), &st), 0) << made;
        EXPECT_EQ(st.st_uid, 0u) << made << ": root's, as root could not give it away";
        EXPECT_EQ(st.st_gid, kBbsGid) << made << ": the group from the directory's set-group-id bit";
        EXPECT_EQ(st.st_mode & 07777, 0660u) << made;
    }
    const std::string log = readFileBytes(dirs.system + "/TAVI.LOG");
    const std::string told = "this file system does not let root give files away (";
    size_t first = log.find(told);
    ASSERT_NE(first, std::string::npos) << log;
    size_t second = log.find(told, first + 1);
    ASSERT_NE(second, std::string::npos) << "one line for each directory: " << log;
    EXPECT_EQ(log.find(told, second + 1), std::string::npos) << "once a run for each directory: " << log;
    EXPECT_NE(log.find("TAVI: " + dirs.system + "/"), std::string::npos) << log;
    EXPECT_NE(log.find("TAVI: " + dirs.data + "/"), std::string::npos) << log;
}

}  // namespace
