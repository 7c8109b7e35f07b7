// The wall lock against other programs: whatever a program that may only
// read TAVI.LCK does with its read locks, and at whatever moment, one
// process at a time holds the lock, the note of a change that a crash cut
// short is never lost, and a caller's line is stored once. Each test puts
// the other programs' moves into one window of the door's own steps
// through the system-call table and the host's pauses.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/bbs_host.h"
#include "platform/dos_syscalls.h"
#include "tests/support/crash_sweep.h"
#include "tests/support/fuse_mount.h"
#include "tests/support/scripted_host.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wall_files.h"
#include "wall/wall_add.h"
#include "wall/wall_lock.h"
#include "wall/wall_place.h"

namespace {

constexpr int kWall = 5;
const std::string kEarlier = historyEntry("Earlier", "an older line");
const std::string kEntry5 = historyEntry("W5", "line 5" + std::string(54, ' '));
const char kSwapName[] = "TAVI_LCK.SWP";

// An OFD lock of type on the first byte of fd; false when another open is
// in the way.
bool lockFirstByte(int fd, short type) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

ino_t inodeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The note of a rotation of line 5 whose entry got in while line 5 is still
// on the wall, as a crash leaves it.
std::string noteOfLine5() { return rotationNote(5, kEarlier.size(), wallRecord("W5", "line 5"), kEntry5); }

// A full wall of five whose line 5 went to the history just before a crash:
// the note in the lock file (0644, as an older door left it, so that a
// program of another user may read it) says so.
void crashedRotation(ScriptedHost& host) {
    for (int n = 1; n <= kWall; ++n) host.writeWallLine(n, "W" + std::to_string(n), "line " + std::to_string(n));
    host.writeDataFile("TAVI_HST.LOG", kEarlier + kEntry5);
    host.writeDataFile("TAVI.LCK", noteOfLine5());
    chmod(host.dataPath("TAVI.LCK").c_str(), 0644);
}

// A full wall of five with an empty lock file (0644), no note.
void plainWall(ScriptedHost& host) {
    for (int n = 1; n <= kWall; ++n) host.writeWallLine(n, "W" + std::to_string(n), "line " + std::to_string(n));
    host.writeDataFile("TAVI_HST.LOG", kEarlier);
    host.writeDataFile("TAVI.LCK", "");
    chmod(host.dataPath("TAVI.LCK").c_str(), 0644);
}

// What the other programs do, and when: the door's system calls and pauses
// pass through here.
struct {
    std::function<void()> onReaderQuestion;  // once, right after the door asks whether a reader is in the way
    std::function<void()> onLockTaken;       // once, right after the door's first lock of a first byte
    std::function<void()> onPause;           // at every pause of the door
    std::function<void()> onSwapped;         // once, right after the door swapped two names
    std::function<void()> onSwapNameOpen;    // once, right before the door opens the swap name
    std::function<void()> onLinked;          // once, right after the door gave a file a second name
    std::function<void()> onLockLookedUp;    // once, right after the door looked up TAVI.LCK's name
    bool otherHolds;                         // another process holds the wall lock now
    bool cannotSwap;                         // the file system cannot swap two names (bindfs, NFS)
    std::vector<std::string> faults;         // what the door did that it must not
    void (*hostSleep)(int32_t);              // the scripted host's pause
} world;

// Runs a move of the world that happens once, and forgets it.
void once(std::function<void()>& move) {
    auto then = move;
    move = nullptr;
    if (then) then();
}

int watchedFcntl(int fd, int cmd, struct flock* lock) {
    bool question = cmd == F_OFD_GETLK && lock->l_type == F_WRLCK && lock->l_start == 0 && lock->l_len == 1;
    bool taking = cmd == F_OFD_SETLK && lock->l_type == F_WRLCK && lock->l_start == 0 && lock->l_len == 1;
    int result = fcntl(fd, cmd, lock);
    if (question) once(world.onReaderQuestion);
    if (taking && result == 0) once(world.onLockTaken);
    return result;
}

// A change of a wall line while another process holds the lock is a fault.
void checkWallChange(const char* path) {
    if (world.otherHolds && std::strstr(path, "TAVI_1LN.") != nullptr) {
        world.faults.push_back(std::string("changed ") + path + " while another process held the lock");
    }
}

int watchedUnlink(const char* path) {
    checkWallChange(path);
    return unlink(path);
}

int watchedRename(const char* from, const char* to) {
    checkWallChange(from);
    using Fn = int (*)(const char*, const char*);
    return reinterpret_cast<Fn>(dosOriginalSyscall("renameat2"))(from, to);
}

int swapUnsupported(const char*, const char*) {
    errno = EINVAL;
    return -1;
}

int watchedOpen(const char* path, int flags, mode_t mode) {
    if (std::strstr(path, kSwapName) != nullptr) once(world.onSwapNameOpen);
    return open(path, flags, mode);
}

int watchedStat(const char* path, struct stat* st) {
    using Fn = int (*)(const char*, struct stat*);
    int result = reinterpret_cast<Fn>(dosOriginalSyscall("stat"))(path, st);
    const char* name = std::strrchr(path, '/');
    if (name != nullptr && std::strcmp(name + 1, "TAVI.LCK") == 0) once(world.onLockLookedUp);
    return result;
}

int watchedLink(const char* from, const char* to) {
    using Fn = int (*)(const char*, const char*);
    int result = reinterpret_cast<Fn>(dosOriginalSyscall("link"))(from, to);
    once(world.onLinked);
    return result;
}

int watchedExchange(const char* a, const char* b) {
    using Fn = int (*)(const char*, const char*);
    int result = world.cannotSwap ? swapUnsupported(a, b) : reinterpret_cast<Fn>(dosOriginalSyscall("exchange"))(a, b);
    once(world.onSwapped);
    return result;
}

// What another door holding the wall lock through fd does at the door's
// pauses: it lets go at the 20th, as a door done with its change.
std::function<void()> lettingGoAtThe20thPause(const int* fd, int* pauses) {
    return [fd, pauses] {
        if (world.otherHolds && ++*pauses == 20) {
            world.otherHolds = false;
            close(*fd);
        }
    };
}

void watchedPause(int32_t ms) {
    world.hostSleep(ms);
    if (world.onPause) world.onPause();
}

// A full wall (plainWall) whose lock file a reader holds, in a world that
// does nothing yet.
struct ReadLockedWall {
    ScriptedHost host;
    std::string lockPath = host.dataPath("TAVI.LCK");
    int reader = -1;
    ReadLockedWall() {
        plainWall(host);
        reader = readLockedOpen(lockPath);
        world = {};
    }
};

// Runs an add of "New" on host's wall with the world watching.
WallAddResult addWatched(ScriptedHost& host) {
    host.load({"DATA", std::to_string(kWall), "M"});
    WallAddResult result = kWallAddNotStored;
    host.call([&] {
        dosSetSyscall("fcntl", reinterpret_cast<DosSyscallPtr>(watchedFcntl));
        dosSetSyscall("unlink", reinterpret_cast<DosSyscallPtr>(watchedUnlink));
        dosSetSyscall("renameat2", reinterpret_cast<DosSyscallPtr>(watchedRename));
        dosSetSyscall("exchange", reinterpret_cast<DosSyscallPtr>(watchedExchange));
        dosSetSyscall("link", reinterpret_cast<DosSyscallPtr>(watchedLink));
        dosSetSyscall("open", reinterpret_cast<DosSyscallPtr>(watchedOpen));
        dosSetSyscall("stat", reinterpret_cast<DosSyscallPtr>(watchedStat));
        world.hostSleep = bbs.sleep_ms;
        bbs.sleep_ms = watchedPause;
        result = addWallLine("New", "the new line");
        dosResetSyscalls();
    });
    world.onReaderQuestion = nullptr;
    world.onLockTaken = nullptr;
    world.onPause = nullptr;
    world.onSwapped = nullptr;
    world.onSwapNameOpen = nullptr;
    world.onLinked = nullptr;
    world.onLockLookedUp = nullptr;
    world.otherHolds = false;
    return result;
}

// The wall after one add of "New" on the wall of plainWall or crashedRotation:
// line 5 logged once, the lines moved down, no note left.
void expectOneAdd(ScriptedHost& host, const std::string& what) {
    EXPECT_EQ(host.readDataFile("TAVI_HST.LOG"), kEarlier + kEntry5) << what << ": line 5 is logged once";
    EXPECT_EQ(host.readDataFile("TAVI_1LN.1"), wallRecord("New", "the new line")) << what;
    EXPECT_EQ(host.readDataFile("TAVI_1LN.5"), wallRecord("W4", "line 4")) << what;
    EXPECT_EQ(host.readDataFile("TAVI.LCK"), "") << what << ": no note is left";
}

// A lock that another process holds throughout is tried for exactly the
// wait asked, on the scripted host's clock (its pauses), and no longer.
TEST(WallLock, AHeldLockIsWaitedForExactlyAsLongAsAsked) {
    ScriptedHost host;
    plainWall(host);
    int other = open(host.dataPath("TAVI.LCK").c_str(), O_RDWR);
    ASSERT_TRUE(lockFirstByte(other, F_WRLCK));
    host.load({"DATA", std::to_string(kWall), "M"});
    for (int32_t waitMs : {0, 5, 1000, kWallLockWaitMs}) {
        uint64_t before = host.clockMs;
        WallLockResult why = kWallLockHeld;
        int lock = 0;
        host.call([&] { lock = lockWall(waitMs, &why); });
        EXPECT_EQ(lock, -1) << waitMs;
        EXPECT_EQ(why, kWallLockTimedOut) << waitMs;
        EXPECT_EQ(host.clockMs - before, static_cast<uint64_t>(waitMs)) << "on the host's clock";
    }
    close(other);
}

TEST(WallLock, TheNoteOfACrashOutlivesAReaderOfTheLockFile) {
    ScriptedHost host;
    crashedRotation(host);
    int reader = readLockedOpen(host.dataPath("TAVI.LCK"));
    ASSERT_GE(reader, 0);
    world = {};
    EXPECT_EQ(addWatched(host), kWallAddStored);
    expectOneAdd(host, "a reader on the noted lock file");
    close(reader);
}

TEST(WallLock, ALockFileAnotherDoorHoldsIsNeverRemoved) {
    ReadLockedWall wall;
    ASSERT_GE(wall.reader, 0);
    ScriptedHost& host = wall.host;
    const std::string& lockPath = wall.lockPath;
    int& reader = wall.reader;
    int other = -1;
    ino_t othersFile = 0;
    int pauses = 0;
    // Between the door's question and its answer to the reader, the reader
    // lets go and another door puts a new lock file under the name and
    // holds it for a while.
    world.onReaderQuestion = [&] {
        close(reader);
        unlink(lockPath.c_str());
        other = open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL, 0660);
        world.otherHolds = lockFirstByte(other, F_WRLCK);
        othersFile = inodeOf(lockPath);
    };
    world.onPause = lettingGoAtThe20thPause(&other, &pauses);
    EXPECT_EQ(addWatched(host), kWallAddStored);
    EXPECT_EQ(world.faults, std::vector<std::string>{});
    EXPECT_EQ(inodeOf(lockPath), othersFile) << "the lock file another door held was removed";
    expectOneAdd(host, "another door's lock file");
}

TEST(WallLock, NoOtherDoorTakesTheLockWhileTheOldFilesHolderWorks) {
    ReadLockedWall wall;
    ASSERT_GE(wall.reader, 0);
    ScriptedHost& host = wall.host;
    const std::string& lockPath = wall.lockPath;
    int& reader = wall.reader;
    int holder = -1;
    int pauses = 0;
    // The reader lets go as the door asks, and another door takes the lock
    // of the old file at once; while it works, a third door comes.
    world.onReaderQuestion = [&] {
        close(reader);
        holder = open(lockPath.c_str(), O_RDWR);
        world.otherHolds = lockFirstByte(holder, F_WRLCK);
    };
    auto letGo = lettingGoAtThe20thPause(&holder, &pauses);
    world.onPause = [&] {
        if (!world.otherHolds) return;
        int third = open(lockPath.c_str(), O_RDWR | O_CREAT, 0660);
        if (third >= 0 && lockFirstByte(third, F_WRLCK)) {
            world.faults.push_back("a third door took the lock while a door held the old file");
        }
        close(third);
        letGo();
    };
    EXPECT_EQ(addWatched(host), kWallAddStored);
    EXPECT_EQ(world.faults, std::vector<std::string>{});
    EXPECT_GE(pauses, 20) << "the door went on while the old file's holder worked";
    expectOneAdd(host, "a door on the old file");
}

TEST(WallLock, ADoorWhoseLockFileWasSwappedOutStartsOver) {
    ScriptedHost host;
    plainWall(host);
    const std::string lockPath = host.dataPath("TAVI.LCK");
    world = {};
    int other = -1;
    int pauses = 0;
    // The moment the door has the lock of its file, another program swaps a
    // new lock file, which it holds, in under the name.
    world.onLockTaken = [&] {
        const std::string fresh = host.root() + "/fresh.lck";
        other = open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL, 0660);
        world.otherHolds = lockFirstByte(other, F_WRLCK) &&
                           syscall(SYS_renameat2, AT_FDCWD, fresh.c_str(), AT_FDCWD, lockPath.c_str(),
                                   RENAME_EXCHANGE) == 0;
    };
    world.onPause = lettingGoAtThe20thPause(&other, &pauses);
    EXPECT_EQ(addWatched(host), kWallAddStored);
    EXPECT_EQ(world.faults, std::vector<std::string>{});
    EXPECT_GE(pauses, 20);
    expectOneAdd(host, "a swapped lock file");
}

TEST(WallLock, AHolderWhoseFileIsSwappedOutMeanwhileGoesOn) {
    ScriptedHost host;
    plainWall(host);
    chmod(host.dataPath("TAVI.LCK").c_str(), 0660);
    const std::string lockPath = host.dataPath("TAVI.LCK");
    const std::string swapPath = host.dataPath(kSwapName);
    // Another door is making a new lock file: it holds the new file, under
    // its own name, and swaps it in while this door waits for it.
    int replacer = open(swapPath.c_str(), O_RDWR | O_CREAT | O_EXCL, 0660);
    ASSERT_TRUE(lockFirstByte(replacer, F_WRLCK));
    world = {};
    bool holds = false;
    bool swapped = false;
    world.onLockTaken = [&] { holds = true; };
    world.onPause = [&] {
        if (!holds || swapped) return;
        swapped = syscall(SYS_renameat2, AT_FDCWD, swapPath.c_str(), AT_FDCWD, lockPath.c_str(), RENAME_EXCHANGE) == 0;
    };
    EXPECT_EQ(addWatched(host), kWallAddStored);
    EXPECT_TRUE(swapped);
    expectOneAdd(host, "a lock file swapped out under its holder");
    close(replacer);
}

// A door that found a reader on its lock file, and sees that file under the
// swap name when it goes to replace it, was beaten to it by another door's
// swap: that is no sign that this file system cannot swap names, and the
// door goes on swapping, never linking, as every other door does.
TEST(WallLock, ALockFileSwappedOutByAnotherDoorIsNoSignThatNamesCannotBeSwapped) {
    ReadLockedWall w;
    const std::string swapPath = w.host.dataPath(kSwapName);
    int otherReader = -1;
    int linked = 0;
    // Right after the door has seen its file is still TAVI.LCK, another door
    // swaps a new one in, which a reader holds as well.
    world.onReaderQuestion = [&] {
        world.onLockLookedUp = [&] {
            int fresh = open(swapPath.c_str(), O_RDWR | O_CREAT | O_EXCL, 0660);
            syscall(SYS_renameat2, AT_FDCWD, swapPath.c_str(), AT_FDCWD, w.lockPath.c_str(), RENAME_EXCHANGE);
            close(fresh);
            otherReader = readLockedOpen(w.lockPath);
        };
    };
    world.onLinked = [&] { ++linked; };
    // The first reader moves on from the file swapped out, as a reader that
    // re-locks every new lock file does.
    world.onPause = [&] {
        if (otherReader >= 0 && w.reader >= 0) {
            close(w.reader);
            w.reader = -1;
        }
    };
    EXPECT_EQ(addWatched(w.host), kWallAddStored);
    EXPECT_EQ(linked, 0) << "the door took to links on a file system that swaps names";
    EXPECT_EQ(w.host.readDataFile("TAVI_1LN.1"), wallRecord("New", "the new line"));
    close(otherReader);
    if (w.reader >= 0) close(w.reader);
}

// Where the file system cannot swap two names (bindfs and other FUSE file
// systems, NFS), a link and a rename put the new lock file in: the line is
// stored at once, the crash's note in the old file carried over and
// settled, and what is left is what a swap leaves.
TEST(WallLock, WhereNamesCannotBeSwappedALinkAndARenamePutTheNewFileIn) {
    for (bool noted : {false, true}) {
        SCOPED_TRACE(noted ? "a crash's note in the lock file" : "an empty lock file");
        ScriptedHost host;
        if (noted) crashedRotation(host);
        else plainWall(host);
        const ino_t old = inodeOf(host.dataPath("TAVI.LCK"));
        int reader = readLockedOpen(host.dataPath("TAVI.LCK"));
        ASSERT_GE(reader, 0);
        world = {};
        world.cannotSwap = true;
        EXPECT_EQ(addWatched(host), kWallAddStored);
        EXPECT_LT(host.clockMs, static_cast<uint64_t>(kWallLockWaitMs)) << "no wait for the reader";
        expectOneAdd(host, "a link and a rename");
        EXPECT_NE(inodeOf(host.dataPath("TAVI.LCK")), old) << "a new lock file";
        EXPECT_EQ(inodeOf(host.dataPath(kSwapName)), old) << "the old one, which the reader holds, stays";
        EXPECT_EQ(host.readDataFile(kSwapName), "") << "emptied";
        EXPECT_FALSE(host.dataFileExists("TAVI_LCK.NEW"));
        struct stat st;
        EXPECT_EQ(stat(host.dataPath("TAVI.LCK").c_str(), &st), 0);
        EXPECT_EQ(st.st_nlink, 1u);
        bool logged = false;
        for (const std::string& line : host.log) logged = logged || line.find("made afresh") != std::string::npos;
        EXPECT_TRUE(logged);
        close(reader);
    }
}

// While a link and a rename put the old lock file out, no door holds it: a
// door that comes for its lock the moment the reader lets go (its file
// still TAVI.LCK, or just put out) does not get it, so no door works on a
// file whose lock the next holder may not see through its other name.
TEST(WallLock, NoDoorHoldsTheOldFileWhileALinkAndARenamePutItOut) {
    ReadLockedWall wall;
    ASSERT_GE(wall.reader, 0);
    ScriptedHost& host = wall.host;
    int door = open(wall.lockPath.c_str(), O_RDWR);
    ASSERT_GE(door, 0);
    world.cannotSwap = true;
    bool tried = false;
    world.onLinked = [&] {
        close(wall.reader);
        tried = true;
        if (lockFirstByte(door, F_WRLCK)) world.faults.push_back("a door took the old file's lock as it was put out");
    };
    EXPECT_EQ(addWatched(host), kWallAddStored);
    EXPECT_TRUE(tried);
    EXPECT_EQ(world.faults, std::vector<std::string>{});
    expectOneAdd(host, "a door at the old file");
    close(door);
}

// The same on a real FUSE file system (bindfs, started by the test), which
// refuses to swap names and gives each name of a file a node of its own: a
// reader of the lock file stalls no add, the crash's note in the old file
// is carried over and settled once, and the old file's second name goes.
TEST(WallLock, OnAFuseFileSystemAReaderOfTheLockFileStallsNoAdd) {
    TempDir tmp;
    FuseMount fuse(tmp.path() + "/real", tmp.path() + "/fuse");
    if (!fuse.mounted) GTEST_SKIP() << fuse.whyNot << "; the system-call table's refused swap tests the same steps";
    if (swapsNames(fuse.at)) GTEST_SKIP() << "this bindfs swaps names: there is nothing to stand in for";
    const std::string data = fuse.at + "/data";
    ASSERT_EQ(mkdir(data.c_str(), 0770), 0);
    for (int n = 1; n <= kWall; ++n) {
        writeFileBytes(data + "/TAVI_1LN." + std::to_string(n), wallRecord("W" + std::to_string(n), "line " + std::to_string(n)));
    }
    writeFileBytes(data + "/TAVI_HST.LOG", kEarlier + kEntry5);
    writeFileBytes(data + "/TAVI.LCK", noteOfLine5());
    chmod((data + "/TAVI.LCK").c_str(), 0644);
    int reader = readLockedOpen(data + "/TAVI.LCK");
    ASSERT_GE(reader, 0);
    ScriptedHost host;
    host.load({data, std::to_string(kWall), "M"});
    WallAddResult result = kWallAddNotStored;
    host.call([&] { result = addWallLine("New", "the new line"); });
    close(reader);
    EXPECT_EQ(result, kWallAddStored);
    EXPECT_LT(host.clockMs, static_cast<uint64_t>(kWallLockWaitMs)) << "no wait for the reader";
    EXPECT_EQ(readFileBytes(data + "/TAVI_HST.LOG"), kEarlier + kEntry5) << "line 5 is logged once";
    EXPECT_EQ(readFileBytes(data + "/TAVI_1LN.1"), wallRecord("New", "the new line"));
    EXPECT_EQ(readFileBytes(data + "/TAVI_1LN.5"), wallRecord("W4", "line 4"));
    EXPECT_EQ(readFileBytes(data + "/TAVI.LCK"), "") << "no note is left";
    EXPECT_EQ(readFileBytes(data + "/" + kSwapName), "") << "the old file's note is not left to settle again";
    EXPECT_FALSE(fileExists(data + "/TAVI_LCK.NEW"));
    resetWallPlace();  // the mount goes before the next run holds another
}

// A second door, in a process of its own, that found the reader in the way
// too and is about to make the lock file afresh: it stops at its open of
// the swap name until the door under test has swapped, then takes one step
// and ends at its first pause.
struct SecondDoor {
    pid_t pid = -1;
    int stopped[2] = {-1, -1};  // it writes a byte when it stops
    int go[2] = {-1, -1};       // a byte from the test lets it go on
};
SecondDoor second;

int secondDoorOpen(const char* path, int flags, mode_t mode) {
    static bool stoppedOnce = false;
    if (!stoppedOnce && std::strstr(path, kSwapName) != nullptr) {
        stoppedOnce = true;
        char c = 's';
        if (write(second.stopped[1], &c, 1) != 1 || read(second.go[0], &c, 1) != 1) _exit(2);
    }
    return open(path, flags, mode);
}

void secondDoorPause(int32_t) { _exit(0); }

TEST(WallLock, ASecondDoorNeverSwapsANotedFileBackUnderAHolder) {
    ScriptedHost host;
    crashedRotation(host);
    int reader = readLockedOpen(host.dataPath("TAVI.LCK"));
    ASSERT_GE(reader, 0);
    ASSERT_EQ(pipe(second.stopped), 0);
    ASSERT_EQ(pipe(second.go), 0);
    host.load({"DATA", std::to_string(kWall), "M"});
    second.pid = fork();
    ASSERT_GE(second.pid, 0);
    if (second.pid == 0) {
        alarm(10);
        close(reader);  // the reader's lock stays with the test's open
        dosResetSyscalls();
        waitForLocksInPauses();
        dosSetSyscall("open", reinterpret_cast<DosSyscallPtr>(secondDoorOpen));
        bbs.sleep_ms = secondDoorPause;
        lockWall(1000, nullptr);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(second.stopped[0], &c, 1), 1);
    world = {};
    // Once the door under test has put its new file in and holds the lock of
    // it, before it looks at the old one, which holds the note, the reader
    // lets go of the old one and the second door goes on.
    world.onSwapped = [&] {
        world.onSwapNameOpen = [&] {
            close(reader);
            char go = 'g';
            EXPECT_EQ(write(second.go[1], &go, 1), 1);
            waitpid(second.pid, nullptr, 0);
        };
    };
    EXPECT_EQ(addWatched(host), kWallAddStored);
    expectOneAdd(host, "a second door after the swap");
    EXPECT_EQ(host.readDataFile(kSwapName), "");
    for (int fd : {second.stopped[0], second.stopped[1], second.go[0], second.go[1]}) close(fd);
}

TEST(WallLock, WhatAKilledReplacementLeavesIsSettled) {
    const struct {
        const char* what;
        std::string lock;     // TAVI.LCK
        std::string swapped;  // the file under the replacement's name
        bool readerOnSwapped; // a reader still holds that one
    } cases[] = {
        {"killed once the new file was made", noteOfLine5(), "", false},
        {"killed after the swap", "", noteOfLine5(), false},
        {"killed after the swap, the reader still on the old file", "", noteOfLine5(), true},
        {"killed after the note was carried over", noteOfLine5(), noteOfLine5(), false},
    };
    for (const auto& c : cases) {
        ScriptedHost host;
        crashedRotation(host);
        host.writeDataFile("TAVI.LCK", c.lock);
        host.writeDataFile(kSwapName, c.swapped);
        int reader = -1;
        if (c.readerOnSwapped) {
            reader = readLockedOpen(host.dataPath(kSwapName));
            ASSERT_GE(reader, 0) << c.what;
        }
        world = {};
        EXPECT_EQ(addWatched(host), kWallAddStored) << c.what;
        expectOneAdd(host, c.what);
        EXPECT_EQ(host.readDataFile(kSwapName), "") << c.what << ": the old file's note is not left to settle again";
        if (reader >= 0) close(reader);
    }
}

// What a replacement by a link and a rename leaves when it is killed: the
// new file made under TAVI_LCK.NEW, then the old file under the swap name
// as a second name of TAVI.LCK too (the rename not made), each with the
// reader still on the old file; and a second name left by a replacement
// whose reader has gone. The next add stores its line, settles the note
// once, and the second name goes; the empty new file goes with the next
// replacement (or a repair).
TEST(WallLock, WhatAKilledReplacementByALinkLeavesIsSettled) {
    const struct {
        const char* what;
        bool linked;  // the old file under the swap name too
        bool reader;  // a reader still holds the old file
    } cases[] = {
        {"killed once the new file was made", false, true},
        {"killed after the link", true, true},
        {"killed after the link, the reader gone since", true, false},
    };
    for (const auto& c : cases) {
        ScriptedHost host;
        crashedRotation(host);
        host.writeDataFile("TAVI_LCK.NEW", "");
        if (c.linked) {
            ASSERT_EQ(link(host.dataPath("TAVI.LCK").c_str(), host.dataPath(kSwapName).c_str()), 0) << c.what;
        }
        int reader = c.reader ? readLockedOpen(host.dataPath("TAVI.LCK")) : -1;
        ASSERT_EQ(reader >= 0, c.reader) << c.what;
        world = {};
        world.cannotSwap = true;
        EXPECT_EQ(addWatched(host), kWallAddStored) << c.what;
        expectOneAdd(host, c.what);
        EXPECT_EQ(host.readDataFile(kSwapName), "") << c.what << ": the old file's note is not left to settle again";
        EXPECT_EQ(host.dataFileExists(kSwapName), c.reader) << c.what << ": only the file the reader holds stays";
        EXPECT_EQ(host.dataFileExists("TAVI_LCK.NEW"), !c.reader) << c.what;
        if (reader >= 0) close(reader);
    }
}

// The note of an import's batch is as long as its lines make it: one of
// forty lines, whose entries got in before a crash, lies under the swap
// name and is carried over whole, even when a carry of it was cut short.
// The wall ends as where no lock file was ever swapped.
TEST(WallLock, ABatchsLongNoteIsCarriedOverWhole) {
    ScriptedHost reference;
    plainWall(reference);
    reference.load({"DATA", std::to_string(kWall), "M"});
    crashBatch(reference, 40, kBatchCutAfterEntries);
    const std::string note = reference.readDataFile("TAVI.LCK");
    ASSERT_GT(note.size(), 2000u);
    world = {};
    ASSERT_EQ(addWatched(reference), kWallAddStored);
    const struct {
        const char* what;
        std::string lock;  // TAVI.LCK when the next door comes
    } cases[] = {
        {"killed after the swap", ""},
        {"killed while its note was carried over", note.substr(0, 700)},
        {"killed after the carry", note},
    };
    for (const auto& c : cases) {
        ScriptedHost host;
        plainWall(host);
        host.load({"DATA", std::to_string(kWall), "M"});
        crashBatch(host, 40, kBatchCutAfterEntries);
        ASSERT_EQ(host.readDataFile("TAVI.LCK"), note) << c.what;
        host.writeDataFile(kSwapName, note);
        host.writeDataFile("TAVI.LCK", c.lock);
        world = {};
        EXPECT_EQ(addWatched(host), kWallAddStored) << c.what;
        for (const char* name : {"TAVI_1LN.1", "TAVI_1LN.2", "TAVI_1LN.5", "TAVI_HST.LOG", "TAVI.LCK"}) {
            EXPECT_EQ(host.readDataFile(name), reference.readDataFile(name)) << c.what << ": " << name;
        }
        EXPECT_EQ(host.readDataFile(kSwapName), "") << c.what;
    }
}

}  // namespace
