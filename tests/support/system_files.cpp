/*
 * Takes snapshots of a few files' kind, mode, owner and bytes, and puts the differences into
 * words. The first snapshot stays in watch for the life of the process, so the tests that run in
 * it share it. TempDir's constructor takes it and its destructor compares the present state with
 * it; a comparison before any first look checks nothing.
 */
#include "tests/support/system_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

#include "tests/support/temp_dir.h"

namespace {

// The state the tests found, taken when the first temporary directory is
// made.
struct Watch {
    bool taken = false;          // whether files holds the first look
    std::vector<FileState> files; // as last seen
};
static Watch watch;

std::string octal(mode_t mode) {
    char text[16];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

const std::vector<std::string>& systemFilesLinkedTo() {
    static const std::vector<std::string> files = {"/etc/passwd"};
    return files;
}

std::vector<FileState> fileStates(const std::vector<std::string>& paths) {
    std::vector<FileState> states;
    for (const std::string& path : paths) {
        FileState s = {path, false, 0, 0, 0, ""};
        struct stat st;
        // lstat looks at the path itself, so a link put in the file's place shows as another kind
        // of file. Where it fails, exists stays false and the numbers zero.
        if (lstat(path.c_str(), &st) == 0) {
            s.exists = true;
            s.mode = st.st_mode;
            s.uid = st.st_uid;
            s.gid = st.st_gid;
            s.bytes = readFileBytes(path);
        }
        states.push_back(s);
    }
    return states;
}

std::string changesBetween(const std::vector<FileState>& before, const std::vector<FileState>& after) {
    std::string changes;
    // States are paired by position, so both lists must name the same paths in the same order.
    for (size_t i = 0; i < before.size() && i < after.size(); ++i) {
        const FileState &a = before[i], &b = after[i];
        std::string what;
        if (a.exists != b.exists) {
            what = a.exists ? "is gone" : "appeared";
        } else if (a.mode != b.mode) {
            what = "mode " + octal(a.mode) + " became " + octal(b.mode);
            // octal drops the type bits: 0100644 turned into 0120644 would read "mode 0644 became
            // 0644", so a change of type gets its own words.
            if ((a.mode & S_IFMT) != (b.mode & S_IFMT)) what = "is no longer the same kind of file";
        } else if (a.uid != b.uid || a.gid != b.gid) {
            what = "owner " + std::to_string(a.uid) + ":" + std::to_string(a.gid) + " became " +
                   std::to_string(b.uid) + ":" + std::to_string(b.gid);
        } else if (a.bytes != b.bytes) {
            what = "its bytes changed";
        }
        if (!what.empty()) changes += a.path + ": " + what + "\n";
    }
    return changes;
}

void watchSystemFiles() {
    if (watch.taken) return;
    watch.files = fileStates(systemFilesLinkedTo());
    watch.taken = true;
}

void expectSystemFilesUnchanged() {
    if (!watch.taken) return;
    std::vector<FileState> now = fileStates(systemFilesLinkedTo());
    std::string changes = changesBetween(watch.files, now);
    EXPECT_EQ(changes, "") << "a test changed a file outside its temporary directories (through a link?)";
    watch.files = now;
}
