// Power cuts, as crash-consistency checkers build them (the ALICE approach
// of "All File Systems Are Not Created Equal", OSDI 2014): a run is made
// once, every change its system calls make to the files of some directories
// is recorded through the DOS layer's system-call table, and from the record
// every state that a power cut at any moment of the run can leave on the
// disk is built, written into the directories, and checked.
//
//   PowerCutSweep sweep = sweepPowerCuts({host.dataDir()}, [&] { runTheAdd(); },
//       [&](const std::string& where, bool runEnded) {
//           EXPECT_EQ(checkWallAfterCrash(host.dataDir(), 5, before, {added}, runEnded), "") << where;
//       });
//
// What a power cut may leave, the model the states are built from:
//
// - What the directories held before the run is on the disk.
// - File contents. Every write and truncation of a file since that file's
//   last fsync may be lost, kept, or (a write that crosses a 512-byte sector
//   boundary) kept only up to the first boundary it crosses; any subset of
//   them, each on its own, applied in the order they were made. A file's
//   length reaches the disk only with the bytes that make it up: the
//   journalling file systems a BBS keeps its files on (ext4 in its default
//   ordered mode, XFS, btrfs) never show bytes that were not written. An
//   fsync of the file makes its data and length durable, never its name.
// - Directory entries. Every create, rename, swap of two names, link and
//   unlink in a directory since that directory's last fsync may be lost, in
//   any subset, apart from files' contents and other directories, with two
//   rules that those file systems keep, as they journal every entry change
//   in order: a rename or a swap is whole (both its names change, or
//   neither), and a change to a name is kept only with every earlier
//   change to that same name (so a
//   name never holds a file it only got after a change that was lost; a
//   file system without them, such as ext2 or FAT, could lose a file moved
//   onto a name another file just left, whatever the door did short of a
//   directory fsync after every rename). An fsync of the directory makes
//   every entry change before it durable.
//
// The states are finite: at each moment of the run the changes not yet
// durable are few (a directory's entry changes are enumerated as the
// subsets closed under the rule above; a file's as every subset, each write
// whole or torn at one sector boundary), the same state reached twice is
// checked once, and a moment whose combinations pass kMaxStatesPerCut fails
// the sweep instead of running on. The first check that fails ends the
// sweep, so that a broken protocol is told once, with the state that
// breaks it. TAVI_POWER_CUT_TRACE=1 in the environment prints the changes
// recorded and every state checked.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The most combinations of lost and kept changes tried at one moment.
constexpr long kMaxStatesPerCut = 20000;

struct PowerCutSweep {
    long changes = 0;  // changes to the directories' files the run made
    long states = 0;   // distinct states checked
};

// Records run() (which runs in this process) on dirs (native paths of
// directories that exist), then for each distinct state a power cut can
// leave: replaces the regular files of dirs with the state's (a file under
// two names, a link, one file again), and calls
// check(where, runEnded), where says which changes the cut kept and lost
// and runEnded whether the cut came after run() had returned. Every fsync
// of the DOS layer is made a no-op for the checks, which are about what is
// stored, not about the disk.
PowerCutSweep sweepPowerCuts(const std::vector<std::string>& dirs, const std::function<void()>& run,
                             const std::function<void(const std::string& where, bool runEnded)>& check);
