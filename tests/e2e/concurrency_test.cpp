// Many nodes adding lines to one wall at the same moment, each a real tavi
// process with its caller on standard input and output (pipes), started
// together after every one of them shows its menu. Afterwards every line is
// stored exactly once, on the wall or in the history, and no stored file is
// torn.
//
// The load is set by the environment, so a benchmark can run the same
// driver harder:
//   TAVI_CONCURRENCY_NODES=64 TAVI_CONCURRENCY_ROUNDS=10
//     build/tests/tavi_e2e_tests --gtest_filter='Concurrency.*'
// (both on one command line)
// (TAVI_CONCURRENCY_WALL sets the wall's size, 15 by default.)
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "tests/support/door_nodes.h"
#include "tests/support/fuse_mount.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wall_files.h"

namespace {

int fromEnvironment(const char* name, int fallback, int least, int most) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return fallback;
    int n = std::atoi(value);
    return n < least ? least : n > most ? most : n;
}

std::string callerName(int node) {
    char name[32];
    std::snprintf(name, sizeof name, "Caller %02d", node);
    return name;
}

std::string lineText(int round, int node) {
    char text[64];
    std::snprintf(text, sizeof text, "Round %d from node %d, all at once.", round, node);
    return text;
}

// Where a stored line came from: the round (0 for the wall the test began
// with) and the node or old position.
struct Origin {
    int round;
    int index;
};

struct Wall {
    TempDir tmp;
    std::unique_ptr<FuseMount> fuse;  // where the data directory lies on one
    std::string data;
    std::string system = tmp.path() + "/system";
    int nodes, rounds, wallSize;
    std::map<std::string, Origin> expected;  // "name\ntext" -> where it came from

    // The data directory on a FUSE file system (bindfs) when onFuse; see
    // fuse->mounted.
    Wall(int n, int r, int w, bool onFuse = false) : nodes(n), rounds(r), wallSize(w) {
        if (onFuse) fuse = std::make_unique<FuseMount>(tmp.path() + "/real", tmp.path() + "/fuse");
        data = (fuse != nullptr ? fuse->at : tmp.path()) + "/data";
        mkdir(data.c_str(), 0755);
        mkdir(system.c_str(), 0755);
        // A full wall to begin with, so that the first lines added already
        // push old ones into the history.
        for (int k = 1; k <= wallSize; ++k) {
            std::string name = "Old Timer " + std::to_string(k);
            std::string text = "Old line " + std::to_string(k) + " of the first wall.";
            writeFileBytes(data + "/TAVI_1LN." + std::to_string(k), wallRecord(name, text));
            expected[name + "\n" + text] = {0, k};
        }
        for (int node = 1; node <= nodes; ++node) {
            writeFileBytes(tmp.path() + "/door32-" + std::to_string(node) + ".sys",
                           door32(callerName(node), node));
        }
    }

    // Runs one round: every node started, all callers' keys sent at the same
    // moment once every menu shows, every door waited for.
    void round(int r) {
        std::vector<Node> all(static_cast<size_t>(nodes));
        NodesGuard guard{all};
        for (int node = 1; node <= nodes; ++node) {
            ASSERT_TRUE(startNode({"-D", tmp.path() + "/door32-" + std::to_string(node) + ".sys",
                                   "--idle", "60", "--system-dir", system, data,
                                   std::to_string(wallSize)},
                                  &all[static_cast<size_t>(node - 1)]));
            expected[callerName(node) + "\n" + lineText(r, node)] = {r, node};
        }

        const long long startBudgetMs = 5000 + 150LL * nodes;
        long long deadline = nowMs() + startBudgetMs;
        for (;;) {
            int ready = 0;
            for (const Node& n : all) ready += n.output.find("View History") != std::string::npos;
            if (ready == nodes) break;
            ASSERT_LT(nowMs(), deadline) << "round " << r << ": only " << ready << " of " << nodes
                                         << " menus showed";
            for (const Node& n : all) ASSERT_FALSE(n.exited) << "a door ended before its menu";
            pumpNodes(all, 20);
        }

        // The barrier: "Use Real Name" (Right, Enter), the line, Enter, for
        // every caller in one sweep.
        std::vector<std::string> keys;
        for (int node = 1; node <= nodes; ++node) keys.push_back("\x1b[C\r" + lineText(r, node) + "\r");
        for (int node = 1; node <= nodes; ++node) {
            writeAll(all[static_cast<size_t>(node - 1)].toDoor, keys[static_cast<size_t>(node - 1)]);
        }

        deadline = nowMs() + startBudgetMs;
        for (;;) {
            int done = 0;
            for (const Node& n : all) done += n.exited;
            if (done == nodes) break;
            ASSERT_LT(nowMs(), deadline) << "round " << r << ": only " << done << " of " << nodes
                                         << " doors ended";
            pumpNodes(all, 20);
        }
        for (int node = 1; node <= nodes; ++node) {
            const Node& n = all[static_cast<size_t>(node - 1)];
            EXPECT_TRUE(WIFEXITED(n.status) && WEXITSTATUS(n.status) == 0)
                << "node " << node << " status " << n.status << "\n" << n.output;
            // Every line is stored (checkStore), so no caller may read otherwise.
            EXPECT_EQ(n.output.find("was not stored"), std::string::npos) << "round " << r << ", node " << node;
        }
    }

    // Runs every round; false when one failed fatally. *tookMs gets the time
    // they took.
    bool runRounds(long long* tookMs) {
        long long began = nowMs();
        for (int r = 1; r <= rounds; ++r) {
            SCOPED_TRACE("round " + std::to_string(r));
            round(r);
            if (::testing::Test::HasFatalFailure()) return false;
        }
        *tookMs = nowMs() - began;
        return true;
    }

    // Every line stored exactly once, nothing torn, and the rounds in order
    // from the oldest history entry to line 1.
    void checkStore() {
        std::vector<std::string> stored;  // oldest first
        std::string log = readFileBytes(data + "/TAVI_HST.LOG");
        std::vector<StoredLine> entries;
        std::string why;
        ASSERT_TRUE(parseHistory(log, &entries, &why)) << why;
        // No caller is asked for a name here, so no new line 1 can leave
        // the wall empty: every entry is a line somebody added.
        for (const StoredLine& e : entries) {
            // The history shows 17 columns of the name; every name here fits.
            stored.push_back(e.name + "\n" + e.text);
        }
        for (int k = wallSize; k >= 1; --k) {
            std::string path = data + "/TAVI_1LN." + std::to_string(k);
            ASSERT_TRUE(fileExists(path)) << "line " << k << " is missing";
            StoredLine line;
            ASSERT_TRUE(parseWallRecord(readFileBytes(path), &line, &why)) << "line " << k << ": " << why;
            stored.push_back(line.name + "\n" + line.text);
        }
        EXPECT_FALSE(fileExists(data + "/TAVI_1LN." + std::to_string(wallSize + 1)));

        std::map<std::string, int> seen;
        int lastRound = 0;
        for (const std::string& line : stored) {
            auto found = expected.find(line);
            ASSERT_NE(found, expected.end()) << "a line nobody added: " << line;
            EXPECT_EQ(++seen[line], 1) << "stored twice: " << line;
            EXPECT_GE(found->second.round, lastRound) << "out of round order: " << line;
            lastRound = found->second.round;
        }
        for (const auto& [line, origin] : expected) {
            EXPECT_EQ(seen.count(line), 1u) << "lost (round " << origin.round << "): " << line;
        }
        // The first wall leaves oldest first.
        for (int k = wallSize, i = 0; k >= 1 && i < static_cast<int>(stored.size()); --k, ++i) {
            EXPECT_EQ(expected[stored[static_cast<size_t>(i)]].index, k) << stored[static_cast<size_t>(i)];
        }
        EXPECT_EQ(entries.size(), static_cast<size_t>(nodes * rounds));
    }
};

// A program of another user that may only read TAVI.LCK and holds a read
// lock on its first byte, taking each new lock file the moment it can see
// and lock it, and letting the old one go then, until it is stopped.
struct Relocker {
    pid_t pid = -1;
    explicit Relocker(const std::string& path) {
        pid = fork();
        if (pid != 0) return;
        alarm(600);
        int held = -1;
        ino_t heldFile = 0;
        for (;;) {
            struct stat named;
            int fd = stat(path.c_str(), &named) == 0 && named.st_ino != heldFile ? open(path.c_str(), O_RDONLY) : -1;
            struct flock lock = {};
            lock.l_type = F_RDLCK;
            lock.l_whence = SEEK_SET;
            lock.l_len = 1;
            struct stat opened;
            if (fd >= 0 && fstat(fd, &opened) == 0 && fcntl(fd, F_OFD_SETLK, &lock) == 0) {
                if (held >= 0) close(held);
                held = fd;
                heldFile = opened.st_ino;
            } else if (fd >= 0) {
                close(fd);
            }
            usleep(200);
        }
    }
    ~Relocker() {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

TEST(Concurrency, NodesAddingLinesAtOnceLoseAndTearNothing) {
    Wall run(fromEnvironment("TAVI_CONCURRENCY_NODES", 16, 2, 256),
            fromEnvironment("TAVI_CONCURRENCY_ROUNDS", 3, 1, 1000),
            fromEnvironment("TAVI_CONCURRENCY_WALL", 15, 5, 999));
    long long tookMs = 0;
    if (!run.runRounds(&tookMs)) return;
    run.checkStore();
    std::printf("%d nodes x %d rounds on a wall of %d: %lld ms\n", run.nodes, run.rounds,
                run.wallSize, tookMs);
}

}  // namespace

namespace {

// The same load while a reader re-locks every new lock file: each add may
// have to make the lock file afresh, and still one door at a time holds the
// lock, no line is lost or doubled, and every caller is told the truth.
TEST(Concurrency, NodesAddingPastAReaderThatRelocksEveryLockFileLoseNothing) {
    Wall run(fromEnvironment("TAVI_CONCURRENCY_NODES", 32, 2, 256),
             fromEnvironment("TAVI_CONCURRENCY_ROUNDS", 3, 1, 1000),
             fromEnvironment("TAVI_CONCURRENCY_WALL", 15, 5, 999));
    writeFileBytes(run.data + "/TAVI.LCK", "");
    chmod((run.data + "/TAVI.LCK").c_str(), 0644);
    Relocker reader(run.data + "/TAVI.LCK");
    long long tookMs = 0;
    if (!run.runRounds(&tookMs)) return;
    run.checkStore();
    std::printf("%d nodes x %d rounds past a reader: %lld ms\n", run.nodes, run.rounds, tookMs);
}

// The same on a FUSE file system (bindfs, started by the test), which
// cannot swap names and gives each name of a file a node of its own: the
// lock files are put in by a link and a rename, and still one door at a
// time holds the lock, and no line is lost or doubled.
TEST(Concurrency, NodesAddingPastAReaderWhereNamesCannotBeSwappedLoseNothing) {
    Wall run(fromEnvironment("TAVI_CONCURRENCY_NODES", 12, 2, 256), fromEnvironment("TAVI_CONCURRENCY_ROUNDS", 2, 1, 1000),
             fromEnvironment("TAVI_CONCURRENCY_WALL", 15, 5, 999), true);
    if (!run.fuse->mounted) GTEST_SKIP() << run.fuse->whyNot;
    if (swapsNames(run.fuse->at)) GTEST_SKIP() << "this bindfs swaps names: there is nothing to stand in for";
    writeFileBytes(run.data + "/TAVI.LCK", "");
    chmod((run.data + "/TAVI.LCK").c_str(), 0644);
    long long tookMs = 0;
    {
        Relocker reader(run.data + "/TAVI.LCK");
        if (!run.runRounds(&tookMs)) return;
    }
    run.checkStore();
    std::printf("%d nodes x %d rounds past a reader on bindfs: %lld ms\n", run.nodes, run.rounds, tookMs);
}

}  // namespace
