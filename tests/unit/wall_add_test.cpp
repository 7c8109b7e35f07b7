// The add pipeline as a caller meets it: a line is stored under the wall
// lock or refused with a clear word to the caller and a line in the BBS log
// that lets the sysop put it back; it never goes on without the lock.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "door/door_options.h"
#include "platform/dos_syscalls.h"
#include "tests/support/crash_sweep.h"
#include "tests/support/scripted_host.h"
#include "tests/support/wall_files.h"
#include "wall/wall_add.h"
#include "wall/wall_batch.h"
#include "wall/wall_lock.h"

namespace {

constexpr int kWall = 5;
const std::string kEarlier = "Earlier writer   : " + std::string(60, '.') + "\r";

// A full wall of five and a history of one entry; the caller answers yes
// and types a line.
void setUp(ScriptedHost& host) {
    host.writeSystemFile("TAVI.INI", "USE_CURSKEYS=N\n");
    for (int n = 1; n <= kWall; ++n) host.writeWallLine(n, "W" + std::to_string(n), "line " + std::to_string(n));
    host.writeDataFile("TAVI_HST.LOG", kEarlier);
    host.yesNo(true);
    host.line("the new line");
}

// Every data file's bytes, to see that a refused add changed nothing.
std::vector<std::string> dataFiles(const ScriptedHost& host) {
    std::vector<std::string> files;
    for (int n = 1; n <= kWall + 1; ++n) {
        struct stat st;
        std::string path = host.dataPath("TAVI_1LN." + std::to_string(n));
        bool plain = lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        files.push_back(plain ? readFileBytes(path) : "(not a file)");
    }
    files.push_back(host.readDataFile("TAVI_HST.LOG"));
    return files;
}

bool logHas(const ScriptedHost& host, const std::string& text) {
    for (const std::string& line : host.log) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

bool readByte(int fd, char* c) {
    struct pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, 5000) == 1 && read(fd, c, 1) == 1;
}

// Another process holding a lock of type on the first byte of path (opened
// for reading only for a read lock) until it is destroyed.
class LockHolder {
public:
    LockHolder(const std::string& path, short type) {
        if (pipe(ready_) != 0 || pipe(done_) != 0) return;
        pid_ = fork();
        if (pid_ != 0) return;
        alarm(60);
        int fd = open(path.c_str(), type == F_RDLCK ? O_RDONLY : O_RDWR);
        struct flock lock = {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        lock.l_len = 1;
        char c = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
        if (write(ready_[1], &c, 1) != 1) _exit(2);
        readByte(done_[0], &c);
        _exit(0);
    }
    bool held() {
        char c = 0;
        return pid_ > 0 && readByte(ready_[0], &c) && c == 'y';
    }
    ~LockHolder() {
        if (pid_ > 0) {
            ssize_t ignored = write(done_[1], "x", 1);
            (void)ignored;
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {ready_[0], ready_[1], done_[0], done_[1]}) close(fd);
    }

private:
    pid_t pid_ = -1;
    int ready_[2] = {-1, -1};
    int done_[2] = {-1, -1};
};

TEST(WallAdd, LockNotHadInTimeRefusesTheLineAndKeepsTheWall) {
    ScriptedHost host;
    setUp(host);
    writeFileBytes(host.dataPath("TAVI.LCK"), "");
    LockHolder other(host.dataPath("TAVI.LCK"), F_WRLCK);
    ASSERT_TRUE(other.held());
    std::vector<std::string> before = dataFiles(host);
    host.run({"DATA", "5", "M"});

    EXPECT_EQ(dataFiles(host), before) << "the add went on without the lock";
    EXPECT_GE(host.clockMs, 30000u) << "the documented wait";
    EXPECT_LT(host.clockMs, 40000u);
    // From the notice to the refusal the door waits the limit on the host's
    // clock, to the millisecond.
    uint64_t noticeAt = 0;
    uint64_t refusedAt = 0;
    for (const HostEvent& e : host.eventsNamed("caller_printf")) {
        if (e.detail.find("The wall is busy") != std::string::npos) noticeAt = e.clockMs;
        if (e.detail.find("was not stored") != std::string::npos && refusedAt == 0) refusedAt = e.clockMs;
    }
    EXPECT_EQ(refusedAt - noticeAt, static_cast<uint64_t>(kWallLockWaitMs));
    EXPECT_EQ(kWallLockWaitMs, 30000);
    EXPECT_NE(host.output.find("The wall is busy, one moment"), std::string::npos);
    EXPECT_NE(host.output.find("Your one-liner was not stored: the wall was busy for too long."),
              std::string::npos);
    EXPECT_TRUE(logHas(host, "TAVI: the line of John Doe was not stored (the wall was busy for too long: " +
                                 host.dataDir() + "/TAVI.LCK): the new line"));
}

TEST(WallAdd, ReadLockOfAProgramThatMayOnlyReadTheLockFileDoesNotStall) {
    ScriptedHost host;
    setUp(host);
    writeFileBytes(host.dataPath("TAVI.LCK"), "");
    chmod(host.dataPath("TAVI.LCK").c_str(), 0644);  // as an older door left it
    LockHolder reader(host.dataPath("TAVI.LCK"), F_RDLCK);
    ASSERT_TRUE(reader.held());
    host.run({"DATA", "5", "M"});

    EXPECT_EQ(host.readDataFile("TAVI_1LN.1"), wallRecord("John Doe", "the new line"));
    EXPECT_LT(host.clockMs, 1000u) << "no wait for a lock nobody held";
    EXPECT_TRUE(logHas(host, "TAVI.LCK was held by a program that may only read it; made afresh"));
    struct stat st;
    ASSERT_EQ(stat(host.dataPath("TAVI.LCK").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0007, 0u) << "the new lock file is closed to other users";
}

// A door's open of the lock file that holds the wall lock until the door
// under test asks who is in the way: then it lets go, as a node that is
// done does at any moment.
int doorHolding = -1;

int letGoWhenAsked(int fd, int cmd, struct flock* lock) {
    if (cmd == F_OFD_GETLK && lock->l_start == 0 && lock->l_len == 1 && doorHolding >= 0) {
        struct flock unlock = {};
        unlock.l_type = F_UNLCK;
        unlock.l_whence = SEEK_SET;
        unlock.l_len = 1;
        fcntl(doorHolding, F_OFD_SETLK, &unlock);
    }
    return fcntl(fd, cmd, lock);
}

TEST(WallAdd, ADoorLettingGoIsNotTakenForAReader) {
    ScriptedHost host;
    setUp(host);
    writeFileBytes(host.dataPath("TAVI.LCK"), "");
    struct stat before;
    ASSERT_EQ(stat(host.dataPath("TAVI.LCK").c_str(), &before), 0);
    doorHolding = open(host.dataPath("TAVI.LCK").c_str(), O_RDWR);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    ASSERT_EQ(fcntl(doorHolding, F_OFD_SETLK, &lock), 0);
    host.install();
    dosSetSyscall("fcntl", reinterpret_cast<DosSyscallPtr>(letGoWhenAsked));
    host.run({"DATA", "5", "M"});
    dosResetSyscalls();
    close(doorHolding);
    doorHolding = -1;

    EXPECT_EQ(host.readDataFile("TAVI_1LN.1"), wallRecord("John Doe", "the new line"));
    EXPECT_FALSE(logHas(host, "made afresh")) << "a lock file other doors may hold was replaced";
    struct stat after;
    ASSERT_EQ(stat(host.dataPath("TAVI.LCK").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST(WallAdd, ReadLocksOnTheHistoryDoNotRefuseTheLine) {
    ScriptedHost host;
    setUp(host);
    LockHolder reader(host.dataPath("TAVI_HST.LOG"), F_RDLCK);
    ASSERT_TRUE(reader.held());
    host.run({"DATA", "5", "M"});
    EXPECT_EQ(host.readDataFile("TAVI_1LN.1"), wallRecord("John Doe", "the new line"));
    EXPECT_EQ(host.readDataFile("TAVI_HST.LOG"), kEarlier + historyEntry("W5", std::string("line 5") + std::string(54, ' ')));
}

// write(2) that finds the disk full for a history entry.
ssize_t noRoomForAnEntry(int fd, const void* buffer, size_t count) {
    if (count == 80) {
        errno = ENOSPC;
        return -1;
    }
    return write(fd, buffer, count);
}

// unlink(2) that may not remove the oldest line.
int oldestLineStays(const char* path) {
    if (std::strstr(path, "TAVI_1LN.5") != nullptr) {
        errno = EACCES;
        return -1;
    }
    return unlink(path);
}

TEST(WallAdd, LineThatCannotBeStoredIsToldAndLogged) {
    struct Case {
        const char* what;
        std::function<void(ScriptedHost&)> spoil;
        const char* reason;
        const char* file;  // the data file the log names
    } cases[] = {
        {"disk full", [](ScriptedHost&) { dosSetSyscall("write", reinterpret_cast<DosSyscallPtr>(noRoomForAnEntry)); },
         "the disk is full", "TAVI_HST.LOG"},
        {"oldest line cannot be removed",
         [](ScriptedHost&) { dosSetSyscall("unlink", reinterpret_cast<DosSyscallPtr>(oldestLineStays)); },
         "the oldest line could not be removed", "TAVI_1LN.5"},
        {"oldest line is a FIFO",
         [](ScriptedHost& h) {
             unlink(h.dataPath("TAVI_1LN.5").c_str());
             mkfifo(h.dataPath("TAVI_1LN.5").c_str(), 0600);
         },
         "the oldest line could not be read", "TAVI_1LN.5"},
        {"history is a link",
         [](ScriptedHost& h) {
             unlink(h.dataPath("TAVI_HST.LOG").c_str());
             writeFileBytes(h.root() + "/profile", kEarlier);
             symlink((h.root() + "/profile").c_str(), h.dataPath("TAVI_HST.LOG").c_str());
         },
         "the history log could not be written", "TAVI_HST.LOG"},
        {"a directory in the oldest place keeps every line where it is",
         [](ScriptedHost& h) {
             unlink(h.dataPath("TAVI_1LN.5").c_str());
             mkdir(h.dataPath("TAVI_1LN.5").c_str(), 0700);
         },
         "line 1 could not be written", "TAVI_1LN.1"},
    };
    for (const Case& c : cases) {
        ScriptedHost host;
        setUp(host);
        c.spoil(host);
        std::vector<std::string> before = dataFiles(host);
        host.install();
        host.run({"DATA", "5", "M"});
        dosResetSyscalls();

        std::string history = readFileBytes(host.root() + "/profile");
        EXPECT_EQ(dataFiles(host), before) << c.what;
        if (std::string(c.what) == "history is a link") {
            EXPECT_EQ(history, kEarlier) << c.what;
        }
        EXPECT_NE(host.output.find(std::string("Your one-liner was not stored: ") + c.reason + "."), std::string::npos)
            << c.what << "\n" << host.output;
        EXPECT_TRUE(logHas(host, std::string("TAVI: the line of John Doe was not stored (") + c.reason + ": " +
                                     host.dataDir() + "/" + c.file + "): the new line"))
            << c.what << "\n" << (host.log.empty() ? "" : host.log.back());
    }
}

TEST(WallAdd, OldestLineThatCannotBeRemovedIsNeverLoggedAgain) {
    ScriptedHost first;
    setUp(first);
    const std::string dir = first.dataDir();
    for (int run = 0; run < 3; ++run) {
        ScriptedHost host;
        host.writeSystemFile("TAVI.INI", "USE_CURSKEYS=N\n");
        host.yesNo(true);
        host.line("try " + std::to_string(run));
        host.install();
        dosSetSyscall("unlink", reinterpret_cast<DosSyscallPtr>(oldestLineStays));
        host.run({dir, "5", "M"});
        dosResetSyscalls();
        EXPECT_TRUE(logHas(host, "the oldest line could not be removed")) << "run " << run << ": each time";
    }
    EXPECT_EQ(first.readDataFile("TAVI_HST.LOG"), kEarlier);
    EXPECT_EQ(first.readDataFile("TAVI_1LN.5"), wallRecord("W5", "line 5"));
    EXPECT_EQ(first.readDataFile("TAVI_1LN.1"), wallRecord("W1", "line 1"));
}

TEST(WallAdd, HistoryKeepsTheStoredBytesOfTheOldestLine) {
    ScriptedHost host;
    setUp(host);
    // CP437 glyphs a DOS wall may hold: 0x10 (a pointer), 0x18 (an arrow),
    // 0x7F (a house); CR and LF would break the entry's one line.
    const std::string text = "go \x10 up \x18 home \x7F cr\r lf\n end";
    host.writeWallLine(5, "Dos\x10Writer", text);
    host.run({"DATA", "5", "M"});
    std::string expectedText = "go \x10 up \x18 home \x7F cr  lf  end";
    expectedText += std::string(60 - expectedText.size(), ' ');
    EXPECT_EQ(host.readDataFile("TAVI_HST.LOG"), kEarlier + historyEntry("Dos\x10Writer", expectedText));
}

TEST(WallAdd, HistoryPastTwoGibibytesStillGrows) {
    ScriptedHost host;
    setUp(host);
    const off_t size = (off_t{5} << 30) / 2;
    ASSERT_EQ(truncate(host.dataPath("TAVI_HST.LOG").c_str(), size), 0);
    host.run({"DATA", "5", "M"});
    EXPECT_EQ(host.readDataFile("TAVI_1LN.1"), wallRecord("John Doe", "the new line"));
    int fd = open(host.dataPath("TAVI_HST.LOG").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char entry[81] = {};
    EXPECT_EQ(pread(fd, entry, 80, size), 80);
    close(fd);
    EXPECT_EQ(std::string(entry, 80), historyEntry("W5", "line 5" + std::string(54, ' ')));
}

TEST(WallAdd, KnownNameAddStoresAndReportsStored) {
    ScriptedHost host;
    for (int n = 1; n <= kWall; ++n) host.writeWallLine(n, "W" + std::to_string(n), "line " + std::to_string(n));
    host.load({"DATA", "5", "M"});
    WallAddResult result = kWallAddNotStored;
    host.call([&] { result = addWallLine("Sysop", "Board closed on Sunday"); });
    EXPECT_EQ(result, kWallAddStored);
    EXPECT_STREQ(wallAddReason(result), "stored");
    EXPECT_EQ(host.readDataFile("TAVI_1LN.1"), wallRecord("Sysop", "Board closed on Sunday"));
    EXPECT_EQ(host.readDataFile("TAVI_1LN.5"), wallRecord("W4", "line 4"));
    EXPECT_FALSE(host.dataFileExists("TAVI_1LN.NEW")) << "no temporary file is left";
    EXPECT_EQ(host.readDataFile("TAVI.LCK"), "") << "no rotation note is left";
}

}  // namespace

namespace {

// The host of the test below, for the fcntl hook.
ScriptedHost* watched = nullptr;

// fcntl(2) that notes in the host's events when the wall lock (the first
// byte of a file, locked or unlocked) changes hands.
int noteWallLock(int fd, int cmd, struct flock* lock) {
    if (cmd == F_OFD_SETLK && lock->l_start == 0 && lock->l_len == 1 && watched != nullptr) {
        int result = fcntl(fd, cmd, lock);
        if (result == 0) watched->record(lock->l_type == F_UNLCK ? "unlock" : "lock");
        return result;
    }
    return fcntl(fd, cmd, lock);
}

TEST(WallAdd, AFullDiskIsSaidAsSuchWhicheverStepItStopped) {
    const struct {
        WallAddResult step;
        DosError error;
        WallAddResult result;
    } cases[] = {
        {kWallAddHistoryFailed, kDosDiskFull, kWallAddDiskFull},
        {kWallAddLockFailed, kDosDiskFull, kWallAddDiskFull},
        {kWallAddLineOneFailed, kDosDiskFull, kWallAddDiskFull},
        {kWallAddHistoryFailed, kDosGeneralFailure, kWallAddHistoryFailed},
        {kWallAddLockFailed, kDosAccessDenied, kWallAddLockFailed},
        {kWallAddLineOneFailed, kDosOk, kWallAddLineOneFailed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wallAddFailure(c.step, c.error), c.result) << wallAddReason(c.step) << ", error " << c.error;
    }
}

TEST(WallAdd, NoOutputWhileTheWallIsLocked) {
    for (bool alias : {false, true}) {
        ScriptedHost host;
        watched = &host;
        for (int n = 1; n <= kWall; ++n) host.writeWallLine(n, "W" + std::to_string(n), "line");
        std::snprintf(host.caller.handle, sizeof host.caller.handle, "%s", "Johnny");
        host.writeSystemFile("TAVI.INI", "FREE_ALIAS=Y\n");
        host.keys(alias ? "\x1b[C\x1b[C\r" : "\x1b[C\r");
        host.line("my line");
        if (alias) host.line("Zorro");
        host.install();
        dosSetSyscall("fcntl", reinterpret_cast<DosSyscallPtr>(noteWallLock));
        host.run({"DATA", "5", "M"});
        dosResetSyscalls();
        watched = nullptr;

        bool locked = false;
        int locks = 0;
        int inputs = 0;
        std::string lastBeforeLock;
        for (const HostEvent& e : host.events) {
            if (e.what == "input_line") ++inputs;
            if (e.what == "lock") {
                EXPECT_EQ(inputs, alias ? 2 : 1) << "the lock is taken once the line and its name are in";
                locked = true;
                ++locks;
                EXPECT_EQ(lastBeforeLock, "sleep_ms 0") << "the screen is written out before the lock";
            } else if (e.what == "unlock") {
                locked = false;
            } else if (locked) {
                EXPECT_NE(e.what, "caller_printf") << e.detail;
                EXPECT_NE(e.what, "input_line");
            }
            if (e.what != "lock" && e.what != "unlock") lastBeforeLock = e.what + " " + e.detail;
        }
        EXPECT_EQ(locks, 1) << "one add, the alias's too";
        EXPECT_FALSE(locked);
    }
}

}  // namespace

namespace {

// write(2) that finds the disk full for a wall record.
ssize_t noRoomForARecord(int fd, const void* buffer, size_t count) {
    if (count == 102) {
        errno = ENOSPC;
        return -1;
    }
    return write(fd, buffer, count);
}

int refusedFchown(int, uid_t, gid_t) {
    errno = EPERM;
    return -1;
}

// A caller's add on a full wall as root where chown fails: every file it
// makes (the lock file, the history, the new line) is made as without root,
// the line is stored and told so, and the host hears once of the data
// directory.
TEST(WallAdd, ALineIsStoredWhereRootCannotGiveFilesAway) {
    if (geteuid() != 0) GTEST_SKIP() << "not run as root: only root gives files away";
    ScriptedHost host;
    for (int n = 1; n <= kWall; ++n) host.writeWallLine(n, "W" + std::to_string(n), "line " + std::to_string(n));
    ASSERT_EQ(chown(host.dataDir().c_str(), 4242, 4243), 0);
    ASSERT_EQ(chmod(host.dataDir().c_str(), 02770), 0);
    host.writeSystemFile("TAVI.INI", "USE_CURSKEYS=N\n");
    host.yesNo(true);
    host.line("stored all the same");
    host.install();
    dosSetSyscall("fchown", reinterpret_cast<DosSyscallPtr>(refusedFchown));
    host.run({"DATA", "5", "M"});
    dosResetSyscalls();
    EXPECT_EQ(host.readDataFile("TAVI_1LN.1"), wallRecord("John Doe", "stored all the same"));
    EXPECT_EQ(host.readDataFile("TAVI_1LN.2"), wallRecord("W1", "line 1"));
    EXPECT_EQ(host.output.find("not stored"), std::string::npos) << host.output;
    EXPECT_TRUE(host.log.empty()) << host.log.front();
    std::vector<HostEvent> told = host.eventsNamed("ungiven_file");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].detail.substr(0, host.dataDir().size()), host.dataDir());
    for (const char* name : {"TAVI_1LN.1", "TAVI.LCK", "TAVI_HST.LOG"}) {
        struct stat st;
        ASSERT_EQ(stat(host.dataPath(name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_gid, 4243u) << name;
        EXPECT_EQ(st.st_mode & 07777, 0660u) << name;
    }
}

TEST(WallAdd, RefusedAliasLineNamesTheAliasAndTheCaller) {
    ScriptedHost host;
    for (int n = 1; n <= kWall; ++n) host.writeWallLine(n, "W" + std::to_string(n), "line " + std::to_string(n));
    std::snprintf(host.caller.handle, sizeof host.caller.handle, "%s", "Johnny");
    host.writeSystemFile("TAVI.INI", "FREE_ALIAS=Y\n");
    host.keys("\x1b[C\x1b[C\r");  // Use Alias
    host.line("my line");
    host.line("Zorro");
    host.install();
    dosSetSyscall("write", reinterpret_cast<DosSyscallPtr>(noRoomForARecord));
    host.run({"DATA", "5", "M"});
    dosResetSyscalls();
    EXPECT_TRUE(logHas(host, "TAVI: the line of Zorro (John Doe) was not stored (the disk is full: " + host.dataDir() +
                                 "/TAVI_1LN.1): my line"))
        << (host.log.empty() ? "" : host.log.back());
    EXPECT_NE(host.output.find("Your one-liner was not stored: the disk is full."), std::string::npos);
    EXPECT_FALSE(host.dataFileExists("TAVI_1LN.1")) << "line 1 stays free, for the next add to fill";
}

}  // namespace

namespace {

// The note of a rotation that moves line 5 ("W5", "line 5") to the history
// after kEarlier, as entry5.
// An older door's note (withEntry false) gives only the entry's length.
std::string rotationNoteOfLine5(const std::string& entry5, bool withEntry = true) {
    return rotationNote(5, kEarlier.size(), wallRecord("W5", "line 5"), entry5, withEntry);
}

TEST(WallAdd, NoteOfARotationCutShortIsSettledByTheNextAdd) {
    const std::string entry5 = historyEntry("W5", "line 5" + std::string(54, ' '));
    const std::string note = rotationNoteOfLine5(entry5);
    const std::string olderNote = rotationNoteOfLine5(entry5, false);
    // Entries a DOS copy of the door on the same directory appended, which
    // takes no lock: one as long as line 5's, and a short one.
    const std::string other = historyEntry("Dos Door", "a line of its own" + std::string(43, ' '));
    const std::string shortOther = historyEntry("Dos", "short");
    const struct {
        const char* what;
        std::string log;
        std::string lock;
        std::string logAfter;  // after the next add, which logs line 5 unless the note's settling did
    } cases[] = {
        {"the entry got in, the line is still there", kEarlier + entry5, note, kEarlier + entry5},
        {"the entry got in part of the way", kEarlier + entry5.substr(0, 30), note, kEarlier + entry5},
        {"the entry never got in", kEarlier, note, kEarlier + entry5},
        {"no note of this door's", kEarlier, "some other bytes\r\n", kEarlier + entry5},
        {"another writer's entry of the same length in its place", kEarlier + other, note,
         kEarlier + other + entry5},
        {"another writer's shorter entry in its place", kEarlier + shortOther, note, kEarlier + shortOther + entry5},
        {"the entry, then another writer's", kEarlier + entry5 + shortOther, note, kEarlier + entry5 + shortOther},
        {"an older door's note, the entry in", kEarlier + entry5, olderNote, kEarlier + entry5},
        {"an older door's note, the entry in part of the way", kEarlier + entry5.substr(0, 30), olderNote,
         kEarlier + entry5},
    };
    for (const auto& c : cases) {
        ScriptedHost host;
        for (int n = 1; n <= kWall; ++n) host.writeWallLine(n, "W" + std::to_string(n), "line " + std::to_string(n));
        host.writeDataFile("TAVI_HST.LOG", c.log);
        host.writeDataFile("TAVI.LCK", c.lock);
        host.load({"DATA", "5", "M"});
        WallAddResult result = kWallAddNotStored;
        host.call([&] { result = addWallLine("New", "the new line"); });
        EXPECT_EQ(result, kWallAddStored) << c.what;
        EXPECT_EQ(host.readDataFile("TAVI_HST.LOG"), c.logAfter) << c.what << ": line 5 logged once, nothing cut";
        EXPECT_EQ(host.readDataFile("TAVI_1LN.1"), wallRecord("New", "the new line")) << c.what;
        EXPECT_EQ(host.readDataFile("TAVI_1LN.5"), wallRecord("W4", "line 4")) << c.what;
        EXPECT_EQ(host.readDataFile("TAVI.LCK"), "") << c.what;
    }
}

// Whether a DOS copy of the door appended an entry of its own, which it
// does without the wall lock: -1 until it has.
int64_t dosCopyAppended = -1;
std::string dosCopyEntry;
std::string dosCopyLog;
const char* dosCopyAfter = "";  // the start of the note it appends after

// write(2) through which the DOS copy appends its entry to the history the
// moment the door has written its note, before the door's own entries.
ssize_t dosCopyAppendsAfterTheNote(int fd, const void* buffer, size_t count) {
    ssize_t put = write(fd, buffer, count);
    const size_t after = std::strlen(dosCopyAfter);
    if (dosCopyAppended < 0 && count > after && std::memcmp(buffer, dosCopyAfter, after) == 0) {
        int log = open(dosCopyLog.c_str(), O_WRONLY | O_APPEND);
        dosCopyAppended = log >= 0 && write(log, dosCopyEntry.data(), dosCopyEntry.size()) > 0 ? 1 : 0;
        close(log);
    }
    return put;
}

// An add's rotation and an import's batch of two lines.
TEST(WallAdd, TheEntryGoesAfterOneAnotherWriterAppendedSinceTheNote) {
    const std::string entry5 = historyEntry("W5", "line 5" + std::string(54, ' '));
    const std::string entry4 = historyEntry("W4", "line 4" + std::string(54, ' '));
    const WallBatchLine batch[] = {{"Far@Far BBS", "first from afar", 1}, {"Far@Far BBS", "second from afar", 2}};
    const struct {
        const char* what;
        bool batch;
        const char* note;  // the start of the note the other writer appends after
        std::string entries;
        std::string line1;
        std::string line5;
    } cases[] = {
        {"an add", false, "TAVI rotation:", entry5, wallRecord("New", "the new line"), wallRecord("W4", "line 4")},
        {"a batch", true, "TAVI batch:", entry5 + entry4, wallRecord("Far@Far BBS", "second from afar"),
         wallRecord("W3", "line 3")},
    };
    for (const auto& c : cases) {
        ScriptedHost host;
        for (int n = 1; n <= kWall; ++n) host.writeWallLine(n, "W" + std::to_string(n), "line " + std::to_string(n));
        host.writeDataFile("TAVI_HST.LOG", kEarlier);
        dosCopyEntry = historyEntry("Dos", "its own line");
        dosCopyLog = host.dataPath("TAVI_HST.LOG");
        dosCopyAppended = -1;
        dosCopyAfter = c.note;
        host.load({"DATA", "5", "M"});
        WallAddResult result = kWallAddNotStored;
        host.call([&] {
            dosSetSyscall("write", reinterpret_cast<DosSyscallPtr>(dosCopyAppendsAfterTheNote));
            result = c.batch ? addImportedWallLines(batch, 2, nullptr) : addWallLine("New", "the new line");
            dosResetSyscalls();
        });
        EXPECT_EQ(dosCopyAppended, 1) << c.what;
        EXPECT_EQ(result, kWallAddStored) << c.what;
        EXPECT_EQ(host.readDataFile("TAVI_HST.LOG"), kEarlier + dosCopyEntry + c.entries) << c.what;
        EXPECT_EQ(host.readDataFile("TAVI_1LN.5"), c.line5) << c.what << ": the oldest lines left the wall";
        EXPECT_EQ(host.readDataFile("TAVI_1LN.1"), c.line1) << c.what;
        EXPECT_EQ(host.readDataFile("TAVI.LCK"), "") << c.what;
    }
}

// An add killed in the middle of its moves down, or after them before its
// line was in place, left a free place on the wall: the next add fills it,
// and the lines stand in order without a gap, none pushed off meanwhile.
TEST(WallAdd, MovesCutShortLeaveNoGapAfterTheNextAdd) {
    const struct {
        const char* what;
        std::vector<int> lines;  // the line of "W<n>" at each position, 0 for none
        std::string lock;
    } cases[] = {
        {"killed between two moves", {1, 2, 3, 0, 4}, "TAVI rotation: lines 1 to 4 move down\r\n"},
        {"killed before the first move", {1, 2, 3, 4, 0}, "TAVI rotation: lines 1 to 4 move down\r\n"},
        {"killed before line 1 was in place", {0, 1, 2, 3, 4}, ""},
    };
    for (const auto& c : cases) {
        ScriptedHost host;
        for (int n = 1; n <= kWall; ++n) {
            int w = c.lines[static_cast<size_t>(n - 1)];
            if (w > 0) host.writeWallLine(n, "W" + std::to_string(w), "line " + std::to_string(w));
        }
        const std::string log = kEarlier + historyEntry("W5", "line 5" + std::string(54, ' '));
        host.writeDataFile("TAVI_HST.LOG", log);
        host.writeDataFile("TAVI.LCK", c.lock);
        host.load({"DATA", "5", "M"});
        WallAddResult result = kWallAddNotStored;
        host.call([&] { result = addWallLine("New", "the new line"); });
        EXPECT_EQ(result, kWallAddStored) << c.what;
        EXPECT_EQ(host.readDataFile("TAVI_1LN.1"), wallRecord("New", "the new line")) << c.what;
        for (int n = 2; n <= kWall; ++n) {
            EXPECT_EQ(host.readDataFile("TAVI_1LN." + std::to_string(n)),
                      wallRecord("W" + std::to_string(n - 1), "line " + std::to_string(n - 1)))
                << c.what << ": line " << n;
        }
        EXPECT_EQ(host.readDataFile("TAVI_HST.LOG"), log) << c.what << ": no line pushed off";
        EXPECT_EQ(host.readDataFile("TAVI.LCK"), "") << c.what;
    }
}

// Whatever call fails while the next add settles a note whose entry got in,
// line 5 ends on the wall or in the history once, never twice: a log whose
// length cannot be read tells nothing, so the note stays for the add after.
TEST(WallAdd, ANoteIsNeverSettledWrongWhateverCallFails) {
    const std::string entry5 = historyEntry("W5", "line 5" + std::string(54, ' '));
    const std::string note = rotationNoteOfLine5(entry5);
    std::vector<StoredLine> before = {{"Earlier writer", std::string(60, '.')}};
    for (int n = 1; n <= kWall; ++n) before.push_back({"W" + std::to_string(n), "line " + std::to_string(n)});
    auto prepare = [&](ScriptedHost& host) {
        for (int n = 1; n <= kWall; ++n) host.writeWallLine(n, "W" + std::to_string(n), "line " + std::to_string(n));
        host.writeDataFile("TAVI_HST.LOG", kEarlier + entry5);
        host.writeDataFile("TAVI.LCK", note);
        host.load({"DATA", "5", "M"});
    };
    long calls = 0;
    {
        ScriptedHost host;
        prepare(host);
        dosResetSyscalls();
        host.call([&] { addWallLine("New", "the new line"); });
        calls = dosSyscallCount();
    }
    ASSERT_GT(calls, 10);
    for (long n = 1; n <= calls; ++n) {
        ScriptedHost host;
        prepare(host);
        dosResetSyscalls();
        dosFailNthCall(n, EIO);
        host.call([&] { addWallLine("New", "the new line"); });
        dosResetSyscalls();
        WallAddResult last = kWallAddNotStored;
        host.call([&] { last = addWallLine("Last", "the last line"); });
        EXPECT_EQ(last, kWallAddStored) << "call " << n;
        EXPECT_EQ(checkWallAfterCrash(host.dataDir(), kWall, before, {{"New", "the new line"}}, false), "") << "call " << n;
        EXPECT_EQ(checkWallAfterCrash(host.dataDir(), kWall, before, {{"Last", "the last line"}}, true), "") << "call " << n;
    }
}

}  // namespace
