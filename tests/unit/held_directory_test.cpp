// The data directory swapped for a link to another directory in the middle
// of a run, as anyone who may write the directory above it can do while
// root runs the door: the run goes on in the directory it began with, and
// nothing it does reaches the other one. The swap is made between two
// system calls of a caller's add, at every one of them in turn.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/dos_syscalls.h"
#include "tests/support/crash_sweep.h"
#include "tests/support/scripted_host.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wall_files.h"

namespace {

constexpr int kWall = 5;

// The swap a run's system calls make: at the at-th call that takes a path,
// the data directory goes to held and a link to other takes its name.
struct {
    std::string dir, held, other;
    long at;          // the call to swap at
    long calls;       // calls that took a path so far
    bool swapped;     // the swap was made
    bool heldFirst;   // the run had held its data directory by then
} swap;

void swapAtItsCall(const char* path, int flags) {
    if ((flags & O_PATH) != 0 && swap.dir == path && !swap.swapped) swap.heldFirst = true;
    if (++swap.calls != swap.at) return;
    swap.swapped = rename(swap.dir.c_str(), swap.held.c_str()) == 0 && symlink(swap.other.c_str(), swap.dir.c_str()) == 0;
}

template <class Fn>
Fn original(const char* name) {
    return reinterpret_cast<Fn>(dosOriginalSyscall(name));
}

using TwoPaths = int (*)(const char*, const char*);

int swappingOpen(const char* path, int flags, mode_t mode) {
    // Counted after the call, so that the run's hold of the directory is
    // told from a swap made before it.
    int fd = original<int (*)(const char*, int, mode_t)>("open")(path, flags, mode);
    int saved = errno;
    swapAtItsCall(path, flags);
    errno = saved;
    return fd;
}
int swappingStat(const char* path, struct stat* st) {
    swapAtItsCall(path, 0);
    return original<int (*)(const char*, struct stat*)>("stat")(path, st);
}
int swappingUnlink(const char* path) {
    swapAtItsCall(path, 0);
    return original<int (*)(const char*)>("unlink")(path);
}
int swappingRename(const char* from, const char* to) {
    swapAtItsCall(from, 0);
    return original<TwoPaths>("renameat2")(from, to);
}
int swappingLink(const char* from, const char* to) {
    swapAtItsCall(from, 0);
    return original<TwoPaths>("link")(from, to);
}


TEST(HeldDirectory, ADataDirectorySwappedForALinkAtAnyStepOfAnAddGetsNothingIntoTheOther) {
    const SweptAdd& add = sweptAdd(kSweptCallerName);
    long runs = 0;
    long stored = 0;
    for (long at = 1;; ++at) {
        ScriptedHost host;
        resetSweptWall(host, kWall, add.ini);
        const std::string before = directoryEntries(host.dataDir());
        swap = {};
        swap.dir = host.dataDir();
        swap.held = host.root() + "/held";
        swap.other = host.root() + "/other";
        swap.at = at;
        ASSERT_EQ(mkdir(swap.other.c_str(), 0770), 0);
        dosResetSyscalls();
        dosSetSyscall("open", reinterpret_cast<DosSyscallPtr>(swappingOpen));
        dosSetSyscall("stat", reinterpret_cast<DosSyscallPtr>(swappingStat));
        dosSetSyscall("unlink", reinterpret_cast<DosSyscallPtr>(swappingUnlink));
        dosSetSyscall("renameat2", reinterpret_cast<DosSyscallPtr>(swappingRename));
        dosSetSyscall("link", reinterpret_cast<DosSyscallPtr>(swappingLink));
        runSweptAdd(kSweptCallerName, host, kWall);
        dosResetSyscalls();
        if (!swap.swapped) break;  // the add made fewer calls
        ++runs;
        EXPECT_EQ(directoryEntries(swap.other), "") << "swapped at call " << at;
        if (swap.heldFirst) {
            EXPECT_EQ(checkWallAfterCrash(swap.held, kWall, sweptWallLines(kWall), {add.added}, true), "")
                << "swapped at call " << at << ": the add goes on in the directory it began with";
            ++stored;
        } else {
            EXPECT_EQ(directoryEntries(swap.held), before) << "swapped at call " << at << ": a link is no data directory";
        }
        unlink(swap.dir.c_str());
        rename(swap.held.c_str(), swap.dir.c_str());
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(stored, 20) << "of " << runs << " runs";
}

}  // namespace

namespace {

// A data directory that is another user's link when the run starts is
// none of the run's: the run ends before it shows a wall, the BBS log says
// why, and the directory the link names gets nothing. A link of the run's
// own user (root's, run as root) is the sysop's own, and the add goes
// through it.
TEST(HeldDirectory, ADataDirectoryThatIsAnotherUsersLinkIsRefusedAndLogged) {
    const SweptAdd& add = sweptAdd(kSweptCallerName);
    for (bool foreign : {true, false}) {
        SCOPED_TRACE(foreign ? "another user's link" : "a link of the run's own user");
        if (foreign && geteuid() != 0) {
            std::fprintf(stderr, "not run as root: no link of another user's can be made\n");
            continue;
        }
        ScriptedHost host;
        resetSweptWall(host, kWall, add.ini);
        const std::string real = host.root() + "/real";
        ASSERT_EQ(rename(host.dataDir().c_str(), real.c_str()), 0);
        ASSERT_EQ(symlink(real.c_str(), host.dataDir().c_str()), 0);
        if (foreign) {
            ASSERT_EQ(lchown(host.dataDir().c_str(), 4242, 4242), 0);
        }
        const std::string before = directoryEntries(real);
        runSweptAdd(kSweptCallerName, host, kWall);
        if (!foreign) {
            EXPECT_EQ(checkWallAfterCrash(real, kWall, sweptWallLines(kWall), {add.added}, true), "");
            continue;
        }
        EXPECT_EQ(directoryEntries(real), before);
        EXPECT_EQ(host.output, "\f\n\x01 Path For Tavi Files Is Not A Directory \t");
        EXPECT_EQ(host.log, std::vector<std::string>{"TAVI: the data directory '" + host.dataDir() +
                                                     "' is a symbolic link of another user's, which is not "
                                                     "followed: give the directory itself"});
    }
}

}  // namespace
