// A wait for a region lock blocks on the lock itself: another process that
// holds it lets go, and the waiter has it; the wait's own timer ends it
// when the lock is held throughout, whatever else signals the process
// meanwhile; every call of it goes through the system-call table. The wall
// lock waits so, and tells the caller only of a wait a caller would notice.
// The other process moves when the waiter is seen blocked on its lock (in
// /proc/locks), never after a time.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/dos_file.h"
#include "platform/dos_syscalls.h"
#include "tests/support/crash_sweep.h"
#include "tests/support/scripted_host.h"
#include "tests/support/temp_dir.h"
#include "wall/wall_lock.h"

namespace {

// Whether /proc/locks shows a lock request blocked on the file ino.
bool someoneWaitsOn(ino_t ino) {
    std::ifstream locks("/proc/locks");
    const std::string file = ":" + std::to_string(ino) + " ";
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos && line.find(file) != std::string::npos) return true;
    }
    return false;
}

void waitUntilSomeoneWaitsOn(ino_t ino) {
    while (!someoneWaitsOn(ino)) usleep(500);
}

// The POSIX timers this process has (/proc/self/timers), deleted: a timer
// left behind would go on firing.
int timersLeft() {
    std::ifstream timers("/proc/self/timers");
    int left = 0;
    for (std::string line; std::getline(timers, line);) {
        if (line.compare(0, 4, "ID: ") != 0) continue;
        ++left;
        timer_delete(reinterpret_cast<timer_t>(static_cast<intptr_t>(std::stol(line.substr(4)))));
    }
    return left;
}

// Reads one byte from fd within ten seconds; false on time-out or end.
bool readByte(int fd, char* c) {
    struct pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, 10000) == 1 && read(fd, c, 1) == 1;
}

// A process of its own that holds a write lock on the first byte of a file
// until let go: when the test says, or as soon as someone waits for it.
struct OtherHolder {
    pid_t pid = -1;
    int toTest[2] = {-1, -1};
    int toHolder[2] = {-1, -1};

    enum LetGo { kWhenTold, kWhenWaitedFor };

    // Holds path's lock; before it lets go, marker (when not empty) says
    // "released".
    bool start(const std::string& path, LetGo letGo, const std::string& marker = "") {
        if (pipe(toTest) != 0 || pipe(toHolder) != 0) return false;
        pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            alarm(20);  // never outlive a lost test
            int fd = writeLockedOpen(path);
            char c = fd >= 0 ? 'y' : 'n';
            if (write(toTest[1], &c, 1) != 1) _exit(2);
            struct stat st;
            if (fstat(fd, &st) != 0) _exit(2);
            if (letGo == kWhenWaitedFor) {
                waitUntilSomeoneWaitsOn(st.st_ino);
            } else {
                readByte(toHolder[0], &c);
            }
            if (!marker.empty()) writeFileBytes(marker, "released");
            close(fd);
            _exit(0);
        }
        char c = 0;
        return readByte(toTest[0], &c) && c == 'y';
    }
    void tell() {
        char c = 'g';
        if (write(toHolder[1], &c, 1) != 1) ADD_FAILURE() << "the holder is gone";
    }
    ~OtherHolder() {
        if (pid > 0) {
            tell();
            waitpid(pid, nullptr, 0);
        }
        for (int fd : {toTest[0], toTest[1], toHolder[0], toHolder[1]}) {
            if (fd >= 0) close(fd);
        }
    }
};

class DosLockWait : public ::testing::Test {
protected:
    void SetUp() override {
        dosResetSyscalls();  // the layer's calls as the system makes them, a timer with them
        writeFileBytes(native(), "");
    }
    void TearDown() override {
        dosCloseAll();
        dosResetSyscalls();
    }
    // Starts other holding the lock file until told; the handle of this
    // process's open of it.
    int openHeldByAnother(OtherHolder* other) {
        if (!other->start(native(), OtherHolder::kWhenTold)) return -1;
        return dosOpen(door().c_str(), kDosReadWrite, kDosDenyNone);
    }
    std::string door() const { return dir.path() + "\\TAVI.LCK"; }
    std::string native() const { return dir.path() + "/TAVI.LCK"; }
    std::string marker() const { return dir.path() + "/marker"; }
    TempDir dir;
};

TEST_F(DosLockWait, TheWaiterHasTheLockOnceItsHolderLetsGo) {
    OtherHolder other;
    ASSERT_TRUE(other.start(native(), OtherHolder::kWhenWaitedFor, marker()));
    int h = dosOpen(door().c_str(), kDosReadWrite, kDosDenyNone);
    ASSERT_GE(h, 0);
    ASSERT_FALSE(dosLockRegion(h, 0, 1)) << "the other holds it";
    EXPECT_TRUE(dosLockRegionWaiting(h, 0, 1, 10000));
    EXPECT_EQ(readFileBytes(marker()), "released") << "had before the other let go";
    int second = dosOpen(door().c_str(), kDosReadWrite, kDosDenyNone);
    EXPECT_FALSE(dosLockRegion(second, 0, 1)) << "the lock is the waiter's";
    EXPECT_EQ(timersLeft(), 0);
}

TEST_F(DosLockWait, AWaitForALockHeldThroughoutEndsByItsTimer) {
    OtherHolder other;
    int h = openHeldByAnother(&other);
    ASSERT_GE(h, 0);
    EXPECT_FALSE(dosLockRegionWaiting(h, 0, 1, 30));
    EXPECT_EQ(dosLastError(), kDosLockViolation);
    EXPECT_EQ(timersLeft(), 0);
    // The timer's signal, blocked by whoever ran the program, still ends it.
    sigset_t timerSignal, old;
    sigemptyset(&timerSignal);
    sigaddset(&timerSignal, SIGRTMIN);
    ASSERT_EQ(sigprocmask(SIG_BLOCK, &timerSignal, &old), 0);
    EXPECT_FALSE(dosLockRegionWaiting(h, 0, 1, 30));
    EXPECT_EQ(dosLastError(), kDosLockViolation);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    EXPECT_EQ(timersLeft(), 0);
}

volatile sig_atomic_t hangUps = 0;
void onHangUp(int) { hangUps = hangUps + 1; }

TEST_F(DosLockWait, OtherSignalsDoNotEndTheWait) {
    struct sigaction action = {};
    action.sa_handler = onHangUp;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // as the native host catches a hang-up: it interrupts
    struct sigaction old;
    ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
    hangUps = 0;
    struct stat st;
    ASSERT_EQ(stat(native().c_str(), &st), 0);
    // The other holds the lock, signals the waiter while it waits, and lets
    // go once it waits again.
    pid_t waiter = getpid();
    pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        alarm(20);
        if (writeLockedOpen(native()) < 0) _exit(2);
        writeFileBytes(marker(), "held");
        waitUntilSomeoneWaitsOn(st.st_ino);
        kill(waiter, SIGUSR1);
        usleep(1000);
        waitUntilSomeoneWaitsOn(st.st_ino);
        writeFileBytes(marker(), "released");
        _exit(0);
    }
    while (readFileBytes(marker()) != "held") usleep(500);
    int h = dosOpen(door().c_str(), kDosReadWrite, kDosDenyNone);
    ASSERT_GE(h, 0);
    EXPECT_TRUE(dosLockRegionWaiting(h, 0, 1, 10000));
    EXPECT_EQ(readFileBytes(marker()), "released");
    EXPECT_EQ(hangUps, 1);
    int status = 0;
    waitpid(other, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(timersLeft(), 0);
}

TEST_F(DosLockWait, EveryCallOfAWaitIsInTheTableAndAnyOfThemMayFail) {
    OtherHolder other;
    int h = openHeldByAnother(&other);
    ASSERT_GE(h, 0);
    dosResetSyscalls();
    ASSERT_FALSE(dosLockRegionWaiting(h, 0, 1, 20));
    const long calls = dosSyscallCount();
    // The signal's mask, the timer made, set and deleted, the lock call.
    EXPECT_GE(calls, 5);
    EXPECT_EQ(timersLeft(), 0);
    for (long n = 1; n <= calls; ++n) {
        for (int err : {EIO, EINTR, EAGAIN}) {
            dosFailNthCall(n, err);
            EXPECT_FALSE(dosLockRegionWaiting(h, 0, 1, 20)) << "call " << n << " failing with " << err;
            dosFailNthCall(0, 0);
            timersLeft();  // one whose delete failed, as a delete never does but here
            int probe = dosOpen(door().c_str(), kDosReadWrite, kDosDenyNone);
            EXPECT_FALSE(dosLockRegion(probe, 0, 1)) << "the other still holds it";
            dosClose(probe);
        }
    }
    // Once the other has let go, a wait that could not be made is still
    // never taken for a lock in the way.
    other.tell();
    waitpid(other.pid, nullptr, 0);
    other.pid = -1;
    for (long n = 1; n <= calls; ++n) {
        dosFailNthCall(n, EIO);
        bool had = dosLockRegionWaiting(h, 0, 1, 20);
        dosFailNthCall(0, 0);
        timersLeft();
        if (!had) {
            EXPECT_NE(dosLastError(), kDosLockViolation) << "call " << n;
        }
        dosUnlockRegion(h, 0, 1);
    }
}

// The wall lock, taken as a caller's add takes it, with a notice that
// counts its calls and tells the other holder.
int notices = 0;
int noticePipe = -1;
void countNotice() {
    ++notices;
    char c = 'n';
    if (noticePipe >= 0 && write(noticePipe, &c, 1) != 1) ADD_FAILURE() << "the holder is gone";
}

struct WallLockCall {
    int lock = -1;
    WallLockResult why = kWallLockFailed;
};

// Takes the wall lock of host's data directory as an add does, with the
// layer's own timer (the scripted host's pauses do not pass the time the
// other process holds it).
WallLockCall lockAsAnAdd(ScriptedHost& host) {
    host.load({"DATA", "5", "M"});
    WallLockCall call;
    host.call([&] {
        dosSetSyscall("timer_create", nullptr);
        call.lock = lockWallWaiting(countNotice, &call.why);
        unlockWall(call.lock);
        dosResetSyscalls();
    });
    return call;
}

// The pauses the door made other than to write its output out.
size_t pausesOf(const ScriptedHost& host) {
    size_t pauses = 0;
    for (const HostEvent& e : host.eventsNamed("sleep_ms")) pauses += e.detail != "0" ? 1 : 0;
    return pauses;
}

TEST(WallLockWait, AWriterHandedTheWallAtOnceIsToldNothing) {
    ScriptedHost host;
    const std::string marker = host.dataPath("marker");
    OtherHolder other;
    ASSERT_TRUE(other.start(host.dataPath("TAVI.LCK"), OtherHolder::kWhenWaitedFor, marker));
    notices = 0;
    noticePipe = -1;
    WallLockCall call = lockAsAnAdd(host);
    EXPECT_GE(call.lock, 0);
    EXPECT_EQ(call.why, kWallLockHeld);
    EXPECT_EQ(readFileBytes(marker), "released");
    EXPECT_EQ(notices, 0) << "told of a wait no caller notices";
    EXPECT_EQ(pausesOf(host), 0u) << "waited in pauses, not on the lock";
}

TEST(WallLockWait, AWriterKeptWaitingIsToldAndThenHasTheWall) {
    ScriptedHost host;
    OtherHolder other;
    ASSERT_TRUE(other.start(host.dataPath("TAVI.LCK"), OtherHolder::kWhenTold));
    // The notice lets the other go.
    notices = 0;
    noticePipe = other.toHolder[1];
    WallLockCall call = lockAsAnAdd(host);
    noticePipe = -1;
    EXPECT_GE(call.lock, 0);
    EXPECT_EQ(call.why, kWallLockHeld);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(pausesOf(host), 0u);
}

}  // namespace
