// The real tavi-admin binary (and other programs the tests need) run as a
// process, its output and exit status taken back; and what the tests of its
// changing commands share.
//
//   DoorDirs dirs;
//   dirs.writeWallLine(1, "Anna", "Hello");
//   ProgramResult r = runAdmin({dirs.data, "list"});
//   EXPECT_EQ(r.status, 0);
#pragma once

#include <fcntl.h>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

#include "tests/support/pty_screen.h"

struct ProgramResult {
    int status;       // the exit status; -1 when it did not exit by itself
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs program with args (argv[0] is program), standard input /dev/null, in
// an environment of PATH, HOME and TERM; killed after 60 seconds.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args);

// Runs tavi-admin with args.
ProgramResult runAdmin(const std::vector<std::string>& args);

// How a program is started besides its arguments.
struct ProgramSetting {
    std::string cwd;  // its working directory; "" for the tests' own
    long uid = -1;    // its user and group (no others), which only root may
    long gid = -1;    // choose; -1 for the tests' own
    int umask = -1;   // its file mode creation mask; -1 for the tests'
    // The program's own run, called in the started process in place of an
    // exec of the program (argv[0] still names it); null for the exec.
    int (*run)(int argc, char** argv) = nullptr;
};

// Runs program (or tavi-admin) as runProgram does, started as how says.
ProgramResult runProgramAs(const ProgramSetting& how, const std::string& program,
                           const std::vector<std::string>& args);
ProgramResult runAdminAs(const ProgramSetting& how, const std::vector<std::string>& args);

// Runs tavi-admin's own run (tests/admin/on_test_clock.cpp) as runAdmin
// runs the binary, in a process started from the tests' own, with the lock
// watch's pauses on a clock of its own that moves at once: a watch of a held
// lock takes no time. *watchedMs (unless null) gets the time the pauses
// stood for.
ProgramResult runAdminOnTestClock(const std::vector<std::string>& args, long* watchedMs = nullptr);

// Whether the user and group uid and gid may run program: a tree built in a
// directory closed to others (mktemp -d makes one) keeps its binaries from
// them, and a test that plays another user has to skip then.
bool runnableAs(long uid, long gid, const std::string& program);

// A program started as runProgram starts it, still running.
struct StartedProgram {
    pid_t pid;            // -1 when it could not be started
    int out;              // its standard output and error, to be read
    int err;
    ProgramResult result; // what has been read so far
};

// Starts tavi-admin with args.
StartedProgram startAdmin(const std::vector<std::string>& args);

// Reads the program's standard error until it holds text; false when the
// program closed it first, or after 60 seconds.
bool waitForError(StartedProgram* program, const std::string& text);

// Reads the rest of the program's output and waits for it to end.
ProgramResult finishProgram(StartedProgram* program);

// The full path of a program found on PATH; "" when there is none.
std::string findOnPath(const std::string& name);

// The full path of a program: on PATH, else in the directories of system
// programs that an ordinary user's PATH leaves out (Debian's binkd is in
// /usr/sbin); "" when neither has it.
std::string findProgram(const std::string& name);

// "" when every one of names is found; else which are not, and where they
// were looked for.
std::string missingPrograms(const std::vector<std::string>& names);

// The lines of text, without their newlines.
std::vector<std::string> splitLines(const std::string& text);

struct DoorDirs;

// A wall in good order in dirs: three lines, a log of two entries, the lock
// file, all of them 0660.
void writeSoundWall(const DoorDirs& dirs);

// The tool's arguments for command on the wall in dirs: the system
// directory, the wall size and the data directory, then command.
std::vector<std::string> commandArgs(const DoorDirs& dirs, int wallSize, const std::vector<std::string>& command);

// The user running the tests as the BBS log names who changed the wall:
// the login name, or "uid N" where the user has none to look up.
std::string loginName();

// That user as the tool names a file's owner: the login name, or the
// number.
std::string userName();

// The name of the group the tests run in, as a file they make gets it; the
// number where it has none.
std::string groupName();

// Everything in a directory: each entry's type, mode, size, link target and
// bytes, so that a command can be shown to have changed nothing.
std::map<std::string, std::string> snapshot(const std::string& dir);

// A process that holds the wall lock of lockFile, as a node between its
// file operations would, under a command name of its own, until it is
// released or destroyed; with type F_RDLCK a read lock there instead, as a
// program that reads the file may hold.
struct WallLockHolder {
    pid_t pid = -1;  // -1 when the lock could not be taken
    WallLockHolder(const std::string& lockFile, const char* name, short type = F_WRLCK);
    ~WallLockHolder() { release(); }
    WallLockHolder(const WallLockHolder&) = delete;
    WallLockHolder& operator=(const WallLockHolder&) = delete;
    void release();
};

// A caller of an older version of the door, which made room for a free
// alias's line before asking for the alias, who chose "Use Alias" with
// FREE_ALIAS=Y, typed a line and now types the alias: that door holds the
// empty line 1 it made room for, the caller's place, with a region lock on
// the record's bytes, and writes the record through its handle, wherever
// other adds have moved the place meanwhile. The tool must still leave
// such a place alone while a door of that version runs.
struct CallerChoosingAName {
    pid_t pid = -1;    // the older door's process
    int toAlias = -1;  // where its caller's alias comes from
    CallerChoosingAName() = default;
    CallerChoosingAName(const CallerChoosingAName&) = delete;
    CallerChoosingAName& operator=(const CallerChoosingAName&) = delete;
    ~CallerChoosingAName();
    // Makes a sound wall in dirs (writeSoundWall, the directory 0750) and
    // takes the caller that far on it; false when the place was not made.
    bool start(const DoorDirs& dirs, const std::string& line);
    // Types the alias; false when the door did not store the line and end.
    bool finish(const std::string& alias);
};
