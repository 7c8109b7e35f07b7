// The files outside their temporary directories that the tests point links
// at (/etc/passwd): each test's clean-up checks that their mode, owner and
// bytes are as they were before the first test, so that a test that
// changed one through a link fails by name.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// What is checked of one file.
struct FileState {
    std::string path;
    bool exists;
    mode_t mode;       // type and permission bits
    uid_t uid;
    gid_t gid;
    std::string bytes;  // "" when it cannot be read
};

// The system files that the tests' links point at.
const std::vector<std::string>& systemFilesLinkedTo();

// The state of each of paths now.
std::vector<FileState> fileStates(const std::vector<std::string>& paths);

// What differs between two takes of the same files, one line a file ("/etc/passwd: mode 0644 became
// 0700"); "" when nothing does.
std::string changesBetween(const std::vector<FileState>& before, const std::vector<FileState>& after);

// Takes the system files' state once, before the first test's files.
void watchSystemFiles();

// A test failure naming each change since the last look; the changed state
// is taken as the new one, so that the next test is not blamed for it.
void expectSystemFilesUnchanged();
