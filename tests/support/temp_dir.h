// A temporary directory for one test, removed with everything in it.
#pragma once

#include <string>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Whole-file helpers for tests.
void writeFileBytes(const std::string& path, const std::string& bytes);
std::string readFileBytes(const std::string& path);  // "" when missing
bool fileExists(const std::string& path);
// Sets the time the file at path was last written (its modification time);
// false when it could not be set.
bool setWrittenTime(const std::string& path, long long seconds, long nanoseconds = 0);

// The bytes that hex spells, two digits a byte, blanks between them
// ignored: a file's known bytes written out in a test.
std::string bytesOfHex(const std::string& hex);

// Every entry of the directory dir but "." and "..", as "name=bytes " in
// the order of the names; "" for an empty or missing one.
std::string directoryEntries(const std::string& dir);
