// What is wrong with the files of a wall: what check reports and repair
// fixes, each finding with what repair can do about it.
#pragma once

#include <string>
#include <vector>

#include "admin/wall_survey.h"

// What repair does about a finding.
enum FindingFix {
    kFixNone,     // nothing it can do without risk to a line: left for the sysop
    kFixRename,   // renames the file to its name in upper case, which is free
    kFixDrop,     // removes an empty file that holds no line
    kFixGaps,     // moves the lines below the gaps up
    kFixMode,     // sets the file's mode to 0660, or takes the directory's bits for others off
    kFixNewLine,  // puts a new line an add left in place as line 1, or removes a torn one
    kFixNote,     // the note is settled as the wall lock is taken
    kFixOwner,    // (as root) gives the file to the board's user and group, mode 0660
    kFixNoProblem,  // no problem at all: told, never counted, left as it is
};

struct Finding {
    std::string what;     // the file as the directory spells it, or "the wall"
    std::string problem;  // what is wrong with it
    FindingFix fix;
};

struct WallReport {
    std::vector<Finding> findings;  // in the order check reports them
    int lines;                      // wall lines the door reads
    long entries;                   // entries in the history log
};

// Reads everything the surveyed files hold, and the files the door writes
// in the system directory, and reports what is wrong; a held wall lock is
// watched for a moment before its holder counts as stuck. Changes nothing.
WallReport findWallProblems(const WallSurvey& survey, int wallSize, const std::vector<SystemFile>& systemFiles);

// What a lock file holds besides the lock.
struct LockFileNote {
    bool any;          // it holds bytes
    const char* kind;  // the change its note tells of ("a rotation"); null
                       // for bytes that are no note of tavi's
};

// What the plain lock file at the native path holds; nothing when it
// cannot be read.
LockFileNote lockFileNote(const std::string& path);

// Whether repair renames the file to its name in upper case: a plain file
// of the wall's, in lower case, whose name in upper case is free.
bool renamedToUpper(const WallSurvey& survey, const SurveyedFile& file);

// Its name in upper case.
std::string upperName(const std::string& name);

// Whether the file is TAVI_LCK.SWP as a second name of TAVI.LCK, which a
// replacement of the lock file by a link, cut short, leaves (see
// wall/wall_lock.h); the next holder of the lock removes it.
bool secondNameOfTheLock(const WallSurvey& survey, const SurveyedFile& file);

// Whether a new line that an add left can be put in place as line 1: no
// file of line 1 stands there, in any case, but an empty one that repair
// removes (not one a door holds).
bool lineOneFree(const WallSurvey& survey);

// The board: the data directory's owner and group, as whom the door runs
// (the README's set-up gives both to the BBS's user).
struct Board {
    bool known;              // the data directory could be examined
    uid_t uid;               // its owner
    gid_t gid;               // and group
    std::vector<gid_t> userGroups;  // every group of its owner
    bool groupShares;        // it lets its group make files: a directory of
                             // root's is the group's members' then
    std::string userName;    // as the password and group files name them
    std::string groupName;
};

// The board of the surveyed data directory.
Board boardOf(const WallSurvey& survey);

// What the board cannot do with a plain file of the wall that the door
// needs ("the board's user bbs cannot read it"), "" when nothing: every
// file must be readable, the history and the lock files writable too.
// Judged by the file's owner, group and mode, not by who runs the tool.
// *missing gets the bits it lacks (4 read, 2 write).
std::string boardAccessProblem(const Board& board, const SurveyedFile& file, unsigned* missing = nullptr);

// The same for a plain file with these stat results that the door needs
// the bits needs (4 read, 2 write) of.
std::string boardAccessProblem(const Board& board, const struct stat& st, unsigned needs, unsigned* missing);

// The bits (4 read, 2 write) the door needs of a file of the system
// directory: the BBS log is written, an activity file written and read by
// the other nodes.
unsigned systemFileNeeds(const SystemFile& file);

// Whether repair may change the mode of a file with these stat results (it
// is this user's, or the user is root).
bool modeChangeable(const struct stat& st);

// A mode's permission bits in octal, as chmod takes them ("0660").
std::string octalMode(mode_t mode);

// Whether a file's mode lets users outside its group read, change or (for
// the lock file) lock it, as check reports.
bool modeTooOpen(const SurveyedFile& file);

// Reads the first bytes (at most size) of the file at the native path,
// without following a link, into bytes and their count into *got; false
// with errno set when it cannot be read.
bool readFileStart(const std::string& path, char* bytes, size_t size, size_t* got);

// Prints a line for the sysop's terminal on stdout, escaped (file names and
// stored bytes come from outside).
void printEscapedLine(const std::string& line);
