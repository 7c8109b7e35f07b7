// tavi-admin's changes killed at each of their system calls in turn, or cut
// short by a power cut at every moment in every way the disk may keep or
// lose what they wrote (tests/support/power_cut.h): every line stays on the
// wall or in the history exactly once (a removed line at most once, or
// exactly once with --to-history), no wall file is torn, and the next change
// of the wall finds the lines in order, without a gap.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "admin/commands.h"
#include "platform/dos_file.h"
#include "platform/dos_syscalls.h"
#include "tests/admin/admin_process.h"
#include "tests/support/crash_sweep.h"
#include "tests/support/power_cut.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kWall = 5;
const std::string kEarlier = historyEntry("Earlier", "an older line");
const StoredLine kEarlierLine = {"Earlier", "an older line"};
const StoredLine kNext = {"Next", "the next line"};

// The data directory of the sweep, made afresh before each run.
struct SweptWall {
    TempDir tmp;
    std::string data = tmp.path() + "/data";
    std::string system = tmp.path() + "/system";
    std::vector<StoredLine> lines;  // the wall's lines, from line 1

    explicit SweptWall(int count) {
        mkdir(data.c_str(), 0750);
        mkdir(system.c_str(), 0750);
        for (int n = 1; n <= count; ++n) lines.push_back({"W" + std::to_string(n), "stored line " + std::to_string(n)});
    }
    void prepare() const {
        for (const char* name : {"TAVI_1LN.NEW", "TAVI.LCK", "TAVI_HST.LOG"}) unlink((data + "/" + name).c_str());
        for (int n = 1; n <= kWall + 1; ++n) unlink((data + "/TAVI_1LN." + std::to_string(n)).c_str());
        for (size_t i = 0; i < lines.size(); ++i) {
            writeFileBytes(data + "/TAVI_1LN." + std::to_string(i + 1), wallRecord(lines[i].name, lines[i].text));
        }
        writeFileBytes(data + "/TAVI_HST.LOG", kEarlier);
    }
    std::vector<std::string> args(std::vector<std::string> command) const {
        std::vector<std::string> all = {"--system-dir", system, "--wall-size", std::to_string(kWall), data};
        all.insert(all.end(), command.begin(), command.end());
        return all;
    }
    // The tool's run in this (child) process, its output thrown away.
    void run(const std::vector<std::string>& command) const {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        close(null);
        std::vector<std::string> all = args(command);
        all.insert(all.begin(), "tavi-admin");
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        runAdmin(static_cast<int>(all.size()), argv.data());
    }
    // The tool's run in this process, which gets its own output back after.
    void runHere(const std::vector<std::string>& command) const {
        std::fflush(stdout);
        std::fflush(stderr);
        int out = dup(1);
        int err = dup(2);
        run(command);
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(out, 1);
        dup2(err, 2);
        close(out);
        close(err);
    }
    // The next change of the wall after a kill: the real tool adds a line.
    void addNext() const {
        ProgramResult r = runAdmin(args({"add", "--name", kNext.name, kNext.text}));
        EXPECT_EQ(r.status, 0) << r.err;
    }
    std::string history() const { return readFileBytes(data + "/TAVI_HST.LOG"); }
};

std::vector<StoredLine> without(std::vector<StoredLine> lines, size_t index) {
    lines.erase(lines.begin() + static_cast<long>(index));
    return lines;
}

std::vector<StoredLine> withFirst(const StoredLine& first, std::vector<StoredLine> lines) {
    lines.insert(lines.begin(), first);
    return lines;
}

TEST(AdminCrash, AddKilledAtEverySystemCall) {
    SweptWall wall(kWall);
    std::vector<StoredLine> before = wall.lines;
    before.push_back(kEarlierLine);
    const StoredLine added = {"Sysop", "the board moves on Sunday"};
    long runs = sweepKills([&] { wall.prepare(); },
                           [&] { wall.run({"add", "--name", added.name, added.text}); },
                           [&](long n, bool killed) {
                               const std::string where = "killed at call " + std::to_string(n);
                               EXPECT_EQ(checkWallAfterCrash(wall.data, kWall, before, {added}, !killed), "") << where;
                               if (!killed) return;
                               wall.addNext();
                               EXPECT_EQ(checkWallAfterCrash(wall.data, kWall, before, {kNext}, true), "")
                                   << where << ", then the next add";
                               EXPECT_EQ(checkWallAfterCrash(wall.data, kWall, before, {added}, false), "")
                                   << where << ", then the next add";
                           });
    EXPECT_GT(runs, 10);
}

// A removal of line 2 of four on a wall of five, killed at every call.
void sweepRemoval(bool toHistory) {
    SweptWall wall(4);
    const StoredLine removed = wall.lines[1];
    const std::string entry = historyEntry(removed.name, removed.text + std::string(60 - removed.text.size(), ' '));
    std::vector<StoredLine> kept = without(wall.lines, 1);
    kept.push_back(kEarlierLine);
    std::vector<StoredLine> before = kept;
    if (toHistory) before.push_back(removed);
    std::vector<std::string> command = {"remove", "2"};
    if (toHistory) command.push_back("--to-history");

    long runs = sweepKills(
        [&] { wall.prepare(); }, [&] { wall.run(command); },
        [&](long n, bool killed) {
            const std::string where = "killed at call " + std::to_string(n);
            // With --to-history the line is on the wall or in the history
            // exactly once; without, at most once, and never in the history.
            EXPECT_EQ(checkWallAfterCrash(wall.data, kWall, before, toHistory ? std::vector<StoredLine>{}
                                                                                : std::vector<StoredLine>{removed},
                                          false),
                      "")
                << where;
            if (!toHistory) {
                EXPECT_EQ(wall.history(), kEarlier) << where;
            }
            if (!killed) {
                EXPECT_EQ(checkWallLines(wall.data, kWall, {without(wall.lines, 1)}), "") << where;
                EXPECT_EQ(wall.history(), kEarlier + (toHistory ? entry : "")) << where;
                return;
            }
            // The next holder of the lock finishes the removal or finds it
            // never began: either way the lines stand in order, closed up.
            wall.addNext();
            EXPECT_EQ(checkWallLines(wall.data, kWall,
                                     {withFirst(kNext, without(wall.lines, 1)), withFirst(kNext, wall.lines)}),
                      "")
                << where << ", then the next add";
            EXPECT_EQ(checkWallAfterCrash(wall.data, kWall, before, {kNext}, true), "")
                << where << ", then the next add";
            EXPECT_EQ(readFileBytes(wall.data + "/TAVI.LCK"), "") << where << ", then the next add";
        });
    EXPECT_GT(runs, 10);
}

// The number of system calls of a removal that nothing disturbs.
long callsOfRemoval(const SweptWall& wall, const std::vector<std::string>& command) {
    wall.prepare();
    int counted[2];
    if (pipe(counted) != 0) return 0;
    pid_t child = fork();
    if (child == 0) {
        dosResetSyscalls();
        wall.run(command);
        long calls = dosSyscallCount();
        _exit(write(counted[1], &calls, sizeof calls) == sizeof calls ? 0 : 1);
    }
    close(counted[1]);
    long calls = 0;
    if (read(counted[0], &calls, sizeof calls) != sizeof calls) calls = 0;
    close(counted[0]);
    waitpid(child, nullptr, 0);
    return calls;
}

TEST(AdminCrash, RemoveWithEachSystemCallFailingInTurn) {
    for (bool toHistory : {false, true}) {
        SweptWall wall(4);
        const StoredLine removed = wall.lines[1];
        std::vector<StoredLine> before = without(wall.lines, 1);
        before.push_back(kEarlierLine);
        if (toHistory) before.push_back(removed);
        std::vector<std::string> command = {"remove", "2"};
        if (toHistory) command.push_back("--to-history");
        long calls = callsOfRemoval(wall, command);
        EXPECT_GT(calls, 10);
        for (long n = 1; n <= calls; ++n) {
            const std::string where = std::string(toHistory ? "to the history, " : "") + "call " + std::to_string(n) +
                                      " failing";
            wall.prepare();
            pid_t child = fork();
            if (child == 0) {
                dosResetSyscalls();
                dosFailNthCall(n, EIO);
                wall.run(command);
                _exit(0);
            }
            int status = 0;
            waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status)) << where;
            std::vector<StoredLine> mayStay;
            if (!toHistory) mayStay.push_back(removed);
            EXPECT_EQ(checkWallAfterCrash(wall.data, kWall, before, mayStay, false), "") << where;
            wall.addNext();
            EXPECT_EQ(checkWallAfterCrash(wall.data, kWall, before, {kNext}, true), "")
                << where << ", then the next add";
        }
    }
}

TEST(AdminCrash, RemoveKilledAtEverySystemCall) { sweepRemoval(false); }

TEST(AdminCrash, RemoveToTheHistoryKilledAtEverySystemCall) { sweepRemoval(true); }

// The tool's add, and its removal of line 2 of four on a wall of five with
// and without --to-history, each cut by a power cut in every way: once the
// next add has settled what the cut left, the lines stand once each, in
// order; a change that had ended is there whole.
TEST(AdminPowerCut, AddAndRemoveLoseDoubleAndTearNothing) {
    const StoredLine added = {"Sysop", "the board moves on Sunday"};
    const struct {
        const char* what;
        std::vector<std::string> command;
        int lines;           // on the wall before
        bool removes;        // line 2 goes
        bool toHistory;      // to the history
    } changes[] = {
        {"add", {"add", "--name", added.name, added.text}, kWall, false, false},
        {"remove", {"remove", "2"}, 4, true, false},
        {"remove --to-history", {"remove", "2", "--to-history"}, 4, true, true},
    };
    for (const auto& c : changes) {
        SweptWall wall(c.lines);
        wall.prepare();
        const StoredLine removed = wall.lines[1];
        std::vector<StoredLine> kept = c.removes ? without(wall.lines, 1) : wall.lines;
        std::vector<StoredLine> before = kept;
        before.push_back(kEarlierLine);
        if (c.toHistory) before.push_back(removed);
        const std::vector<StoredLine> mayStay = c.removes && !c.toHistory ? std::vector<StoredLine>{removed}
                                                                          : std::vector<StoredLine>{};
        PowerCutSweep sweep = sweepPowerCuts(
            {wall.data}, [&] { wall.runHere(c.command); },
            [&](const std::string& cut, bool ended) {
                const std::string where = std::string(c.what) + ": " + cut;
                wall.addNext();
                EXPECT_EQ(checkWallAfterCrash(wall.data, kWall, before, {kNext}, true), "")
                    << where << ", then the next add";
                if (!c.removes) {
                    EXPECT_EQ(checkWallAfterCrash(wall.data, kWall, before, {added}, ended), "")
                        << where << ", then the next add";
                    return;
                }
                EXPECT_EQ(checkWallAfterCrash(wall.data, kWall, before, mayStay, false), "")
                    << where << ", then the next add";
                std::vector<std::vector<StoredLine>> allowed = {withFirst(kNext, kept)};
                if (!ended) allowed.push_back(withFirst(kNext, wall.lines));
                EXPECT_EQ(checkWallLines(wall.data, kWall, allowed), "") << where << ", then the next add";
                if (!c.toHistory) {
                    EXPECT_EQ(wall.history(), kEarlier) << where << ", then the next add";
                }
            });
        EXPECT_GT(sweep.states, 10) << c.what;
    }
}

// A new line that an add killed before its commit left, still only in the
// kernel's cache, and the repair that puts it in place as line 1 and closes
// the gap below it, cut by a power cut in every way: the line is there once
// the repair has ended, never torn or empty, and every other line once.
TEST(AdminPowerCut, RepairPutsALeftNewLineInPlaceWhole) {
    SweptWall wall(4);
    wall.prepare();
    for (const char* name : {"TAVI_1LN.1", "TAVI_1LN.3"}) unlink((wall.data + "/" + name).c_str());
    const StoredLine left = {"New", "the line an add left"};
    const std::vector<StoredLine> before = {wall.lines[1], wall.lines[3], kEarlierLine};
    PowerCutSweep sweep = sweepPowerCuts(
        {wall.data},
        [&] {
            std::string record = wallRecord(left.name, left.text);
            int handle = dosCreateNew((wall.data + "/TAVI_1LN.NEW").c_str());
            ASSERT_GE(handle, 0);
            ASSERT_EQ(dosWrite(handle, record.data(), static_cast<uint32_t>(record.size())), 102);
            dosClose(handle);
            wall.runHere({"repair"});
        },
        [&](const std::string& where, bool ended) {
            wall.addNext();
            EXPECT_EQ(checkWallAfterCrash(wall.data, kWall, before, {left}, ended), "")
                << where << ", then the next add";
            EXPECT_EQ(checkWallAfterCrash(wall.data, kWall, before, {kNext}, true), "")
                << where << ", then the next add";
            if (ended) {
                EXPECT_EQ(checkWallLines(wall.data, kWall, {{kNext, left, wall.lines[1], wall.lines[3]}}), "")
                    << where << ", then the next add";
            }
        });
    EXPECT_GT(sweep.states, 5);
}

// The history cut to its last two of six entries, the four cut appended to
// a save file that holds an earlier save: the wall and the save file as
// each run of a sweep starts from them.
struct SweptCut {
    SweptWall wall{3};
    std::string savedDir = wall.tmp.path() + "/saved";
    std::string save = savedDir + "/old.log";
    std::vector<std::string> entries;
    const std::string prior = historyEntry("Saved", "an earlier cut's entry");

    SweptCut() {
        for (int i = 0; i < 6; ++i) entries.push_back(historyEntry("E" + std::to_string(i), "entry " + std::to_string(i)));
        mkdir(savedDir.c_str(), 0750);
    }
    std::string joined(size_t from, size_t to) const {
        std::string out;
        for (size_t i = from; i < to; ++i) out += entries[i];
        return out;
    }
    std::string oldLog() const { return joined(0, 6); }
    std::string newLog() const { return joined(4, 6); }
    std::string saved() const { return prior + joined(0, 4); }
    std::vector<std::string> command() const { return {"history", "--keep", "2", "--save", save}; }
    void prepare() const {
        wall.prepare();
        for (const char* name : {"TAVI_HST.NEW", "TAVI_HST.CUT"}) unlink((wall.data + "/" + name).c_str());
        writeFileBytes(wall.data + "/TAVI_HST.LOG", oldLog());
        writeFileBytes(save, prior);
    }
    // What any moment of a cut leaves: the old log or the new one, whole,
    // and the save file as it was, or with the cut entries (or their start)
    // after what it held; "" when it holds.
    std::string checkCutShort() const {
        std::string log = wall.history();
        if (log != oldLog() && log != newLog()) return "the log is neither the old one nor the new one: " + log;
        std::string bytes = readFileBytes(save);
        if (bytes.size() < prior.size() || saved().compare(0, bytes.size(), bytes) != 0) {
            return "the save file holds more than the cut entries after its own: " + bytes;
        }
        return "";
    }
    // After a cut that ended: the new log, the cut entries saved once, no
    // file of the cut left.
    std::string checkDone() const {
        if (wall.history() != newLog()) return "the log is not the new one: " + wall.history();
        if (readFileBytes(save) != saved()) return "the save file is not its entry and the cut ones: " + readFileBytes(save);
        for (const char* name : {"TAVI_HST.NEW", "TAVI_HST.CUT"}) {
            if (fileExists(wall.data + "/" + name)) return std::string(name) + " is left";
        }
        return "";
    }
    // The same cut made again by the real tool, as the next night's would.
    std::string cutAgain() const {
        ProgramResult r = runAdmin(wall.args(command()));
        if (r.status != 0) return "the next cut failed: " + r.err;
        return checkDone();
    }
};

TEST(AdminCrash, HistoryCutKilledAtEverySystemCall) {
    SweptCut cut;
    long runs = sweepKills([&] { cut.prepare(); }, [&] { cut.wall.run(cut.command()); },
                           [&](long n, bool killed) {
                               const std::string where = "killed at call " + std::to_string(n);
                               EXPECT_EQ(cut.checkCutShort(), "") << where;
                               if (!killed) {
                                   EXPECT_EQ(cut.checkDone(), "") << where;
                                   return;
                               }
                               EXPECT_EQ(cut.cutAgain(), "") << where << ", then the next cut";
                               EXPECT_EQ(checkWallLines(cut.wall.data, kWall, {cut.wall.lines}), "") << where;
                           });
    EXPECT_GT(runs, 20);
}

// The same cut by a power cut at every moment in every way: the log is
// whole, old or new, and once the next cut has run the entries are saved
// exactly once.
TEST(AdminPowerCut, HistoryCutLeavesTheOldLogOrTheNewOneWhole) {
    SweptCut cut;
    cut.prepare();
    PowerCutSweep sweep = sweepPowerCuts(
        {cut.wall.data, cut.savedDir}, [&] { cut.wall.runHere(cut.command()); },
        [&](const std::string& where, bool ended) {
            EXPECT_EQ(cut.checkCutShort(), "") << where;
            if (ended) {
                EXPECT_EQ(cut.checkDone(), "") << where;
            }
            EXPECT_EQ(cut.cutAgain(), "") << where << ", then the next cut";
        });
    EXPECT_GT(sweep.states, 10);
}

}  // namespace
