// Crash tests of the wall, as SQLite tests crashes: an add is killed at its
// n-th system call for every n, and each time the data directory must still
// hold every line exactly once, no torn record, and room for the next add.
//
//   long runs = sweepKills([&] { prepareWall(); },
//                          [&] { host.run({"DATA", "5", "M"}); },
//                          [&](long n, bool killed) {
//                              EXPECT_EQ(checkWallAfterCrash(dir, 5, before, added, !killed), "") << n;
//                          });
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/scripted_host.h"
#include "tests/support/wall_files.h"

// What a crash must leave in dataDir, "" when it holds, else what is wrong:
// every wall file TAVI_1LN.1 to .wallSize is a whole 102-byte record (none
// an empty placeholder); the history is a whole
// number of well-formed entries, none of them empty; every line of before is
// on the wall or in the history exactly once (a line listed twice, twice),
// every line of added at most once, and exactly once when completed. Names
// are compared in the 17 columns the history keeps. A rotation (or a removal
// to the history) cut short between the history entry and the removal of
// the line (or a batch of new lines cut short after its history entries)
// leaves its
// note in TAVI.LCK, and the next holder of the lock settles it: while the
// note is there, a line may be in both places.
std::string checkWallAfterCrash(const std::string& dataDir, int wallSize,
                                const std::vector<StoredLine>& before,
                                const std::vector<StoredLine>& added, bool completed);

// What the wall's lines must be after a change that moves them: the lines
// of TAVI_1LN.1 up, without a gap, equal to one of the allowed lists
// (names cut to 17 columns, as the history keeps them); "" when they are,
// else the lines found.
std::string checkWallLines(const std::string& dataDir, int wallSize,
                           const std::vector<std::vector<StoredLine>>& allowed);

// Whether the wall files TAVI_1LN.1 to .wallSize leave no position free
// above a line (an empty placeholder holds its place): "" when none, else
// the positions found.
std::string checkNoGap(const std::string& dataDir, int wallSize);

// Runs add in a child process that the DOS layer kills with SIGKILL at its
// n-th system call, for n = 1, 2, ... until a run ends without being
// killed; prepare() runs (in this process) before each run, check(n, killed)
// after it. Returns the number of runs; a child that neither ends nor is
// killed within 20 seconds fails the test.
long sweepKills(const std::function<void()>& prepare, const std::function<void()>& add,
                const std::function<void(long n, bool killed)>& check);

// The wall each run of a sweep starts from: wallSize lines "W<n>", "stored
// line <n>", then the history's one entry; as checkWallAfterCrash's before.
std::vector<StoredLine> sweptWallLines(int wallSize);

// Writes that wall into host's data directory afresh (removing what a run
// left: lines up to wallSize + 1, a new line 1, the lock files) and ini as
// TAVI.INI.
void resetSweptWall(ScriptedHost& host, int wallSize, const std::string& ini);

// The note a rotation cut short leaves in TAVI.LCK: wall line position,
// whose file holds record, leaves, its entry after logBefore bytes of
// history. An older door's note (withEntry false) gives only the entry's
// length.
std::string rotationNote(int position, size_t logBefore, const std::string& record, const std::string& entry,
                         bool withEntry = true);

// An open of path by a program that may only read it, holding a read lock
// on its first byte; -1 when it could not take it.
int readLockedOpen(const std::string& path);

// The same with a write lock, as a door holds the wall lock, the file made
// when missing.
int writeLockedOpen(const std::string& path);

// The DOS layer's swap of two names as a file system that cannot swap them
// (bindfs and other FUSE file systems, NFS) answers it: EINVAL. Put in the
// "exchange" entry of the system-call table, it has the wall lock replace
// its file by a link and a rename.
int refusedExchange(const char* a, const char* b);

// Leaves host's swept wall as a crash in the middle of a rotation leaves
// it: the oldest line's entry is in the history while the line is still on
// the wall, and the note of the rotation in TAVI.LCK says so.
void noteCrashedRotation(ScriptedHost& host, int wallSize);

// How far an import's batch that a crash cut short got with its history
// entries: none of them written, their first half, all of them.
enum BatchCut { kBatchCutBeforeEntries, kBatchCutInEntries, kBatchCutAfterEntries };

// Adds count lines "Far<i>@Far BBS", "line <i> from afar" as one batch to
// host's wall (loaded) in a child process that dies at its write of the
// history entries as cut says, leaving the batch's note in TAVI.LCK.
void crashBatch(ScriptedHost& host, int count, BatchCut cut);

// The adds a sweep kills: a caller under their own name, a caller under a
// free alias, and a line with a known name (as the sysop's tool adds it).
enum SweptAddKind { kSweptCallerName, kSweptFreeAlias, kSweptKnownName };

struct SweptAdd {
    const char* ini;    // what TAVI.INI says for it
    StoredLine added;   // the line it stores
    long leastRuns;     // a sweep of it makes more runs than this
};

const SweptAdd& sweptAdd(SweptAddKind kind);

// Makes that add on host's wall of wallSize lines; for the free alias,
// whileChoosing (unless empty) runs while the caller is asked for it.
void runSweptAdd(SweptAddKind kind, ScriptedHost& host, int wallSize,
                 const std::function<void()>& whileChoosing = nullptr);
