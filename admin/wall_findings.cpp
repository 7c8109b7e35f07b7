#include "admin/wall_findings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "admin/escape.h"
#include "admin/lock_holder.h"
#include "door/door_options.h"
#include "host/bbs_host.h"
#include "host/native/user_names.h"
#include "wall/data_files.h"
#include "wall/history_read.h"
#include "wall/wall_notes.h"
#include "wall/wall_read.h"

namespace {

// The findings' run state.
struct FindingsState {
    WallReport report;  // what has been found so far
    int wallSize;       // the wall size the door is given
    Board board;        // whom the door runs as
    bool unreadable;    // the board cannot read the file being checked: said once
};
FindingsState check;

// Malformed history entries named one by one before the rest are counted.
constexpr long kEntriesNamed = 3;

// How long a held wall lock is watched before its holder counts as stuck:
// a node holds it only for a few file operations.
constexpr int kLockWatchMs = 2000;
constexpr int kLockStepMs = 50;

// The longest note a lock file holds, and a bit more.
constexpr size_t kNoteRead = 300;

void find(const std::string& what, const std::string& problem, FindingFix fix = kFixNone) {
    check.report.findings.push_back({what, problem, fix});
}

// What users outside the file's group may do to it, "" when nothing check
// reports.
std::string othersMay(const SurveyedFile& f) {
    mode_t others = f.st.st_mode & S_IRWXO;
    if (f.is.kind == kLockFile) return (others & (S_IROTH | S_IWOTH)) != 0 ? "lock the wall" : "";
    if ((others & S_IWOTH) != 0) return "change it";
    if ((others & S_IROTH) != 0) return "read it";
    return "";
}

// The wall's files are the BBS's alone: users outside the file's group may
// neither read them nor, for the lock, hold a lock that stops every node.
void checkMode(const SurveyedFile& f) {
    std::string what = othersMay(f);
    if (what.empty()) return;
    bool changeable = modeChangeable(f.st);
    find(f.name,
         "mode " + octalMode(f.st.st_mode) + " lets users outside the file's group " + what +
             " (tavi makes its files 0660" + (changeable ? ")" : "; the file is not yours to change)"),
         changeable ? kFixMode : kFixNone);
}

// What the door cannot do when the board cannot use a file of this kind.
const char* withoutAccess(WallFileKind kind, bool write) {
    if (write) return "the door stores no line";
    switch (kind) {
        case kWallLineFile: return "the door shows the line blank";
        case kHistoryFile: return "the door's history viewer cannot open it";
        default: return "the door stores no line";
    }
}

// A file of the wall that the board's user or group cannot use.
void checkAccess(const SurveyedFile& f) {
    unsigned missing = 0;
    std::string problem = boardAccessProblem(check.board, f, &missing);
    if (problem.empty()) return;
    check.unreadable = (missing & 4) != 0;
    bool write = (missing & 2) != 0;
    bool root = geteuid() == 0;
    find(f.name, problem + ": " + withoutAccess(f.is.kind, write) +
                     (root ? "" : " (as root, chown " + check.board.userName + ":" + check.board.groupName +
                                      " it and chmod 0660 it, or run repair)"),
         root ? kFixOwner : kFixNone);
}

// The kind of a non-regular entry, for a finding.
const char* entryKind(mode_t mode) {
    if (S_ISLNK(mode)) return "a symbolic link, not a file of its own";
    if (S_ISDIR(mode)) return "a directory, not a file";
    if (S_ISFIFO(mode)) return "a FIFO, not a file";
    return "not a regular file";
}

// A position the door reads: 1 to the wall size.
bool onTheWall(const SurveyedFile& f) {
    return f.is.kind == kWallLineFile && f.is.line >= 1 && f.is.line <= check.wallSize;
}

// Reads the first bytes of a file that should hold one record (one more
// than a record, to tell a longer file); false, and a finding, when it
// cannot be read.
bool readRecord(const WallSurvey& survey, const SurveyedFile& f, char (&bytes)[kWallRecordSize + 1], size_t* got) {
    if (readFileStart(survey.dir + "/" + f.name, bytes, sizeof bytes, got)) return true;
    if (!check.unreadable) find(f.name, std::string("cannot be read: ") + std::strerror(errno));
    return false;
}

void checkLineRecord(const WallSurvey& survey, const SurveyedFile& f) {
    char bytes[kWallRecordSize + 1];
    size_t got = 0;
    if (!readRecord(survey, f, bytes, &got)) return;
    if (f.st.st_size == 0) {
        bool dropped = onTheWall(f) && (f.is.exactCase || renamedToUpper(survey, f));
        find(f.name, "is empty (0 bytes): an add that did not finish left it", dropped ? kFixDrop : kFixNone);
    } else if (f.st.st_size != kWallRecordSize) {
        find(f.name, "holds " + std::to_string(f.st.st_size) + " bytes, not a whole " +
                         std::to_string(kWallRecordSize) + "-byte record");
    } else if (!wholeWallRecord(bytes, got)) {
        find(f.name, "is not laid out as a wall record (name, three blanks, text, three zero bytes)");
    }
}

// A new line 1 that an add wrote and never put in place: the add was cut
// short, and the line was never on the wall.
void checkNewLine(const WallSurvey& survey, const SurveyedFile& f) {
    char bytes[kWallRecordSize + 1];
    size_t got = 0;
    if (!readRecord(survey, f, bytes, &got)) return;
    if (!f.is.exactCase) {
        find(f.name, "a new line that an add cut short left, under a name in lower case");
        return;
    }
    if (!wholeWallRecord(bytes, got)) {
        find(f.name, "a torn new line that an add cut short left; it was never on the wall (the next "
                     "add removes it)", kFixNewLine);
        return;
    }
    char name[kWallNameColumns + 1];
    char text[kWallReadLimit + 1];
    storedWallFields(bytes, got, name, sizeof name, text, sizeof text);
    std::string line = std::string(" (") + name + ": " + text + ")";
    if (lineOneFree(survey)) {
        find(f.name, "a whole new line that an add cut short before putting it in place as line 1" + line,
             kFixNewLine);
    } else {
        find(f.name, "a whole new line that an add cut short left" + line +
                         ", but line 1 is taken (post it again with add, then delete the file)");
    }
}

const char* entryProblem(HistoryEntryShape shape) {
    switch (shape) {
        case kEntryNoSeparator: return "no \": \" after the 17 columns of the name";
        case kEntryNoLineEnd: return "no CR LF at its end (cut short, or run into the next)";
        case kEntryStrayByte: return "a NUL or a CR inside it";
        default: return "";
    }
}

void checkHistory(const SurveyedFile& f) {
    char path[kDoorPathSize];
    HistoryReader* log = dataFilePath(f.name.c_str(), path, sizeof path) ? openHistoryReader(path) : nullptr;
    if (log == nullptr) {
        if (!check.unreadable) find(f.name, "cannot be read");
        return;
    }
    char piece[kHistoryEntrySize + 1];
    long number = 0;
    long bad = 0;
    long offset = 0;
    for (size_t got; (got = readHistoryPiece(log, piece)) > 0; offset += static_cast<long>(got)) {
        ++number;
        HistoryEntryShape shape = historyEntryShape(piece, got);
        if (shape == kEntryWellFormed) continue;
        if (++bad <= kEntriesNamed) {
            find(f.name, "entry " + std::to_string(number) + " (at byte " + std::to_string(offset) +
                             ") is not well formed: " + entryProblem(shape));
        }
    }
    bool failed = historyReadFailed(log);
    closeHistoryReader(log);
    if (bad > kEntriesNamed) {
        find(f.name, std::to_string(bad - kEntriesNamed) + " more entries are not well formed");
    }
    if (failed) find(f.name, "cannot be read past byte " + std::to_string(offset));
    if (f.is.exactCase) check.report.entries = number;
}

bool tavisOwn(const std::string& program) { return program == "tavi" || program == "tavi-admin"; }

// A lock file that no one holds is empty, but for the note of a change that
// a crash cut short.
void checkNote(const std::string& path, const SurveyedFile& f) {
    if (f.st.st_size == 0 || !f.is.exactCase) return;
    char bytes[kNoteRead];
    size_t got = 0;
    if (!readFileStart(path, bytes, sizeof bytes, &got) || got == 0) return;
    const char* kind = wallNoteKind(bytes, got);
    if (kind != nullptr) {
        find(f.name, std::string("holds the note of ") + kind + " that a crash cut short: the next change "
                     "of the wall (an add, a removal, a repair) finishes it", kFixNote);
    } else {
        find(f.name, "holds " + std::to_string(f.st.st_size) + " bytes that are no note of tavi's: the "
                     "next change of the wall empties it", kFixNote);
    }
}

void checkLock(const WallSurvey& survey, const SurveyedFile& f) {
    std::string path = survey.dir + "/" + f.name;
    LockHolder holder;
    if (!findLockHolder(path.c_str(), &holder)) {
        find(f.name, std::string("cannot be asked for its lock: ") + std::strerror(errno));
        return;
    }
    if (!holder.held) {
        checkNote(path, f);
        return;
    }
    std::string who = holder.seen ? "process " + std::to_string(holder.pid) + " (" +
                                        (holder.program.empty() ? "?" : holder.program) + ")"
                                  : "a process not seen from here (another user's, or on "
                                    "another machine)";
    if (holder.seen && !tavisOwn(holder.program)) {
        find(f.name, "the wall lock is held by " + who + ", which is not a tavi program");
        return;
    }
    for (int waited = 0; waited < kLockWatchMs && holder.held; waited += kLockStepMs) {
        bbs.sleep_ms(kLockStepMs);
        if (!findLockHolder(path.c_str(), &holder)) return;
    }
    if (!holder.held) {
        checkNote(path, f);
        return;
    }
    find(f.name, "the wall lock has been held for over " + std::to_string(kLockWatchMs / 1000) +
                     " seconds by " + who + ": a change of the wall takes milliseconds, so it "
                     "is stuck");
}

void checkName(const WallSurvey& survey, const SurveyedFile& f) {
    if (f.is.exactCase) return;
    std::string upper = upperName(f.name);
    bool both = false;
    for (const SurveyedFile& other : survey.files) both = both || other.name == upper;
    FindingFix fix = kFixNone;
    if (renamedToUpper(survey, f)) {
        fix = kFixRename;
    } else if (f.is.kind == kLockFile && S_ISREG(f.st.st_mode) && f.st.st_size == 0) {
        fix = kFixDrop;  // an empty lock file under a name no door opens
    }
    find(f.name, "its name is not in upper case, so the door does not see it (copied from a "
                 "FAT disk?): the door looks for " + upper + (both ? ", which exists as well" : ""),
         fix);
}

void checkFile(const WallSurvey& survey, const SurveyedFile& f) {
    if (!f.examined) {
        find(f.name, std::string("cannot be examined: ") + std::strerror(f.statErrno));
        return;
    }
    checkName(survey, f);
    if (f.is.kind == kWallLineFile && f.is.line == 0) {
        find(f.name, "names no position the door reads (TAVI_1LN.1, TAVI_1LN.2 ...)");
    } else if (f.is.kind == kWallLineFile && f.is.line > check.wallSize) {
        find(f.name, "lies above the wall size of " + std::to_string(check.wallSize) +
                         ": the door never reads it (is --wall-size right?)");
    }
    if (!S_ISREG(f.st.st_mode)) {
        find(f.name, std::string("is ") + entryKind(f.st.st_mode));
        return;
    }
    if (f.st.st_nlink > 1) {
        find(f.name, "has " + std::to_string(f.st.st_nlink) +
                         " names (hard links): a change through one changes the others");
    }
    checkMode(f);
    check.unreadable = false;
    checkAccess(f);
    switch (f.is.kind) {
        case kWallLineFile:
            if (f.is.line > 0) checkLineRecord(survey, f);
            if (f.is.exactCase && onTheWall(f)) ++check.report.lines;
            break;
        case kNewLineFile: checkNewLine(survey, f); break;
        case kHistoryFile: checkHistory(f); break;
        case kLockFile: checkLock(survey, f); break;
        default: break;
    }
}

// Positions the wall shows as nothing while lines below them exist.
void checkGaps(const WallSurvey& survey) {
    std::vector<bool> present(static_cast<size_t>(check.wallSize) + 1, false);
    int lowest = 0;
    for (const SurveyedFile& f : survey.files) {
        if (!f.is.exactCase || !onTheWall(f)) continue;
        present[static_cast<size_t>(f.is.line)] = true;
        if (f.is.line > lowest) lowest = f.is.line;
    }
    std::string gaps;
    int count = 0;
    for (int n = 1; n < lowest; ++n) {
        if (present[static_cast<size_t>(n)]) continue;
        gaps += (count++ == 0 ? "" : ", ") + std::to_string(n);
    }
    if (count == 0) return;
    find("the wall", std::string(count == 1 ? "position " : "positions ") + gaps +
                         (count == 1 ? " is" : " are") + " empty while lines below exist (gaps)",
         kFixGaps);
}

}  // namespace

std::string upperName(const std::string& name) {
    std::string upper = name;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

bool renamedToUpper(const WallSurvey& survey, const SurveyedFile& f) {
    if (f.is.exactCase || !f.examined || !S_ISREG(f.st.st_mode)) return false;
    if (!(f.is.kind == kWallLineFile && f.is.line > 0) && f.is.kind != kHistoryFile) return false;
    std::string upper = upperName(f.name);
    for (const SurveyedFile& other : survey.files) {
        if (other.name == upper) return false;
    }
    return true;
}

bool lineOneFree(const WallSurvey& survey) {
    for (const SurveyedFile& f : survey.files) {
        if (f.is.kind != kWallLineFile || f.is.line != 1) continue;
        bool dropped = f.examined && S_ISREG(f.st.st_mode) && f.st.st_size == 0 &&
                       (f.is.exactCase || renamedToUpper(survey, f));
        if (!dropped) return false;
    }
    return true;
}

bool readFileStart(const std::string& path, char* bytes, size_t size, size_t* got) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    *got = 0;
    while (*got < size) {
        ssize_t n = read(fd, bytes + *got, size - *got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        *got += static_cast<size_t>(n);
    }
    close(fd);
    return true;
}

std::string octalMode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

bool modeChangeable(const struct stat& st) { return geteuid() == 0 || st.st_uid == geteuid(); }

Board boardOf(const WallSurvey& survey) {
    Board board = {};
    struct stat dir;
    if (stat(survey.dir.c_str(), &dir) != 0) return board;
    board.known = true;
    board.uid = dir.st_uid;
    board.gid = dir.st_gid;
    board.groupShares = (dir.st_mode & (S_IWGRP | S_IXGRP)) == (S_IWGRP | S_IXGRP);
    board.userGroups.push_back(dir.st_gid);
    // From the files themselves: the programs are linked statically, where
    // the C library's name services do not hold.
    UserNames user;
    const bool listed = findUserNames(dir.st_uid, &user);
    board.userName = listed ? user.login : std::to_string(static_cast<unsigned long>(dir.st_uid));
    if (listed) {
        board.userGroups.push_back(user.group);
        std::vector<gid_t> groups = findMemberGroups(user.login);
        board.userGroups.insert(board.userGroups.end(), groups.begin(), groups.end());
    }
    if (!findGroupName(dir.st_gid, &board.groupName)) {
        board.groupName = std::to_string(static_cast<unsigned long>(dir.st_gid));
    }
    return board;
}

namespace {

// The permission bits (4 read, 2 write) that a user with these groups has
// on a file; root has all.
unsigned accessOf(uid_t uid, const std::vector<gid_t>& groups, const struct stat& st) {
    if (uid == 0) return 7;
    if (st.st_uid == uid) return (st.st_mode >> 6) & 7;
    for (gid_t g : groups) {
        if (st.st_gid == g) return (st.st_mode >> 3) & 7;
    }
    return st.st_mode & 7;
}

// "read", "write", "read or write": what the needed bits lack.
std::string lacking(unsigned has, unsigned needs) {
    unsigned missing = needs & ~has;
    if (missing == 6) return "read or write";
    return missing == 4 ? "read" : missing == 2 ? "write" : "";
}

std::string userOf(const struct stat& st) {
    UserNames user;
    std::string group;
    return (findUserNames(st.st_uid, &user) ? user.login : std::to_string(static_cast<unsigned long>(st.st_uid))) +
           ":" + (findGroupName(st.st_gid, &group) ? group : std::to_string(static_cast<unsigned long>(st.st_gid)));
}

}  // namespace

std::string boardAccessProblem(const Board& board, const SurveyedFile& f, unsigned* missing) {
    if (missing != nullptr) *missing = 0;
    if (!board.known || !f.examined || !S_ISREG(f.st.st_mode)) return "";
    unsigned needs = f.is.kind == kHistoryFile || f.is.kind == kLockFile ? 6 : 4;
    unsigned has = needs;
    std::string who;
    if (board.uid != 0) {
        has = accessOf(board.uid, board.userGroups, f.st);
        who = "the board's user " + board.userName + " (the data directory's owner)";
    } else if (board.groupShares && board.gid != 0) {
        // A directory of root's that a group of its own may change: the
        // door runs as a member of the group, who has the group's bits on a
        // file of the group, else the others'.
        has = f.st.st_gid == board.gid ? (f.st.st_mode >> 3) & 7 : f.st.st_mode & 7;
        who = "the board's group " + board.groupName + " (the data directory's group)";
    }
    std::string what = lacking(has, needs);
    if (what.empty()) return "";
    if (missing != nullptr) *missing = needs & ~has;
    return who + " cannot " + what + " it (" + userOf(f.st) + ", mode " + octalMode(f.st.st_mode) + ")";
}

bool modeTooOpen(const SurveyedFile& f) { return f.examined && S_ISREG(f.st.st_mode) && !othersMay(f).empty(); }

WallReport findWallProblems(const WallSurvey& survey, int wallSize) {
    check = FindingsState{};
    check.wallSize = wallSize;
    check.board = boardOf(survey);
    struct stat dir;
    if (stat(survey.dir.c_str(), &dir) == 0 && (dir.st_mode & S_IWOTH) != 0) {
        bool changeable = modeChangeable(dir);
        find("the data directory",
             "mode " + octalMode(dir.st_mode) + " lets every user create and rename files in it" +
                 (changeable ? "" : " (the directory is not yours to change)"),
             changeable ? kFixMode : kFixNone);
    }
    for (const SurveyedFile& f : survey.files) checkFile(survey, f);
    checkGaps(survey);
    return check.report;
}

void printEscapedLine(const std::string& line) {
    std::string shown;
    appendTerminalText(line.data(), line.size(), &shown);
    std::printf("%s\n", shown.c_str());
}
