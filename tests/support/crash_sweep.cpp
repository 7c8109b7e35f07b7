#include "tests/support/crash_sweep.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos_syscalls.h"
#include "tests/support/temp_dir.h"
#include "wall/wall_add.h"
#include "wall/wall_batch.h"
#include "wall/wall_store.h"

namespace {

// A kill loses nothing the kernel holds, so a sweep of kills commits
// nothing to the disk: its commits are still calls (a kill at one is
// swept), that skip the wait for the disk, in the runs and in the checks.
int commitNothing(int) { return 0; }

// What the batch's crash keeps of its write of the history entries.
BatchCut batchCut = kBatchCutBeforeEntries;

// write(2) of a batch that dies at its write to the history log.
ssize_t writeUntilTheEntries(int fd, const void* buffer, size_t count) {
    char target[4096] = "";
    ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    std::string path(target, n > 0 ? static_cast<size_t>(n) : 0);
    if (path.size() < 12 || path.compare(path.size() - 12, 12, "TAVI_HST.LOG") != 0) return write(fd, buffer, count);
    size_t kept = batchCut == kBatchCutBeforeEntries ? 0 : batchCut == kBatchCutInEntries ? count / 2 : count;
    if (kept > 0 && write(fd, buffer, kept) != static_cast<ssize_t>(kept)) _exit(3);
    _exit(0);
}

std::string key(const StoredLine& line) { return line.name.substr(0, 17) + "\n" + line.text; }

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

std::string checkWallAfterCrash(const std::string& dataDir, int wallSize,
                                const std::vector<StoredLine>& before,
                                const std::vector<StoredLine>& added, bool completed) {
    std::map<std::string, int> seen;
    std::string why;
    for (int n = 1; n <= wallSize; ++n) {
        std::string path = dataDir + "/TAVI_1LN." + std::to_string(n);
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        std::string bytes = readFileBytes(path);
        StoredLine line;
        if (!parseWallRecord(bytes, &line, &why)) return "line " + std::to_string(n) + ": " + why;
        ++seen[key(line)];
    }
    std::vector<StoredLine> entries;
    if (!parseHistory(readFileBytes(dataDir + "/TAVI_HST.LOG"), &entries, &why)) return "history: " + why;
    for (const StoredLine& e : entries) {
        if (e.name.empty() && e.text.empty()) return "an empty history entry";
        ++seen[e.name + "\n" + e.text];
    }
    // The note may lie in a lock file that a replacement swapped out.
    bool noted = false;
    for (const char* name : {"/TAVI.LCK", "/TAVI_LCK.SWP"}) {
        std::string note = readFileBytes(dataDir + name);
        noted = noted || note.rfind("TAVI rotation: ", 0) == 0 || note.rfind("TAVI removal: ", 0) == 0 ||
                note.rfind("TAVI batch: ", 0) == 0;
    }
    std::map<std::string, int> copies;  // a line listed twice is stored twice
    for (const StoredLine& line : before) ++copies[key({line.name, trimmed(line.text)})];
    for (const StoredLine& line : before) {
        int want = copies[key({line.name, trimmed(line.text)})];
        int count = seen[key({line.name, trimmed(line.text)})];
        if (count != want && !(noted && count == want + 1)) {
            return "\"" + line.text + "\" stored " + std::to_string(count) + " times";
        }
    }
    for (const StoredLine& line : added) {
        int count = seen[key({line.name, trimmed(line.text)})];
        if (count > 1 || (completed && count != 1)) {
            return "new \"" + line.text + "\" stored " + std::to_string(count) + " times";
        }
    }
    return "";
}

std::string checkWallLines(const std::string& dataDir, int wallSize,
                           const std::vector<std::vector<StoredLine>>& allowed) {
    std::vector<std::string> found;
    std::string shown;
    bool gap = false;
    for (int n = 1; n <= wallSize; ++n) {
        std::string path = dataDir + "/TAVI_1LN." + std::to_string(n);
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) {
            gap = true;
            shown += " " + std::to_string(n) + ":-";
            continue;
        }
        StoredLine line;
        std::string why;
        if (!parseWallRecord(readFileBytes(path), &line, &why)) return "line " + std::to_string(n) + ": " + why;
        if (gap) return "a gap above line " + std::to_string(n) + " in" + shown;
        found.push_back(key(line));
        shown += " " + std::to_string(n) + ":" + line.text;
    }
    for (const std::vector<StoredLine>& lines : allowed) {
        std::vector<std::string> keys;
        for (const StoredLine& line : lines) keys.push_back(key({line.name, trimmed(line.text)}));
        if (keys == found) return "";
    }
    return "the wall holds" + shown;
}

std::string checkNoGap(const std::string& dataDir, int wallSize) {
    std::string shown;
    bool free = false;
    bool gap = false;
    for (int n = 1; n <= wallSize; ++n) {
        struct stat st;
        bool taken = lstat((dataDir + "/TAVI_1LN." + std::to_string(n)).c_str(), &st) == 0;
        gap = gap || (taken && free);
        free = free || !taken;
        shown += " " + std::to_string(n) + (taken ? "" : ":-");
    }
    return gap ? "a gap in" + shown : "";
}

namespace {

long killAtEachCall(const std::function<void()>& prepare, const std::function<void()>& add,
                    const std::function<void(long n, bool killed)>& check) {
    for (long n = 1;; ++n) {
        prepare();
        pid_t child = fork();
        if (child < 0) {
            ADD_FAILURE() << "fork failed";
            return n;
        }
        if (child == 0) {
            alarm(20);
            dosResetSyscalls();
            dosSetSyscall("fsync", reinterpret_cast<DosSyscallPtr>(commitNothing));
            dosKillAtNthCall(n);
            add();
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        if (!killed && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
            ADD_FAILURE() << "run " << n << " ended with status " << status;
            return n;
        }
        check(n, killed);
        if (!killed || n > 100000) return n;
    }
}

}  // namespace

long sweepKills(const std::function<void()>& prepare, const std::function<void()>& add,
                const std::function<void(long n, bool killed)>& check) {
    dosSetSyscall("fsync", reinterpret_cast<DosSyscallPtr>(commitNothing));
    long runs = killAtEachCall(prepare, add, check);
    dosSetSyscall("fsync", nullptr);
    return runs;
}

std::vector<StoredLine> sweptWallLines(int wallSize) {
    std::vector<StoredLine> lines;
    for (int n = 1; n <= wallSize; ++n) lines.push_back({"W" + std::to_string(n), "stored line " + std::to_string(n)});
    lines.push_back({"Earlier", "an older line"});
    return lines;
}

void resetSweptWall(ScriptedHost& host, int wallSize, const std::string& ini) {
    for (int n = 1; n <= wallSize + 1; ++n) unlink(host.dataPath("TAVI_1LN." + std::to_string(n)).c_str());
    unlink(host.dataPath("TAVI_1LN.NEW").c_str());
    unlink(host.dataPath("TAVI.LCK").c_str());
    unlink(host.dataPath("TAVI_LCK.SWP").c_str());
    unlink(host.dataPath("TAVI_LCK.NEW").c_str());
    std::vector<StoredLine> lines = sweptWallLines(wallSize);
    for (int n = 1; n <= wallSize; ++n) host.writeWallLine(n, lines[n - 1].name, lines[n - 1].text);
    host.writeDataFile("TAVI_HST.LOG", historyEntry("Earlier", "an older line" + std::string(47, ' ')));
    host.writeSystemFile("TAVI.INI", ini);
}

std::string rotationNote(int position, size_t logBefore, const std::string& record, const std::string& entry,
                         bool withEntry) {
    char text[160];
    std::snprintf(text, sizeof text, "TAVI rotation: line %d leaves, history %zu to %zu bytes, line %016llx\r\n",
                  position, logBefore, logBefore + entry.size(),
                  static_cast<unsigned long long>(wallBytesHash(record.data(), static_cast<int32_t>(record.size()))));
    return text + (withEntry ? entry : "");
}

namespace {

// Opens path with flags and takes a lock of type on its first byte for that
// open; the descriptor, or -1 when either fails.
int lockedOpen(const std::string& path, int flags, short type) {
    int fd = open(path.c_str(), flags, 0660);
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    if (fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

}  // namespace

int readLockedOpen(const std::string& path) { return lockedOpen(path, O_RDONLY, F_RDLCK); }

int writeLockedOpen(const std::string& path) { return lockedOpen(path, O_RDWR | O_CREAT, F_WRLCK); }

int refusedExchange(const char*, const char*) {
    errno = EINVAL;
    return -1;
}

void noteCrashedRotation(ScriptedHost& host, int wallSize) {
    const StoredLine oldest = sweptWallLines(wallSize)[static_cast<size_t>(wallSize - 1)];
    const std::string entry = historyEntry(oldest.name, oldest.text + std::string(60 - oldest.text.size(), ' '));
    const std::string log = host.readDataFile("TAVI_HST.LOG");
    host.writeDataFile("TAVI_HST.LOG", log + entry);
    host.writeDataFile("TAVI.LCK", rotationNote(wallSize, log.size(), wallRecord(oldest.name, oldest.text), entry));
}

void crashBatch(ScriptedHost& host, int count, BatchCut cut) {
    std::vector<std::string> names, texts;
    for (int i = 1; i <= count; ++i) {
        names.push_back("Far" + std::to_string(i) + "@Far BBS");
        texts.push_back("line " + std::to_string(i) + " from afar");
    }
    std::vector<WallBatchLine> lines;
    for (int i = 0; i < count; ++i) {
        lines.push_back({names[static_cast<size_t>(i)].c_str(), texts[static_cast<size_t>(i)].c_str(),
                         static_cast<uint64_t>(i + 1)});
    }
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(20);
        batchCut = cut;
        dosResetSyscalls();
        dosSetSyscall("write", reinterpret_cast<DosSyscallPtr>(writeUntilTheEntries));
        host.call([&] { addImportedWallLines(lines.data(), lines.size(), nullptr); });
        _exit(1);  // the batch never wrote its entries
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the batch ended with status " << status;
}

const SweptAdd& sweptAdd(SweptAddKind kind) {
    static const SweptAdd adds[] = {
        {"USE_CURSKEYS=N\n", {"John Doe", "the new line"}, 20},
        {"FREE_ALIAS=Y\n", {"Zorro", "the new line"}, 20},
        {"", {"Sysop", "the board moves on Sunday"}, 10},
    };
    return adds[kind];
}

void runSweptAdd(SweptAddKind kind, ScriptedHost& host, int wallSize, const std::function<void()>& whileChoosing) {
    const StoredLine& added = sweptAdd(kind).added;
    const std::vector<std::string> args = {"DATA", std::to_string(wallSize), "M"};
    switch (kind) {
    case kSweptCallerName:
        host.yesNo(true);
        host.line(added.text);
        host.run(args);
        break;
    case kSweptFreeAlias:
        std::snprintf(host.caller.handle, sizeof host.caller.handle, "%s", "Johnny");
        host.keys("\x1b[C\x1b[C\r");  // Use Alias
        host.line(added.text);
        if (whileChoosing) host.whenAsked(whileChoosing);
        host.line(added.name);
        host.run(args);
        break;
    case kSweptKnownName:
        host.load(args);
        host.call([&] { addWallLine(added.name.c_str(), added.text.c_str()); });
        break;
    }
}
