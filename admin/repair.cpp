// repair: fixes what check reports that can be fixed without losing a line,
// under the wall lock as every change of the wall is, and reports what it
// leaves; --dry-run prints the plan and changes nothing.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "admin/commands.h"
#include "admin/sysop_text.h"
#include "admin/wall_findings.h"
#include "door/door_options.h"
#include "host/bbs_host.h"
#include "host/dos_file.h"
#include "wall/data_files.h"
#include "wall/wall_lock.h"
#include "wall/wall_read.h"
#include "wall/wall_remove.h"

namespace {

// The steps of a repair, in the order they are made: modes while every file
// still has the name it was found under, then the names, then what holds no
// line goes, then the lines close up.
enum StepKind {
    kStepMode,     // sets a file's mode to 0660
    kStepOwner,    // gives a file to the board's user and group, mode 0660
    kStepRename,   // renames a file to its name in upper case
    kStepDrop,     // removes an empty file, or a torn new line, that holds no line
    kStepNewLine,  // puts the new line an add left in place as line 1
    kStepMove,     // moves a line up into a gap
    kStepDirMode,  // takes the data directory's bits for others off
};

// Each kind's verb, as planned and as done.
struct StepVerb {
    const char* plain;  // "rename"
    const char* done;   // "renamed"
};
const StepVerb kVerbs[] = {
    {"set", "set"},        // kStepMode
    {"give", "gave"},      // kStepOwner
    {"rename", "renamed"}, // kStepRename
    {"remove", "removed"}, // kStepDrop
    {"put", "put"},        // kStepNewLine
    {"move", "moved"},     // kStepMove
    {"set", "set"},        // kStepDirMode
};

struct RepairStep {
    StepKind kind;
    std::string name;    // the file as it is named when the step is made
    std::string to;      // the name it gets (rename, new line)
    int from;            // a move: the line's position, and
    int line;            //   the position it moves up to
    mode_t mode;         // the mode set (modes)
    uid_t uid;           // the owner and group given (owners)
    gid_t gid;
    std::string object;  // what the verb acts on, for the report
};

std::string lineName(int n) { return kWallLinePrefix + std::to_string(n); }

// Whether the file holds one whole wall record.
bool holdsWholeRecord(const WallSurvey& survey, const SurveyedFile& f) {
    char bytes[kWallRecordSize + 1];
    size_t got = 0;
    return readFileStart(survey.dir + "/" + f.name, bytes, sizeof bytes, &got) && wholeWallRecord(bytes, got);
}

bool plainFile(const SurveyedFile& f) { return f.examined && S_ISREG(f.st.st_mode); }

std::string doorPath(const std::string& name) {
    char path[kDoorPathSize] = "";
    dataFilePath(name.c_str(), path, sizeof path);
    return path;
}

// Whether a door holds the file of that name with a region lock on its
// record's bytes, as it holds the empty placeholder of a caller who is
// choosing a name: that is the caller's place on the wall, not a leftover.
// A file that cannot be asked counts as held.
bool heldByADoor(const std::string& name) {
    std::string path = doorPath(name);
    int handle = dosOpen(path.c_str(), kDosRead, kDosDenyNone);
    if (handle < 0) return dosLastError() != kDosFileNotFound;
    bool held = dosRegionHasLocker(handle, 0, kWallRecordSize);
    dosClose(handle);
    return held;
}

// Whether what check found about f.what is an empty placeholder a door
// holds: repair leaves it, and it is no problem.
bool callersPlace(const WallSurvey& survey, const Finding& finding) {
    for (const SurveyedFile& f : survey.files) {
        if (f.name != finding.what) continue;
        return f.is.kind == kWallLineFile && f.is.exactCase && plainFile(f) && f.st.st_size == 0 &&
               heldByADoor(f.name);
    }
    return false;
}

const char kCallersPlace[] = "the place of a caller who is choosing a name; a door holds it";

// What repair removes: an empty wall line on the wall (after its rename), a
// torn new line, an empty lock file under a name in lower case.
const char* dropReason(const WallSurvey& survey, const SurveyedFile& f, int wallSize) {
    if (!plainFile(f)) return nullptr;
    bool empty = f.st.st_size == 0;
    if (f.is.kind == kWallLineFile && empty && f.is.line >= 1 && f.is.line <= wallSize &&
        (f.is.exactCase || renamedToUpper(survey, f)) && !(f.is.exactCase && heldByADoor(f.name))) {
        return "an empty placeholder, which holds no line";
    }
    if (f.is.kind == kNewLineFile && f.is.exactCase && !holdsWholeRecord(survey, f)) {
        return "a torn new line an add cut short, which was never on the wall";
    }
    if (f.is.kind == kLockFile && !f.is.exactCase && empty) return "an empty lock file that no door opens";
    return nullptr;
}

// The plan for the surveyed files.
std::vector<RepairStep> planRepair(const WallSurvey& survey, int wallSize) {
    std::vector<RepairStep> modes, renames, drops, placed, moves, directory;
    Board board = boardOf(survey);
    std::set<int> occupied;  // positions 1 to wallSize that hold an entry afterwards
    for (const SurveyedFile& f : survey.files) {
        const char* drop = dropReason(survey, f, wallSize);
        bool renamed = renamedToUpper(survey, f);
        std::string finalName = renamed ? upperName(f.name) : f.name;
        bool given = drop == nullptr && geteuid() == 0 && !boardAccessProblem(board, f).empty();
        if (given) {
            modes.push_back({kStepOwner, f.name, "", 0, 0, 0660, board.uid, board.gid,
                             f.name + " to " + board.userName + ":" + board.groupName + ", mode 0660 (was " +
                                 octalMode(f.st.st_mode) + ")"});
        } else if (drop == nullptr && modeTooOpen(f) && modeChangeable(f.st)) {
            modes.push_back({kStepMode, f.name, "", 0, 0, 0660, 0, 0,
                             "the mode of " + f.name + " to 0660 (was " + octalMode(f.st.st_mode) + ")"});
        }
        if (renamed) renames.push_back({kStepRename, f.name, finalName, 0, 0, 0, 0, 0, f.name + " to " + finalName});
        if (drop != nullptr) {
            drops.push_back({kStepDrop, finalName, "", 0, 0, 0, 0, 0, finalName + " (" + drop + ")"});
            continue;
        }
        bool exact = f.is.exactCase || renamed;
        if (f.is.kind == kWallLineFile && exact && f.is.line >= 1 && f.is.line <= wallSize) {
            occupied.insert(f.is.line);
        }
        if (f.is.kind == kNewLineFile && f.is.exactCase && plainFile(f) && lineOneFree(survey) &&
            !heldByADoor(lineName(1))) {
            placed.push_back({kStepNewLine, f.name, lineName(1), 0, 0, 0, 0, 0, f.name + " in place as " + lineName(1)});
        }
    }
    if (!placed.empty()) occupied.insert(1);
    int next = 1;
    for (int position : occupied) {
        if (position != next) {
            moves.push_back({kStepMove, lineName(position), lineName(next), position, next, 0, 0, 0,
                             lineName(position) + " up to " + lineName(next)});
        }
        ++next;
    }
    struct stat dir;
    if (stat(survey.dir.c_str(), &dir) == 0 && (dir.st_mode & S_IWOTH) != 0 && modeChangeable(dir)) {
        mode_t mode = dir.st_mode & 07777 & ~static_cast<mode_t>(S_IRWXO);
        directory.push_back({kStepDirMode, survey.dir, "", 0, 0, mode, 0, 0,
                             "the mode of the data directory to " + octalMode(mode) + " (was " + octalMode(dir.st_mode) + ")"});
    }
    std::vector<RepairStep> plan;
    for (auto* part : {&modes, &renames, &drops, &placed, &moves, &directory}) {
        plan.insert(plan.end(), part->begin(), part->end());
    }
    return plan;
}

// Sets the mode of a plain file of the data directory (and, for an owner
// step, its owner and group first), never through a link.
bool setFileMode(const WallSurvey& survey, const RepairStep& step) {
    int fd = open((survey.dir + "/" + step.name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool set = fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || (errno = EINVAL, false)) &&
               (step.kind != kStepOwner || fchown(fd, step.uid, step.gid) == 0) && fchmod(fd, step.mode) == 0;
    int saved = errno;
    close(fd);
    errno = saved;
    return set;
}

// Removes a file that must still be empty, or (a torn new line) not a
// whole record.
bool dropFile(const WallSurvey& survey, const std::string& name, bool newLine) {
    struct stat st;
    if (lstat((survey.dir + "/" + name).c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode) || (!newLine && st.st_size != 0)) {
        errno = EEXIST;  // it changed since it was looked at
        return false;
    }
    std::string path = doorPath(name);
    return dosDelete(path.c_str());
}

// Puts the new line an add left in place as line 1, its bytes on the disk
// before its name takes line 1's.
bool placeNewLine(const RepairStep& step) {
    std::string from = doorPath(step.name);
    int handle = dosOpen(from.c_str(), kDosRead, kDosDenyNone);
    if (handle < 0) return false;
    bool committed = dosCommit(handle);
    int saved = errno;
    dosClose(handle);
    errno = saved;
    return committed && dosRename(from.c_str(), doorPath(step.to).c_str());
}

// Makes one step; false with errno telling why.
bool makeStep(const WallSurvey& survey, const RepairStep& step) {
    switch (step.kind) {
        case kStepMode:
        case kStepOwner: return setFileMode(survey, step);
        case kStepRename: return dosRename(doorPath(step.name).c_str(), doorPath(step.to).c_str());
        case kStepNewLine: return placeNewLine(step);
        case kStepDrop: return dropFile(survey, step.name, step.name == kNewLineName);
        case kStepMove: return moveWallLine(step.from, step.line);
        case kStepDirMode: return chmod(survey.dir.c_str(), step.mode) == 0;
    }
    return false;
}

// The note the lock file holds, "" when none; read before the lock settles it.
std::string noteKind(const WallSurvey& survey) {
    for (const SurveyedFile& f : survey.files) {
        if (f.is.kind != kLockFile || !f.is.exactCase || !plainFile(f) || f.st.st_size == 0) continue;
        char bytes[300];
        size_t got = 0;
        if (!readFileStart(survey.dir + "/" + f.name, bytes, sizeof bytes, &got)) return "";
        const char* kind = wallNoteKind(bytes, got);
        return kind != nullptr ? kind : "bytes of no change";
    }
    return "";
}

// The steps of a dry run, and what the repair would leave.
int planOnly(const AdminRun& run) {
    const WallSurvey& survey = *run.survey;
    WallReport report = findWallProblems(survey, run.options->wallSize);
    std::vector<RepairStep> plan = planRepair(survey, run.options->wallSize);
    std::string note = noteKind(survey);
    if (!note.empty()) printEscapedLine("would settle the note in " + std::string(kWallLockName) + " (" + note + ")");
    for (const RepairStep& step : plan) printEscapedLine(std::string("would ") + kVerbs[step.kind].plain + " " + step.object);
    size_t left = 0;
    for (const Finding& f : report.findings) {
        if (callersPlace(survey, f)) {
            printEscapedLine("would leave " + f.what + ": " + kCallersPlace);
            continue;
        }
        if (f.fix != kFixNone) continue;
        printEscapedLine("would leave " + f.what + ": " + f.problem);
        ++left;
    }
    size_t changes = plan.size() + (note.empty() ? 0 : 1);
    std::printf("%zu change%s planned, %zu problem%s would be left; nothing was changed\n", changes,
                changes == 1 ? "" : "s", left, left == 1 ? "" : "s");
    return left == 0 ? kStatusOk : kStatusProblem;
}

}  // namespace

int runRepair(const AdminRun& run) {
    if (optionValue(*run.args, "dry-run") != nullptr) return planOnly(run);

    std::string note = noteKind(*run.survey);
    WallLockResult why;
    int lock = lockWallWaiting(noteWallBusy, &why);
    if (lock < 0) {
        std::fprintf(stderr, "tavi-admin: repair: %s; nothing was changed\n",
                     why == kWallLockTimedOut ? "the wall was busy for too long" : "the wall's lock file could not be used");
        return kStatusProblem;
    }
    size_t changes = 0;
    struct stat lockFile;
    std::string lockPath = run.survey->dir + "/" + kWallLockName;
    if (!note.empty() && lstat(lockPath.c_str(), &lockFile) == 0 && lockFile.st_size == 0) {
        printEscapedLine("settled the note in " + std::string(kWallLockName) + " (" + note + ")");
        ++changes;
    }
    // What the files are now that no other process changes them.
    WallSurvey now;
    std::vector<RepairStep> plan;
    if (surveyWall(&now)) plan = planRepair(now, run.options->wallSize);
    size_t failed = 0;
    for (const RepairStep& step : plan) {
        if (makeStep(now, step)) {
            printEscapedLine(std::string(kVerbs[step.kind].done) + " " + step.object);
            ++changes;
        } else {
            const char* error = std::strerror(errno);
            printEscapedLine(std::string("could not ") + kVerbs[step.kind].plain + " " + step.object + ": " + error);
            ++failed;
        }
    }
    // The names it changed last before it says so.
    if (!plan.empty() && !dosCommitDirectoryOf(doorPath(kWallLockName).c_str())) {
        printEscapedLine(std::string("could not save the changes to the disk: ") + std::strerror(errno));
        ++failed;
    }
    unlockWall(lock);
    if (changes > 0) {
        bbs.log_printf(0, "TAVI: %s repaired the wall with tavi-admin: %zu change%s", unixUserName().c_str(), changes,
                       changes == 1 ? "" : "s");
    }

    WallSurvey after;
    WallReport report;
    if (surveyWall(&after)) report = findWallProblems(after, run.options->wallSize);
    size_t left = 0;
    for (const Finding& f : report.findings) {
        bool place = callersPlace(after, f);
        printEscapedLine("left " + f.what + ": " + (place ? kCallersPlace : f.problem));
        if (!place) ++left;
    }
    std::printf("%zu change%s made, %zu problem%s left\n", changes, changes == 1 ? "" : "s", left,
                left == 1 ? "" : "s");
    std::fflush(stdout);
    return left == 0 && failed == 0 ? kStatusOk : kStatusProblem;
}
