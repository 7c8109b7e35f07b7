// The tests' temporary directories go with everything in them and touch
// nothing outside: a link in one is removed, never followed, and the files
// the tests point links at are watched for any change.
#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/system_files.h"
#include "tests/support/temp_dir.h"

namespace {

mode_t modeOf(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Links to a file and a directory outside, read-only and closed
// directories with files in them: after the clean-up the directory is gone
// and what the links pointed at has its mode and bytes.
TEST(TempDir, CleanUpRemovesLinksAndNeverFollowsThem) {
    TempDir outside;
    const std::string target = outside.path() + "/passwd", dir = outside.path() + "/dir";
    writeFileBytes(target, "root:x:0:0:root:/root:/bin/bash\n");
    ASSERT_EQ(chmod(target.c_str(), 0644), 0);
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    writeFileBytes(dir + "/kept", "kept");
    ASSERT_EQ(chmod((dir + "/kept").c_str(), 0444), 0);
    std::string gone;
    {
        TempDir test;
        gone = test.path();
        const std::string p = test.path();
        ASSERT_EQ(symlink(target.c_str(), (p + "/TAVI_1LN.2").c_str()), 0);
        ASSERT_EQ(symlink(dir.c_str(), (p + "/linked-dir").c_str()), 0);
        ASSERT_EQ(symlink((p + "/nowhere").c_str(), (p + "/dangling").c_str()), 0);
        for (const char* sub : {"/read-only", "/closed", "/closed/inner"}) ASSERT_EQ(mkdir((p + sub).c_str(), 0700), 0);
        writeFileBytes(p + "/read-only/file", "x");
        writeFileBytes(p + "/closed/inner/file", "x");
        ASSERT_EQ(symlink(target.c_str(), (p + "/closed/inner/link").c_str()), 0);
        ASSERT_EQ(link(target.c_str(), (p + "/hard-link").c_str()), 0);
        ASSERT_EQ(chmod((p + "/read-only/file").c_str(), 0400), 0);
        ASSERT_EQ(chmod((p + "/read-only").c_str(), 0500), 0);
        ASSERT_EQ(chmod((p + "/closed/inner").c_str(), 0), 0);
        ASSERT_EQ(chmod((p + "/closed").c_str(), 0), 0);
    }
    struct stat st;
    EXPECT_NE(lstat(gone.c_str(), &st), 0) << gone << " is still there";
    EXPECT_EQ(modeOf(target), 0644u);
    EXPECT_EQ(readFileBytes(target), "root:x:0:0:root:/root:/bin/bash\n");
    EXPECT_EQ(modeOf(dir), 0755u);
    EXPECT_EQ(modeOf(dir + "/kept"), 0444u);
    EXPECT_EQ(readFileBytes(dir + "/kept"), "kept");
}

// Each kind of change to a watched file is named.
TEST(TempDir, ChangesToAWatchedFileAreNamed) {
    TempDir tmp;
    const std::string file = tmp.path() + "/passwd";
    struct Case {
        const char* change;
        void (*make)(const std::string&);
        const char* named;
    };
    const Case cases[] = {
        {"chmod", [](const std::string& f) { chmod(f.c_str(), 0700); }, ": mode 0644 became 0700\n"},
        {"rewrite", [](const std::string& f) { writeFileBytes(f, "other\n"); }, ": its bytes changed\n"},
        {"remove", [](const std::string& f) { unlink(f.c_str()); }, ": is gone\n"},
        {"none", [](const std::string&) {}, ""},
    };
    for (const Case& c : cases) {
        writeFileBytes(file, "root:x:0:0::/root:/bin/sh\n");
        ASSERT_EQ(chmod(file.c_str(), 0644), 0);
        std::vector<FileState> before = fileStates({file});
        c.make(file);
        std::string changes = changesBetween(before, fileStates({file}));
        EXPECT_EQ(changes, *c.named ? file + c.named : "") << c.change;
    }
}

// Every link the tests make to a file outside their temporary directories
// points at a file the clean-up watches.
TEST(TempDir, EveryLinkOutOfATestPointsAtAWatchedFile) {
    const std::regex madeLink(R"re((?:symlink\("|ln -s )(/[^" ]+))re");
    int found = 0;
    std::vector<std::string> dirs = {std::string(TAVI_SOURCE_DIR) + "/tests"};
    while (!dirs.empty()) {
        std::string dir = dirs.back();
        dirs.pop_back();
        DIR* listing = opendir(dir.c_str());
        ASSERT_NE(listing, nullptr) << dir;
        while (struct dirent* e = readdir(listing)) {
            std::string name = e->d_name, path = dir + "/" + name;
            struct stat st;
            if (name[0] == '.' || lstat(path.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                dirs.push_back(path);
                continue;
            }
            std::string text = readFileBytes(path);
            for (auto it = std::sregex_iterator(text.begin(), text.end(), madeLink); it != std::sregex_iterator(); ++it) {
                const std::string linked = (*it)[1];
                const auto& watched = systemFilesLinkedTo();
                EXPECT_NE(std::find(watched.begin(), watched.end(), linked), watched.end())
                    << path << " links to " << linked << ", which tests/support/system_files.cpp does not watch";
                ++found;
            }
        }
        closedir(listing);
    }
    EXPECT_GE(found, 5);
}

}  // namespace
