// repair: fixes what check reports that can be fixed without losing a line,
// under the wall lock as every change of the wall is, and reports what it
// leaves; --dry-run prints the plan and changes nothing, and is refused
// where the repair is.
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
#include "admin/lock_holder.h"
#include "admin/sysop_text.h"
#include "admin/wall_findings.h"
#include "hosts/native/plain_file.h"
#include "platform/bbs_host.h"
#include "platform/dos_file.h"
#include "wall/data_files.h"
#include "wall/wall_lock.h"
#include "wall/wall_place.h"
#include "wall/wall_read.h"
#include "wall/wall_remove.h"

namespace {

// The steps of a repair, in the order they are made: what taking the lock
// settles, modes while every file still has the name it was found under,
// then the names, then what holds no line goes, then the lines close up,
// the data directory's mode and last the system directory's files.
enum StepKind {
    kStepMode,     // sets a file's mode to 0660
    kStepOwner,    // gives a file to the board's user and group, mode 0660
    kStepRename,   // renames a file to its name in upper case
    kStepDrop,     // removes an empty file, or a torn new line, that holds no line
    kStepNewLine,  // puts the new line an add left in place as line 1
    kStepMove,     // moves a line up into a gap
    kStepDirMode,  // takes the data directory's bits for others off
    kStepSettle,   // settles a note in a lock file (taking the lock does)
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
    {"settle", "settled"}, // kStepSettle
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
    std::string path = "";  // the file's native path (modes, owners)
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

// What repair removes: an empty wall line on the wall (after its rename)
// that no door holds, a torn new line, an empty lock file under a name in
// lower case, an empty new lock file that no replacement holds.
const char* dropReason(const WallSurvey& survey, const SurveyedFile& f, int wallSize) {
    if (!plainFile(f)) return nullptr;
    bool empty = f.st.st_size == 0;
    if (f.is.kind == kWallLineFile && empty && f.is.line >= 1 && f.is.line <= wallSize &&
        (f.is.exactCase ? !wallLineHeld(f.is.line) : renamedToUpper(survey, f))) {
        return "an empty placeholder, which holds no line";
    }
    if (f.is.kind == kNewLineFile && f.is.exactCase && !holdsWholeRecord(survey, f)) {
        return "a torn new line an add cut short, which was never on the wall";
    }
    if ((f.is.kind == kLockFile || f.is.kind == kLockSwapFile || f.is.kind == kLockNewFile) && !f.is.exactCase &&
        empty) {
        return "an empty lock file that no door opens";
    }
    LockHolder holder;
    if (f.is.kind == kLockNewFile && f.is.exactCase && empty &&
        findLockHolder((survey.dir + "/" + f.name).c_str(), &holder) && !holder.held) {
        return "an empty new lock file that a replacement of TAVI.LCK cut short left";
    }
    return nullptr;
}

// Gives a file the board cannot use to the board: the step.
RepairStep givingStep(const Board& board, const std::string& name, const std::string& path, const struct stat& st) {
    return {kStepOwner, name, "", 0, 0, 0660, board.uid, board.gid,
            name + " to " + board.userName + ":" + board.groupName + ", mode 0660 (was " + octalMode(st.st_mode) + ")",
            path};
}

// The plan for the surveyed files, and the system directory's.
std::vector<RepairStep> planRepair(const WallSurvey& survey, int wallSize, const std::vector<SystemFile>& systemFiles) {
    std::vector<RepairStep> modes, renames, drops, placed, moves, directory, system;
    Board board = boardOf(survey);
    std::set<int> occupied;  // positions 1 to wallSize that hold an entry afterwards
    for (const SurveyedFile& f : survey.files) {
        const char* drop = dropReason(survey, f, wallSize);
        bool renamed = renamedToUpper(survey, f);
        std::string finalName = renamed ? upperName(f.name) : f.name;
        bool given = drop == nullptr && geteuid() == 0 && !boardAccessProblem(board, f).empty();
        std::string path = survey.dir + "/" + f.name;
        if (given) {
            modes.push_back(givingStep(board, f.name, path, f.st));
        } else if (drop == nullptr && modeTooOpen(f) && modeChangeable(f.st)) {
            modes.push_back({kStepMode, f.name, "", 0, 0, 0660, 0, 0,
                             "the mode of " + f.name + " to 0660 (was " + octalMode(f.st.st_mode) + ")", path});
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
        if (f.is.kind == kNewLineFile && f.is.exactCase && plainFile(f) && lineOneFree(survey)) {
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
    if (heldStat(survey.dir.c_str(), &dir, 0) == 0 && (dir.st_mode & S_IWOTH) != 0 && modeChangeable(dir)) {
        mode_t mode = dir.st_mode & 07777 & ~static_cast<mode_t>(S_IRWXO);
        directory.push_back({kStepDirMode, survey.dir, "", 0, 0, mode, 0, 0,
                             "the mode of the data directory to " + octalMode(mode) + " (was " + octalMode(dir.st_mode) + ")"});
    }
    // The door's files of the system directory, which root gives back.
    for (const SystemFile& f : systemFiles) {
        if (geteuid() == 0 && !boardAccessProblem(board, f.st, systemFileNeeds(f), nullptr).empty()) {
            system.push_back(givingStep(board, f.path, f.path, f.st));
        }
    }
    std::vector<RepairStep> plan;
    for (auto* part : {&modes, &renames, &drops, &placed, &moves, &directory, &system}) {
        plan.insert(plan.end(), part->begin(), part->end());
    }
    return plan;
}

// Sets the mode of a plain file (and, for an owner step, its owner and
// group first), never through a link.
bool setFileMode(const RepairStep& step) {
    int fd = heldOpen(step.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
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
    if (heldStat((survey.dir + "/" + name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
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
        case kStepOwner: return setFileMode(step);
        case kStepRename: return dosRename(doorPath(step.name).c_str(), doorPath(step.to).c_str());
        case kStepNewLine: return placeNewLine(step);
        case kStepDrop: return dropFile(survey, step.name, step.name == kNewLineName);
        case kStepMove: return moveWallLine(step.from, step.line);
        case kStepDirMode: return heldChmod(survey.dir.c_str(), step.mode) == 0;
        case kStepSettle: return true;  // the lock settled it
    }
    return false;
}

// The kind of a note for the report.
std::string noteKind(const std::string& path) {
    LockFileNote note = lockFileNote(path);
    return !note.any ? "" : note.kind != nullptr ? note.kind : "bytes of no change";
}

// What taking the wall lock settles (see wall/wall_lock.h), as the lock
// files are before it is taken: the notes under the swap name and in
// TAVI.LCK, and an empty file under the swap name that no program holds,
// which goes. The lock makes these steps, not makeStep.
std::vector<RepairStep> lockSteps(const WallSurvey& survey) {
    std::vector<RepairStep> steps;
    for (WallFileKind kind : {kLockSwapFile, kLockFile}) {
        for (const SurveyedFile& f : survey.files) {
            if (f.is.kind != kind || !f.is.exactCase || !plainFile(f)) continue;
            std::string path = survey.dir + "/" + f.name;
            LockHolder holder;
            std::string note = f.st.st_size > 0 ? noteKind(path) : "";
            if (secondNameOfTheLock(survey, f)) {
                // TAVI.LCK's own note, if any, is told with TAVI.LCK.
                steps.push_back({kStepDrop, f.name, "", 0, 0, 0, 0, 0, f.name + " (a second name of TAVI.LCK)"});
            } else if (!note.empty()) {
                steps.push_back({kStepSettle, f.name, "", 0, 0, 0, 0, 0, "the note in " + f.name + " (" + note + ")"});
            } else if (kind == kLockSwapFile && f.st.st_size == 0 && findLockHolder(path.c_str(), &holder) && !holder.held) {
                steps.push_back({kStepDrop, f.name, "", 0, 0, 0, 0, 0, f.name + " (an empty lock file that a swap left)"});
            }
        }
    }
    return steps;
}

// Whether taking the lock made the step: its file is gone, or for a note
// empty.
bool madeByTheLock(const WallSurvey& survey, const RepairStep& step) {
    struct stat st;
    if (heldStat((survey.dir + "/" + step.name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
    return step.kind == kStepSettle && st.st_size == 0;
}

// Refuses the repair when the wall lock cannot be had; returns the status.
int refuseForTheLock(WallLockResult why) {
    std::fprintf(stderr, "tavi-admin: repair: %s; nothing was changed\n",
                 why == kWallLockTimedOut ? "the wall was busy for too long" : "the wall's lock file could not be used");
    return kStatusProblem;
}

// Whether the repair could take the wall lock as far as its file goes:
// TAVI.LCK opens for reading and writing, or is missing from a directory
// where it can be made. Nothing is changed, nothing locked.
bool lockFileUsable(const WallSurvey& survey) {
    std::string path = doorPath(kWallLockName);
    int handle = dosOpen(path.c_str(), kDosReadWrite, kDosDenyNone);
    if (handle >= 0) return dosClose(handle);
    return dosLastError() == kDosFileNotFound && access(survey.dir.c_str(), W_OK | X_OK) == 0;
}

// The steps of a dry run, and what the repair would leave; refused where the
// repair would refuse.
int planOnly(const AdminRun& run) {
    const WallSurvey& survey = *run.survey;
    if (!lockFileUsable(survey)) return refuseForTheLock(kWallLockFailed);
    std::vector<SystemFile> systemFiles = surveySystemFiles(*run.system);
    WallReport report = findWallProblems(survey, run.options->wallSize, systemFiles);
    std::vector<RepairStep> plan = lockSteps(survey);
    std::vector<RepairStep> rest = planRepair(survey, run.options->wallSize, systemFiles);
    plan.insert(plan.end(), rest.begin(), rest.end());
    for (const RepairStep& step : plan) printEscapedLine(std::string("would ") + kVerbs[step.kind].plain + " " + step.object);
    size_t left = 0;
    for (const Finding& f : report.findings) {
        if (f.fix != kFixNone && f.fix != kFixNoProblem) continue;
        printEscapedLine("would leave " + f.what + ": " + f.problem);
        if (f.fix == kFixNone) ++left;
    }
    size_t changes = plan.size();
    std::printf("%zu change%s planned, %zu problem%s would be left; nothing was changed\n", changes,
                changes == 1 ? "" : "s", left, left == 1 ? "" : "s");
    return left == 0 ? kStatusOk : kStatusProblem;
}

}  // namespace

int runRepair(const AdminRun& run) {
    if (optionValue(*run.args, "dry-run") != nullptr) return planOnly(run);

    std::vector<RepairStep> settling = lockSteps(*run.survey);
    WallLockResult why;
    int lock = lockWallWaiting(noteWallBusy, &why);
    if (lock < 0) return refuseForTheLock(why);
    size_t changes = 0;
    for (const RepairStep& step : settling) {
        if (!madeByTheLock(*run.survey, step)) continue;
        printEscapedLine(std::string(kVerbs[step.kind].done) + " " + step.object);
        ++changes;
    }
    // What the files are now that no other process changes them.
    WallSurvey now;
    std::vector<RepairStep> plan;
    if (surveyWall(&now)) plan = planRepair(now, run.options->wallSize, surveySystemFiles(*run.system));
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
    // The names it changed are committed to the disk before it says so.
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
    if (surveyWall(&after)) report = findWallProblems(after, run.options->wallSize, surveySystemFiles(*run.system));
    size_t left = 0;
    for (const Finding& f : report.findings) {
        printEscapedLine("left " + f.what + ": " + f.problem);
        if (f.fix != kFixNoProblem) ++left;
    }
    std::printf("%zu change%s made, %zu problem%s left\n", changes, changes == 1 ? "" : "s", left,
                left == 1 ? "" : "s");
    std::fflush(stdout);
    return left == 0 && failed == 0 ? kStatusOk : kStatusProblem;
}
