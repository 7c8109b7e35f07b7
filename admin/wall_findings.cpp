#include "admin/wall_findings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "admin/escape.h"
#include "admin/lock_holder.h"
#include "hosts/native/plain_file.h"
#include "hosts/native/user_names.h"
#include "wall/data_files.h"
#include "wall/history_read.h"
#include "wall/wall_notes.h"
#include "wall/wall_place.h"
#include "wall/wall_read.h"
#include "wall/wall_remove.h"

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

// The longest note a lock file holds, and a bit more.
constexpr size_t kNoteRead = 300;

void noteFinding(const std::string& what, const std::string& problem, FindingFix fix = kFixNone) {
    check.report.findings.push_back({what, problem, fix});
}

bool isLockFile(WallFileKind kind) { return kind == kLockFile || kind == kLockSwapFile || kind == kLockNewFile; }

// What users outside the file's group may do to it, "" when nothing check
// reports.
std::string othersMay(const SurveyedFile& f) {
    mode_t others = f.st.st_mode & S_IRWXO;
    if (isLockFile(f.is.kind)) return (others & (S_IROTH | S_IWOTH)) != 0 ? "lock the wall" : "";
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
    noteFinding(f.name,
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

// A file the board cannot use: repair run as root gives it back, anyone
// else is told how.
void findNoAccess(const std::string& what, const std::string& problem) {
    bool root = geteuid() == 0;
    noteFinding(what, problem + (root ? "" : " (as root, chown " + check.board.userName + ":" + check.board.groupName +
                                          " it and chmod 0660 it, or run repair)"),
         root ? kFixOwner : kFixNone);
}

// A file of the wall that the board's user or group cannot use.
void checkAccess(const SurveyedFile& f) {
    unsigned missing = 0;
    std::string problem = boardAccessProblem(check.board, f, &missing);
    if (problem.empty()) return;
    check.unreadable = (missing & 4) != 0;
    findNoAccess(f.name, problem + ": " + withoutAccess(f.is.kind, (missing & 2) != 0));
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
    if (!check.unreadable) noteFinding(f.name, std::string("cannot be read: ") + std::strerror(errno));
    return false;
}

// An empty line on the wall that a door holds: a caller's place.
bool placeOfACaller(const SurveyedFile& f) {
    return f.is.exactCase && onTheWall(f) && S_ISREG(f.st.st_mode) && f.st.st_size == 0 && wallLineHeld(f.is.line);
}

void checkLineRecord(const WallSurvey& survey, const SurveyedFile& f, bool callersPlace) {
    char bytes[kWallRecordSize + 1];
    size_t got = 0;
    if (!readRecord(survey, f, bytes, &got)) return;
    if (callersPlace) {
        noteFinding(f.name, kCallersPlace, kFixNoProblem);
    } else if (f.st.st_size == 0) {
        bool dropped = onTheWall(f) && (f.is.exactCase || renamedToUpper(survey, f));
        noteFinding(f.name, "is empty (0 bytes): an add that did not finish left it", dropped ? kFixDrop : kFixNone);
    } else if (f.st.st_size != kWallRecordSize) {
        noteFinding(f.name, "holds " + std::to_string(f.st.st_size) + " bytes, not a whole " +
                         std::to_string(kWallRecordSize) + "-byte record");
    } else if (!wholeWallRecord(bytes, got)) {
        noteFinding(f.name, "is not laid out as a wall record (name, three blanks, text, three zero bytes)");
    }
}

// A new line 1 that an add wrote and never put in place: the add was cut
// short, and the line was never on the wall.
void checkNewLine(const WallSurvey& survey, const SurveyedFile& f) {
    char bytes[kWallRecordSize + 1];
    size_t got = 0;
    if (!readRecord(survey, f, bytes, &got)) return;
    if (!f.is.exactCase) {
        noteFinding(f.name, "a new line that an add cut short left, under a name in lower case");
        return;
    }
    if (!wholeWallRecord(bytes, got)) {
        noteFinding(f.name, "a torn new line that an add cut short left; it was never on the wall (the next "
                     "add removes it)", kFixNewLine);
        return;
    }
    char name[kWallNameColumns + 1];
    char text[kWallReadLimit + 1];
    storedWallFields(bytes, got, name, sizeof name, text, sizeof text);
    std::string line = std::string(" (") + name + ": " + text + ")";
    if (lineOneFree(survey)) {
        noteFinding(f.name, "a whole new line that an add cut short before putting it in place as line 1" + line,
             kFixNewLine);
    } else {
        noteFinding(f.name, "a whole new line that an add cut short left" + line +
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
        if (!check.unreadable) noteFinding(f.name, "cannot be read");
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
            noteFinding(f.name, "entry " + std::to_string(number) + " (at byte " + std::to_string(offset) +
                             ") is not well formed: " + entryProblem(shape));
        }
    }
    bool failed = historyReadFailed(log);
    closeHistoryReader(log);
    if (bad > kEntriesNamed) {
        noteFinding(f.name, std::to_string(bad - kEntriesNamed) + " more entries are not well formed");
    }
    if (failed) noteFinding(f.name, "cannot be read past byte " + std::to_string(offset));
    if (f.is.exactCase) check.report.entries = number;
}

bool tavisOwn(const std::string& program) { return program == "tavi" || program == "tavi-admin"; }

// A lock file that no one holds is empty, but for the note of a change that
// a crash cut short.
void checkNote(const std::string& path, const SurveyedFile& f) {
    if (f.st.st_size == 0 || !f.is.exactCase) return;
    LockFileNote note = lockFileNote(path);
    if (!note.any) return;
    if (note.kind != nullptr) {
        noteFinding(f.name, std::string("holds the note of ") + note.kind + " that a crash cut short: the next change "
                     "of the wall (an add, a removal, a repair) finishes it", kFixNote);
    } else {
        noteFinding(f.name, "holds " + std::to_string(f.st.st_size) + " bytes that are no note of tavi's: the "
                     "next change of the wall empties it", kFixNote);
    }
}

// Who holds a lock, for a finding.
std::string holderName(const LockHolder& holder) {
    return holder.seen ? "process " + std::to_string(holder.pid) + " (" + (holder.program.empty() ? "?" : holder.program) + ")"
                       : "a process not seen from here (another user's, or on another machine)";
}

// Asks who holds the lock of the lock file f, and watches a lock of a tavi
// program's (or of a reader's) for a moment, as a node holds it only for a
// few file operations; false, with a finding, when it cannot be asked.
bool watchLock(const std::string& path, const SurveyedFile& f, LockHolder* holder) {
    if (!findLockHolder(path.c_str(), holder)) {
        noteFinding(f.name, std::string("cannot be asked for its lock: ") + std::strerror(errno));
        return false;
    }
    if (holder->held && !holder->reader && holder->seen && !tavisOwn(holder->program)) return true;
    return watchLockHolder(path.c_str(), holder);
}

const char kReadLock[] = " holds a read lock on it, which no tavi program takes";

void checkLock(const WallSurvey& survey, const SurveyedFile& f) {
    std::string path = survey.dir + "/" + f.name;
    LockHolder holder;
    if (!watchLock(path, f, &holder)) return;
    if (!holder.held) {
        checkNote(path, f);
    } else if (holder.reader) {
        // The door makes a new lock file past it (see TAVI_LCK.SWP).
        noteFinding(f.name, holderName(holder) + kReadLock + ": the next change of the wall puts a new lock file in its "
                     "place, and a note in it is carried over");
        checkNote(path, f);
    } else if (holder.seen && !tavisOwn(holder.program)) {
        noteFinding(f.name, "the wall lock is held by " + holderName(holder) + ", which is not a tavi program");
    } else {
        noteFinding(f.name, "the wall lock has been held for over " + std::to_string(kLockWatchMs / 1000) + " seconds by " +
                         holderName(holder) + ": a change of the wall takes milliseconds, so it is stuck");
    }
}

// The lock file under the swap name: a new one made to take TAVI.LCK's
// place past a reader, or the old one it put out, which the next holder of
// the lock waits for, carries the note of into TAVI.LCK and removes.
void checkSwapFile(const WallSurvey& survey, const SurveyedFile& f) {
    if (!f.is.exactCase) return;  // no door opens it
    if (secondNameOfTheLock(survey, f)) {
        noteFinding(f.name, "a second name of TAVI.LCK that a replacement of the lock file by a link (where the file "
                     "system cannot swap names) left when it was cut short: the next change of the wall (an add, a "
                     "removal, a repair) removes it", kFixNote);
        return;
    }
    std::string path = survey.dir + "/" + f.name;
    LockHolder holder;
    if (!watchLock(path, f, &holder)) return;
    const std::string old = "the lock file a swap put out of TAVI.LCK's place";
    const std::string next = "the next change of the wall (an add, a removal, a repair)";
    if (holder.held && !holder.reader) {
        if (holder.seen && !tavisOwn(holder.program)) {
            noteFinding(f.name, old + " is locked by " + holderName(holder) + ", which is not a tavi program: every change "
                         "of the wall waits for it and is refused");
        } else {
            noteFinding(f.name, old + " has been locked for over " + std::to_string(kLockWatchMs / 1000) + " seconds by " +
                             holderName(holder) + ": a change of the wall takes milliseconds, so it is stuck, and "
                             "every change of the wall waits for it and is refused");
        }
        return;
    }
    std::string reader = holder.held ? ", and " + holderName(holder) + kReadLock : "";
    LockFileNote note = f.st.st_size > 0 ? lockFileNote(path) : LockFileNote{false, nullptr};
    if (!note.any) {
        if (holder.held) {
            noteFinding(f.name, "an empty lock file that a swap of TAVI.LCK left" + reader + ": it stays until that program "
                         "lets go, and while it does, a TAVI.LCK that the program holds too cannot be made afresh");
        } else {
            noteFinding(f.name, "an empty lock file that a swap of TAVI.LCK left (cut short, or past a program that held it): " +
                             next + " removes it", kFixNote);
        }
        return;
    }
    std::string holds = old + " holds " +
                        (note.kind != nullptr ? std::string("the note of ") + note.kind + " that a crash cut short"
                                              : std::to_string(f.st.st_size) + " bytes that are no note of tavi's");
    if (holder.held) {
        noteFinding(f.name, holds + reader + ": " + next +
                         (note.kind != nullptr ? " carries it over into TAVI.LCK and finishes it" : " empties it") +
                         ", but the file stays until that program lets go");
    } else {
        noteFinding(f.name, holds + ": " + next + (note.kind != nullptr ? " carries it over into TAVI.LCK, finishes it and" : "") +
                         " removes the file", kFixNote);
    }
}

// The new lock file that a replacement by a link and a rename makes, where
// the file system cannot swap names: a replacement under way holds it for
// a moment; an empty one that none holds is what one cut short left.
void checkNewLockFile(const WallSurvey& survey, const SurveyedFile& f) {
    if (!f.is.exactCase) return;  // no door opens it
    std::string path = survey.dir + "/" + f.name;
    LockHolder holder;
    if (!watchLock(path, f, &holder)) return;
    const std::string made = "a new lock file that a replacement of TAVI.LCK by a rename makes";
    if (holder.held && !holder.reader) {
        noteFinding(f.name, made + ", locked for over " + std::to_string(kLockWatchMs / 1000) + " seconds by " +
                         holderName(holder) + ": a replacement takes milliseconds, so it is stuck");
    } else if (f.st.st_size == 0) {
        noteFinding(f.name, made + ", left empty by one cut short: the next replacement removes it, and so does "
                     "repair", holder.held ? kFixNone : kFixDrop);
    } else {
        noteFinding(f.name, "holds " + std::to_string(f.st.st_size) + " bytes, which no tavi program writes there");
    }
}

void checkName(const WallSurvey& survey, const SurveyedFile& f) {
    if (f.is.exactCase) return;
    std::string upper = upperName(f.name);
    bool both = false;
    for (const SurveyedFile& other : survey.files) both = both || other.name == upper;
    FindingFix fix = kFixNone;
    if (renamedToUpper(survey, f)) {
        fix = kFixRename;
    } else if (isLockFile(f.is.kind) && S_ISREG(f.st.st_mode) && f.st.st_size == 0) {
        fix = kFixDrop;  // an empty lock file under a name no door opens
    }
    noteFinding(f.name, "its name is not in upper case, so the door does not see it (copied from a "
                 "FAT disk?): the door looks for " + upper + (both ? ", which exists as well" : ""),
         fix);
}

void checkFile(const WallSurvey& survey, const SurveyedFile& f) {
    if (!f.examined) {
        noteFinding(f.name, std::string("cannot be examined: ") + std::strerror(f.statErrno));
        return;
    }
    checkName(survey, f);
    if (f.is.kind == kWallLineFile && f.is.line == 0) {
        noteFinding(f.name, "names no position the door reads (TAVI_1LN.1, TAVI_1LN.2 ...)");
    } else if (f.is.kind == kWallLineFile && f.is.line > check.wallSize) {
        noteFinding(f.name, "lies above the wall size of " + std::to_string(check.wallSize) +
                         ": the door never reads it (is --wall-size right?)");
    }
    if (!S_ISREG(f.st.st_mode)) {
        noteFinding(f.name, std::string("is ") + entryKind(f.st.st_mode));
        return;
    }
    // The swap name as TAVI.LCK's second name is told as such.
    bool lockAndItsSecondName = f.st.st_nlink == 2 && (f.is.kind == kLockFile || f.is.kind == kLockSwapFile) &&
                                std::any_of(survey.files.begin(), survey.files.end(), [&](const SurveyedFile& o) {
                                    return secondNameOfTheLock(survey, o);
                                });
    if (f.st.st_nlink > 1 && !lockAndItsSecondName) {
        noteFinding(f.name, "has " + std::to_string(f.st.st_nlink) +
                         " names (hard links): a change through one changes the others");
    }
    checkMode(f);
    check.unreadable = false;
    checkAccess(f);
    switch (f.is.kind) {
        case kWallLineFile: {
            bool callersPlace = placeOfACaller(f);
            if (f.is.line > 0) checkLineRecord(survey, f, callersPlace);
            if (f.is.exactCase && onTheWall(f) && !callersPlace) ++check.report.lines;
            break;
        }
        case kNewLineFile: checkNewLine(survey, f); break;
        case kHistoryFile: checkHistory(f); break;
        case kLockFile: checkLock(survey, f); break;
        case kLockSwapFile: checkSwapFile(survey, f); break;
        case kLockNewFile: checkNewLockFile(survey, f); break;
        case kHistoryCutFile:
            noteFinding(f.name, "a cut of the history that a crash cut short left it: the log is whole, and the "
                                "next history --keep finishes the cut");
            break;
        default: break;
    }
}

// A file the door writes in the system directory: an older version's left
// as root's shuts the board out, and the door's lines go nowhere.
void checkSystemFile(const SystemFile& f) {
    if (!S_ISREG(f.st.st_mode)) {
        noteFinding(f.path, std::string("is ") + entryKind(f.st.st_mode) + ": the door does not use it");
        return;
    }
    unsigned missing = 0;
    std::string problem = boardAccessProblem(check.board, f.st, systemFileNeeds(f), &missing);
    if (problem.empty()) return;
    std::string node = std::to_string(f.node);
    std::string lost = f.node == 0 ? "the door's lines in the BBS log are lost"
                                   : "the door's activity texts for node " + node + " are lost";
    if ((missing & 2) == 0) lost = "the other nodes cannot read what node " + node + "'s caller is doing";
    findNoAccess(f.path, problem + ": " + lost);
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
    noteFinding("the wall", std::string(count == 1 ? "position " : "positions ") + gaps +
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

bool secondNameOfTheLock(const WallSurvey& survey, const SurveyedFile& f) {
    if (f.is.kind != kLockSwapFile || !f.is.exactCase || !f.examined) return false;
    for (const SurveyedFile& lock : survey.files) {
        if (lock.is.kind == kLockFile && lock.is.exactCase && lock.examined && lock.st.st_dev == f.st.st_dev &&
            lock.st.st_ino == f.st.st_ino) {
            return true;
        }
    }
    return false;
}

bool lineOneFree(const WallSurvey& survey) {
    for (const SurveyedFile& f : survey.files) {
        if (f.is.kind != kWallLineFile || f.is.line != 1) continue;
        bool dropped = f.examined && S_ISREG(f.st.st_mode) && f.st.st_size == 0 &&
                       (f.is.exactCase ? !wallLineHeld(1) : renamedToUpper(survey, f));
        if (!dropped) return false;
    }
    return true;
}

LockFileNote lockFileNote(const std::string& path) {
    char bytes[kNoteRead];
    size_t got = 0;
    if (!readFileStart(path, bytes, sizeof bytes, &got) || got == 0) return {false, nullptr};
    return {true, wallNoteKind(bytes, got)};
}

bool readFileStart(const std::string& path, char* bytes, size_t size, size_t* got) {
    int fd = heldOpen(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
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
    if (heldStat(survey.dir.c_str(), &dir, 0) != 0) return board;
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
    if (!f.examined) return "";
    return boardAccessProblem(board, f.st, f.is.kind == kHistoryFile || isLockFile(f.is.kind) ? 6 : 4, missing);
}

unsigned systemFileNeeds(const SystemFile& file) { return file.node == 0 ? 2 : 6; }

std::string boardAccessProblem(const Board& board, const struct stat& st, unsigned needs, unsigned* missing) {
    if (missing != nullptr) *missing = 0;
    if (!board.known || !S_ISREG(st.st_mode)) return "";
    unsigned has = needs;
    std::string who;
    if (board.uid != 0) {
        has = accessOf(board.uid, board.userGroups, st);
        who = "the board's user " + board.userName + " (the data directory's owner)";
    } else if (board.groupShares && board.gid != 0) {
        // A directory of root's that a group of its own may change: the
        // door runs as a member of the group, who has the group's bits on a
        // file of the group, else the others'.
        has = st.st_gid == board.gid ? (st.st_mode >> 3) & 7 : st.st_mode & 7;
        who = "the board's group " + board.groupName + " (the data directory's group)";
    }
    std::string what = lacking(has, needs);
    if (what.empty()) return "";
    if (missing != nullptr) *missing = needs & ~has;
    return who + " cannot " + what + " it (" + userOf(st) + ", mode " + octalMode(st.st_mode) + ")";
}

bool modeTooOpen(const SurveyedFile& f) { return f.examined && S_ISREG(f.st.st_mode) && !othersMay(f).empty(); }

WallReport findWallProblems(const WallSurvey& survey, int wallSize, const std::vector<SystemFile>& systemFiles) {
    check = FindingsState{};
    check.wallSize = wallSize;
    check.board = boardOf(survey);
    struct stat dir;
    if (heldStat(survey.dir.c_str(), &dir, 0) == 0 && (dir.st_mode & S_IWOTH) != 0) {
        bool changeable = modeChangeable(dir);
        noteFinding("the data directory",
             "mode " + octalMode(dir.st_mode) + " lets every user create and rename files in it" +
                 (changeable ? "" : " (the directory is not yours to change)"),
             changeable ? kFixMode : kFixNone);
    }
    for (const SurveyedFile& f : survey.files) checkFile(survey, f);
    checkGaps(survey);
    for (const SystemFile& f : systemFiles) checkSystemFile(f);
    return check.report;
}

void printEscapedLine(const std::string& line) {
    std::string shown;
    appendTerminalText(line.data(), line.size(), &shown);
    std::printf("%s\n", shown.c_str());
}
