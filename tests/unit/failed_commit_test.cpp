// Every commit of an add made to fail with EIO in turn: the add never says a
// line is stored that the disk did not confirm, the caller reads why and the
// BBS log keeps the line for the sysop, and nothing stored before is lost,
// doubled or torn.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/dos_syscalls.h"
#include "tests/support/crash_sweep.h"
#include "tests/support/scripted_host.h"
#include "wall/wall_add.h"

namespace {

constexpr int kWall = 5;
const StoredLine kNext = {"Next", "the next caller's line"};

// The fsyncs of a run, and the one that fails (0 for none).
struct FsyncCount {
    int calls;   // fsyncs made so far
    int failAt;  // the count at which one fails; 0 for none
} fsyncs;

int countedFsync(int fd) {
    if (++fsyncs.calls == fsyncs.failAt) {
        errno = EIO;
        return -1;
    }
    return reinterpret_cast<int (*)(int)>(dosOriginalSyscall("fsync"))(fd);
}

// Makes the add of kind on a fresh swept wall with its failAt-th fsync
// failing; returns whether it said the line is stored, and sets *commits to
// the fsyncs it made.
bool addWithFailingCommit(SweptAddKind kind, int failAt, ScriptedHost& host, int* commits) {
    const SweptAdd& add = sweptAdd(kind);
    resetSweptWall(host, kWall, add.ini);
    fsyncs = {0, failAt};
    dosSetSyscall("fsync", reinterpret_cast<DosSyscallPtr>(countedFsync));
    WallAddResult result = kWallAddStored;
    if (kind == kSweptKnownName) {
        host.load({"DATA", std::to_string(kWall), "M"});
        host.call([&] { result = addWallLine(add.added.name.c_str(), add.added.text.c_str()); });
    } else {
        runSweptAdd(kind, host, kWall);
        if (host.output.find("Your one-liner was not stored: ") != std::string::npos) result = kWallAddNotStored;
    }
    dosSetSyscall("fsync", nullptr);
    *commits = fsyncs.calls;
    return result == kWallAddStored;
}

TEST(FailedCommit, AnAddIsToldStoredOnlyWhenEveryCommitHeld) {
    const struct {
        SweptAddKind kind;
        const char* what;
    } adds[] = {
        {kSweptCallerName, "a caller's add"},
        {kSweptFreeAlias, "an add under a free alias"},
        {kSweptKnownName, "an add with a known name"},
    };
    const std::vector<StoredLine> before = sweptWallLines(kWall);
    for (const auto& a : adds) {
        const SweptAdd& add = sweptAdd(a.kind);
        int commits = 0;
        {
            ScriptedHost host;
            EXPECT_TRUE(addWithFailingCommit(a.kind, 0, host, &commits)) << a.what;
        }
        // The history, the note before it and after it, the oldest line's
        // delete, the new line's bytes and its name at the least.
        EXPECT_GE(commits, 6) << a.what;
        for (int k = 1; k <= commits; ++k) {
            const std::string where = std::string(a.what) + ", commit " + std::to_string(k) + " of " +
                                      std::to_string(commits) + " failing";
            ScriptedHost host;
            int made = 0;
            EXPECT_FALSE(addWithFailingCommit(a.kind, k, host, &made)) << where;
            if (a.kind != kSweptKnownName) {
                bool logged = false;
                for (const std::string& line : host.log) {
                    logged = logged || (line.find("was not stored (") != std::string::npos &&
                                        line.find(add.added.text) != std::string::npos);
                }
                EXPECT_TRUE(logged) << where << ": the BBS log keeps the line";
            }
            EXPECT_EQ(checkWallAfterCrash(host.dataDir(), kWall, before, {add.added}, false), "")
                << where;
            ScriptedHost next;
            next.load({host.dataDir(), std::to_string(kWall), "M"});
            WallAddResult result = kWallAddNotStored;
            next.call([&] { result = addWallLine(kNext.name.c_str(), kNext.text.c_str()); });
            EXPECT_EQ(result, kWallAddStored) << where << ": the next add";
            EXPECT_EQ(checkWallAfterCrash(host.dataDir(), kWall, before, {kNext}, true), "")
                << where << ", then the next add";
            EXPECT_EQ(checkWallAfterCrash(host.dataDir(), kWall, before, {add.added}, false), "")
                << where << ", then the next add";
        }
    }
}

}  // namespace
