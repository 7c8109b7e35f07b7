#include "tests/support/power_cut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos_syscalls.h"
#include "tests/support/temp_dir.h"

namespace {

// ---------------------------------------------------------------------------
// The record
// ---------------------------------------------------------------------------

enum ChangeKind { kCreate, kWrite, kTruncate, kUnlink, kRename, kLink, kExchange, kSyncFile, kSyncDir };

// One change the run made, in the order made. Files are known by an id of
// the record's own, since a file system hands a freed inode number out again.
struct Change {
    ChangeKind kind = kCreate;
    int dir = -1;        // an entry change's or a directory fsync's directory
    std::string name;    // the entry created or unlinked; a rename's, link's or exchange's source
    std::string to;      // a rename's or link's new name; the exchange's other name
    int file = -1;       // the file a data change or fsync is of; a create's or link's
    std::string label;   // the file's name when it was opened, for messages
    int64_t offset = 0;  // a write's
    std::string bytes;   // a write's
    int64_t length = 0;  // a truncation's
};

using OpenFn = int (*)(const char*, int, mode_t);
using CloseFn = int (*)(int);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using FtruncateFn = int (*)(int, off_t);
using PathFn = int (*)(const char*);
using TwoPathFn = int (*)(const char*, const char*);
using FsyncFn = int (*)(int);

// An open descriptor of one of the directories or of a file in one.
struct Tracked {
    bool isDir;
    int dir;
    int file;
    std::string label;
};

// The recorder's run state.
struct Recorder {
    std::vector<std::string> dirs;  // the directories recorded, as given
    std::map<ino_t, int> fileOf;    // a live inode's file id
    int files = 0;                  // file ids given out
    std::map<int, Tracked> open;    // descriptors the layer holds open on them
    std::vector<Change> changes;    // what the run changed, in order
    // The system calls the recorder passes each call on to.
    OpenFn open_;
    CloseFn close_;
    WriteFn write_;
    FtruncateFn ftruncate_;
    PathFn unlink_;
    TwoPathFn rename_;
    TwoPathFn renameOver_;
    TwoPathFn link_;
    TwoPathFn exchange_;
    FsyncFn fsync_;
} recorder;

// The index of the directory dir (a native path), or -1.
int dirIndex(const std::string& dir) {
    for (size_t i = 0; i < recorder.dirs.size(); ++i) {
        if (recorder.dirs[i] == dir) return static_cast<int>(i);
    }
    return -1;
}

// The directory (index, or -1 when not recorded) and name of path.
std::pair<int, std::string> place(const char* path) {
    std::string p = path;
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return {-1, p};
    return {dirIndex(p.substr(0, slash)), p.substr(slash + 1)};
}

int fileOfInode(ino_t inode) {
    auto it = recorder.fileOf.find(inode);
    if (it != recorder.fileOf.end()) return it->second;
    return recorder.fileOf[inode] = recorder.files++;
}

int recordOpen(const char* path, int flags, mode_t mode) {
    struct stat before;
    bool existed = lstat(path, &before) == 0;
    int fd = recorder.open_(path, flags, mode);
    if (fd < 0) return fd;
    int saved = errno;
    struct stat st;
    if (fstat(fd, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            int dir = dirIndex(path);
            if (dir >= 0) recorder.open[fd] = {true, dir, -1, path};
        } else if (S_ISREG(st.st_mode)) {
            auto [dir, name] = place(path);
            if (dir >= 0) {
                if (!existed) recorder.fileOf[st.st_ino] = recorder.files++;  // a new file, whatever its number
                int file = fileOfInode(st.st_ino);
                recorder.open[fd] = {false, dir, file, name};
                if (!existed) {
                    Change c;
        c.kind = kCreate;
                    c.dir = dir;
                    c.name = name;
                    c.file = file;
                    recorder.changes.push_back(c);
                }
            }
        }
    }
    errno = saved;
    return fd;
}

int recordClose(int fd) {
    recorder.open.erase(fd);
    return recorder.close_(fd);
}

const Tracked* trackedFile(int fd) {
    auto it = recorder.open.find(fd);
    return it != recorder.open.end() && !it->second.isDir ? &it->second : nullptr;
}

ssize_t recordWrite(int fd, const void* buffer, size_t count) {
    const Tracked* t = trackedFile(fd);
    off_t at = t != nullptr ? lseek(fd, 0, SEEK_CUR) : 0;
    ssize_t put = recorder.write_(fd, buffer, count);
    if (t != nullptr && put > 0) {
        Change c;
        c.kind = kWrite;
        c.file = t->file;
        c.label = t->label;
        c.offset = at;
        c.bytes.assign(static_cast<const char*>(buffer), static_cast<size_t>(put));
        recorder.changes.push_back(c);
    }
    return put;
}

int recordFtruncate(int fd, off_t length) {
    int result = recorder.ftruncate_(fd, length);
    const Tracked* t = trackedFile(fd);
    if (t != nullptr && result == 0) {
        Change c;
        c.kind = kTruncate;
        c.file = t->file;
        c.label = t->label;
        c.length = length;
        recorder.changes.push_back(c);
    }
    return result;
}

int recordUnlink(const char* path) {
    int result = recorder.unlink_(path);
    auto [dir, name] = place(path);
    if (dir >= 0 && result == 0) {
        Change c;
        c.kind = kUnlink;
        c.dir = dir;
        c.name = name;
        recorder.changes.push_back(c);
    }
    return result;
}

// A rename, link or exchange within one directory.
int recordTwoPaths(ChangeKind kind, TwoPathFn call, const char* from, const char* to) {
    struct stat st;
    bool source = lstat(from, &st) == 0;
    int result = call(from, to);
    if (result != 0) return result;
    int saved = errno;
    auto [fromDir, fromName] = place(from);
    auto [toDir, toName] = place(to);
    if (fromDir >= 0 || toDir >= 0) {
        if (fromDir != toDir) ADD_FAILURE() << "a change between directories: " << from << " to " << to;
        Change c;
        c.kind = kind;
        c.dir = fromDir;
        c.name = fromName;
        c.to = toName;
        c.file = source ? fileOfInode(st.st_ino) : -1;
        recorder.changes.push_back(c);
    }
    errno = saved;
    return result;
}

int recordRename(const char* from, const char* to) { return recordTwoPaths(kRename, recorder.rename_, from, to); }
int recordRenameOver(const char* from, const char* to) {
    return recordTwoPaths(kRename, recorder.renameOver_, from, to);
}
int recordLink(const char* from, const char* to) { return recordTwoPaths(kLink, recorder.link_, from, to); }
int recordExchange(const char* a, const char* b) { return recordTwoPaths(kExchange, recorder.exchange_, a, b); }

int recordFsync(int fd) {
    int result = recorder.fsync_(fd);
    auto it = recorder.open.find(fd);
    if (it != recorder.open.end() && result == 0) {
        Change c;
        c.kind = it->second.isDir ? kSyncDir : kSyncFile;
        c.dir = it->second.dir;
        c.file = it->second.file;
        c.label = it->second.label;
        recorder.changes.push_back(c);
    }
    return result;
}

int noFsync(int) { return 0; }

template <class Fn>
Fn original(const char* name) {
    return reinterpret_cast<Fn>(dosOriginalSyscall(name));
}

template <class Fn>
void replace(const char* name, Fn fn) {
    dosSetSyscall(name, reinterpret_cast<DosSyscallPtr>(fn));
}

const char* const kRecorded[] = {"open", "close", "write",    "ftruncate", "unlink",
                                 "renameat2", "rename", "link", "exchange", "fsync"};

void startRecording() {
    recorder.open.clear();
    recorder.changes.clear();
    recorder.open_ = original<OpenFn>("open");
    recorder.close_ = original<CloseFn>("close");
    recorder.write_ = original<WriteFn>("write");
    recorder.ftruncate_ = original<FtruncateFn>("ftruncate");
    recorder.unlink_ = original<PathFn>("unlink");
    recorder.rename_ = original<TwoPathFn>("renameat2");
    recorder.renameOver_ = original<TwoPathFn>("rename");
    recorder.link_ = original<TwoPathFn>("link");
    recorder.exchange_ = original<TwoPathFn>("exchange");
    recorder.fsync_ = original<FsyncFn>("fsync");
    replace("open", recordOpen);
    replace("close", recordClose);
    replace("write", recordWrite);
    replace("ftruncate", recordFtruncate);
    replace("unlink", recordUnlink);
    replace("renameat2", recordRename);
    replace("rename", recordRenameOver);
    replace("link", recordLink);
    replace("exchange", recordExchange);
    if (recorder.fsync_ != nullptr) replace("fsync", recordFsync);
}

void stopRecording() {
    for (const char* name : kRecorded) dosSetSyscall(name, nullptr);
}

// ---------------------------------------------------------------------------
// States
// ---------------------------------------------------------------------------

// What the directories hold: each directory's names and their files, and
// each file's bytes.
struct Disk {
    std::vector<std::map<std::string, int>> entries;
    std::map<int, std::string> bytes;
};

// The regular files of the directories as they are now.
Disk readDisk() {
    Disk disk;
    for (const std::string& dir : recorder.dirs) {
        disk.entries.emplace_back();
        DIR* d = opendir(dir.c_str());
        while (struct dirent* e = d != nullptr ? readdir(d) : nullptr) {
            std::string path = dir + "/" + e->d_name;
            struct stat st;
            if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            int file = fileOfInode(st.st_ino);  // two names of one file are one file
            disk.entries.back()[e->d_name] = file;
            disk.bytes[file] = readFileBytes(path);
        }
        if (d != nullptr) closedir(d);
    }
    return disk;
}

void writeDisk(const Disk& disk) {
    for (size_t i = 0; i < recorder.dirs.size(); ++i) {
        DIR* d = opendir(recorder.dirs[i].c_str());
        std::vector<std::string> old;
        while (struct dirent* e = d != nullptr ? readdir(d) : nullptr) {
            struct stat st;
            std::string path = recorder.dirs[i] + "/" + e->d_name;
            if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) old.push_back(path);
        }
        if (d != nullptr) closedir(d);
        for (const std::string& path : old) unlink(path.c_str());
        // A file under two names (a link) is one file again.
        std::map<int, std::string> made;
        for (const auto& [name, file] : disk.entries[i]) {
            std::string path = recorder.dirs[i] + "/" + name;
            auto first = made.find(file);
            if (first != made.end() && link(first->second.c_str(), path.c_str()) == 0) continue;
            auto it = disk.bytes.find(file);
            writeFileBytes(path, it != disk.bytes.end() ? it->second : "");
            made[file] = path;
        }
    }
}

std::string serialized(const Disk& disk) {
    std::string s;
    for (size_t i = 0; i < disk.entries.size(); ++i) {
        s += std::to_string(i) + "/";
        for (const auto& [name, file] : disk.entries[i]) {
            auto it = disk.bytes.find(file);
            const std::string& bytes = it != disk.bytes.end() ? it->second : std::string();
            s += name + '\0' + std::to_string(bytes.size()) + ':' + bytes;
        }
    }
    return s;
}

bool isEntryChange(const Change& c) {
    return c.kind == kCreate || c.kind == kUnlink || c.kind == kRename || c.kind == kLink || c.kind == kExchange;
}
bool isDataChange(const Change& c) { return c.kind == kWrite || c.kind == kTruncate; }

std::vector<std::string> namesOf(const Change& c) {
    if (c.kind == kRename || c.kind == kLink || c.kind == kExchange) return {c.name, c.to};
    return {c.name};
}

std::string describe(const Change& c, const std::vector<std::string>& dirs) {
    std::string dir = c.dir >= 0 ? dirs[static_cast<size_t>(c.dir)] : "";
    dir = dir.substr(dir.rfind('/') + 1);
    switch (c.kind) {
        case kCreate: return "create " + c.name;
        case kUnlink: return "unlink " + c.name;
        case kRename: return "rename " + c.name + " to " + c.to;
        case kLink: return "link " + c.name + " as " + c.to;
        case kExchange: return "swap " + c.name + " and " + c.to;
        case kWrite:
            return "write " + c.label + " " + std::to_string(c.offset) + ".." +
                   std::to_string(c.offset + static_cast<int64_t>(c.bytes.size()));
        case kTruncate: return "cut " + c.label + " to " + std::to_string(c.length);
        case kSyncFile: return "fsync " + c.label;
        case kSyncDir: return "fsync " + dir + "/";
    }
    return "";
}

// What a cut does to one change not yet durable.
enum Fate { kLost, kKept, kTorn };

// The first sector boundary inside a write, or 0 when it crosses none.
int64_t tearAt(const Change& c) {
    int64_t boundary = (c.offset / 512 + 1) * 512;
    return boundary < c.offset + static_cast<int64_t>(c.bytes.size()) ? boundary : 0;
}

void applyData(const Change& c, Fate fate, std::string* bytes) {
    if (c.kind == kTruncate) {
        bytes->resize(static_cast<size_t>(c.length), '\0');
        return;
    }
    size_t length = fate == kTorn ? static_cast<size_t>(tearAt(c) - c.offset) : c.bytes.size();
    size_t at = static_cast<size_t>(c.offset);
    if (bytes->size() < at + length) bytes->resize(at + length, '\0');
    bytes->replace(at, length, c.bytes, 0, length);
}

void applyEntry(const Change& c, std::map<std::string, int>* entries) {
    switch (c.kind) {
        case kCreate: (*entries)[c.name] = c.file; break;
        case kUnlink: entries->erase(c.name); break;
        case kRename: {
            auto it = entries->find(c.name);
            if (it == entries->end()) break;  // its source was lost: the rename's own rule keeps it out
            int file = it->second;
            entries->erase(it);
            (*entries)[c.to] = file;
            break;
        }
        case kLink: {
            auto it = entries->find(c.name);
            if (it != entries->end()) (*entries)[c.to] = it->second;
            break;
        }
        case kExchange: {
            // Both names were there when it was made; the rule keeps it out
            // of a state that lost the change that made either.
            auto a = entries->find(c.name);
            auto b = entries->find(c.to);
            if (a != entries->end() && b != entries->end()) std::swap(a->second, b->second);
            break;
        }
        default: break;
    }
}

// Every subset of pending (indices of one directory's entry changes) that a
// cut may keep: closed under "a change to a name only with every earlier
// change to that name".
void entrySubsets(const std::vector<size_t>& pending, size_t k, std::vector<bool>* kept,
                  std::vector<std::vector<bool>>* out) {
    if (out->size() > static_cast<size_t>(kMaxStatesPerCut)) return;  // the caller refuses that many
    if (k == pending.size()) {
        out->push_back(*kept);
        return;
    }
    (*kept)[k] = false;
    entrySubsets(pending, k + 1, kept, out);
    const Change& c = recorder.changes[pending[k]];
    bool allowed = true;
    for (size_t j = 0; j < k && allowed; ++j) {
        if ((*kept)[j]) continue;
        for (const std::string& a : namesOf(recorder.changes[pending[j]])) {
            for (const std::string& b : namesOf(c)) allowed = allowed && a != b;
        }
    }
    if (!allowed) return;
    (*kept)[k] = true;
    entrySubsets(pending, k + 1, kept, out);
    (*kept)[k] = false;
}

// The index after the last fsync before cut of the directory dir (file
// -1) or of file; 0 when there was none.
size_t durableUpTo(size_t cut, int dir, int file) {
    for (size_t i = cut; i-- > 0;) {
        const Change& c = recorder.changes[i];
        if (file < 0 && c.kind == kSyncDir && c.dir == dir) return i + 1;
        if (file >= 0 && c.kind == kSyncFile && c.file == file) return i + 1;
    }
    return 0;
}

// One state with the text that says how it came about.
struct CutState {
    Disk disk;
    std::string where;
};

// Every state a cut after the first cut changes can leave, by the model of
// the header; false when there are more than the bound allows.
bool statesAt(size_t cut, const Disk& before, std::vector<CutState>* out) {
    const size_t dirs = recorder.dirs.size();
    // Each directory's entry changes: durable ones, and the choices for the rest.
    std::vector<std::vector<size_t>> pending(dirs);
    std::vector<size_t> durable(dirs);
    std::vector<std::vector<std::vector<bool>>> choices(dirs);
    long combinations = 1;
    for (size_t d = 0; d < dirs; ++d) {
        durable[d] = durableUpTo(cut, static_cast<int>(d), -1);
        for (size_t i = durable[d]; i < cut; ++i) {
            if (isEntryChange(recorder.changes[i]) && recorder.changes[i].dir == static_cast<int>(d)) pending[d].push_back(i);
        }
        std::vector<bool> kept(pending[d].size(), false);
        entrySubsets(pending[d], 0, &kept, &choices[d]);
        combinations *= static_cast<long>(choices[d].size());
    }
    if (combinations > kMaxStatesPerCut) return false;

    std::vector<size_t> pick(dirs, 0);
    for (long n = 0; n < combinations; ++n) {
        // The directories' entries for this choice.
        Disk disk;
        disk.entries = before.entries;
        std::string lost;
        for (size_t d = 0; d < dirs; ++d) {
            const std::vector<bool>& kept = choices[d][pick[d]];
            size_t p = 0;
            for (size_t i = 0; i < cut; ++i) {
                const Change& c = recorder.changes[i];
                if (!isEntryChange(c) || c.dir != static_cast<int>(d)) continue;
                bool keep = i < durable[d] || kept[p++];
                if (keep) applyEntry(c, &disk.entries[d]);
                else lost += ", " + describe(c, recorder.dirs);
            }
        }
        // The data of every file a name holds: durable changes, and the
        // choices for the rest.
        std::set<int> named;
        for (const auto& entries : disk.entries) {
            for (const auto& [name, file] : entries) named.insert(file);
        }
        struct FileChoice {
            int file;
            std::vector<size_t> durable, pending;
        };
        std::vector<FileChoice> files;
        long dataCombinations = 1;
        for (int file : named) {
            FileChoice f{file, {}, {}};
            size_t upTo = durableUpTo(cut, -1, file);
            for (size_t i = 0; i < cut; ++i) {
                const Change& c = recorder.changes[i];
                if (!isDataChange(c) || c.file != file) continue;
                (i < upTo ? f.durable : f.pending).push_back(i);
                if (i >= upTo) dataCombinations *= c.kind == kWrite && tearAt(c) != 0 ? 3 : 2;
            }
            if (dataCombinations > kMaxStatesPerCut) return false;
            files.push_back(f);
        }
        if (combinations * dataCombinations > kMaxStatesPerCut) return false;
        for (long m = 0; m < dataCombinations; ++m) {
            CutState state{disk, ""};
            std::string dataLost;
            long rest = m;
            for (const FileChoice& f : files) {
                auto it = before.bytes.find(f.file);
                std::string bytes = it != before.bytes.end() ? it->second : "";
                // In the order made: durable and pending changes interleave.
                std::vector<std::pair<size_t, Fate>> made;
                for (size_t i : f.durable) made.push_back({i, kKept});
                for (size_t i : f.pending) {
                    const Change& c = recorder.changes[i];
                    long ways = c.kind == kWrite && tearAt(c) != 0 ? 3 : 2;
                    Fate fate = static_cast<Fate>(rest % ways);
                    rest /= ways;
                    made.push_back({i, fate});
                    if (fate == kLost) dataLost += ", " + describe(c, recorder.dirs);
                    if (fate == kTorn) {
                        dataLost += ", " + describe(c, recorder.dirs) + " from byte " + std::to_string(tearAt(c));
                    }
                }
                std::sort(made.begin(), made.end());
                for (const auto& [i, fate] : made) {
                    if (fate != kLost) applyData(recorder.changes[i], fate, &bytes);
                }
                state.disk.bytes[f.file] = bytes;
            }
            std::string all = lost + dataLost;
            state.where = "a power cut after " + std::to_string(cut) + " of " + std::to_string(recorder.changes.size()) +
                          " changes" +
                          (cut > 0 ? " (the last: " + describe(recorder.changes[cut - 1], recorder.dirs) + ")" : std::string()) +
                          (all.empty() ? ", all of them on the disk" : ", which loses" + all.substr(1));
            out->push_back(state);
        }
        // The next choice, as an odometer over the directories.
        for (size_t d = 0; d < dirs && ++pick[d] == choices[d].size(); ++d) pick[d] = 0;
    }
    return true;
}

}  // namespace

PowerCutSweep sweepPowerCuts(const std::vector<std::string>& dirs, const std::function<void()>& run,
                             const std::function<void(const std::string& where, bool runEnded)>& check) {
    PowerCutSweep sweep;
    recorder.dirs = dirs;
    recorder.fileOf.clear();
    recorder.files = 0;
    const Disk before = readDisk();
    startRecording();
    run();
    stopRecording();
    sweep.changes = static_cast<long>(recorder.changes.size());
    const bool trace = std::getenv("TAVI_POWER_CUT_TRACE") != nullptr;
    for (size_t i = 0; trace && i < recorder.changes.size(); ++i) {
        std::fprintf(stderr, "change %zu: %s\n", i + 1, describe(recorder.changes[i], recorder.dirs).c_str());
    }

    dosSetSyscall("fsync", reinterpret_cast<DosSyscallPtr>(noFsync));
    std::set<std::string> seen;
    for (size_t cut = 0; cut <= recorder.changes.size(); ++cut) {
        std::vector<CutState> states;
        if (!statesAt(cut, before, &states)) {
            ADD_FAILURE() << "more than " << kMaxStatesPerCut << " states for a power cut after " << cut
                          << " changes";
            break;
        }
        const bool runEnded = cut == recorder.changes.size();
        for (const CutState& state : states) {
            if (!seen.insert(std::to_string(runEnded) + serialized(state.disk)).second) continue;
            ++sweep.states;
            if (trace) std::fprintf(stderr, "%s\n", state.where.c_str());
            writeDisk(state.disk);
            check(state.where, runEnded);
            if (::testing::Test::HasFailure()) {
                dosSetSyscall("fsync", nullptr);
                return sweep;
            }
        }
    }
    dosSetSyscall("fsync", nullptr);
    return sweep;
}
