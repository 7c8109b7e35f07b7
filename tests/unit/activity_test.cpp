#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "node/activity.h"
#include "node/node_memory.h"
#include "platform/bbs_host.h"
#include "platform/pc.h"
#include "tests/support/scripted_host.h"

namespace {

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void* noMemory(size_t) { return nullptr; }

// setNodeActivity on its own, with the host table holding only what it reads.
class ActivityTest : public ::testing::Test {
protected:
    void SetUp() override { useSystemPath(files.systemDir(), 1); }
    void TearDown() override {
        resetNodeMemory();
        bbs = BbsHost{};
    }
    void useSystemPath(const std::string& path, int16_t node) {
        systemPath = path;
        bbs = BbsHost{};
        bbs.system_path = systemPath.c_str();
        bbs.node_number = node;
    }
    std::string activity(const std::string& name = "USERDOES.1") const {
        return readFileBytes(files.systemPath(name));
    }

    ScriptedHost files;  // only for its temporary system directory
    std::string systemPath;
};

TEST_F(ActivityTest, FileNameAndContentPerNode) {
    struct Case {
        int16_t node;
        const char* file;
    } cases[] = {{1, "USERDOES.1"}, {12, "USERDOES.12"}, {999, "USERDOES.999"}};
    for (const Case& c : cases) {
        useSystemPath(files.systemDir(), c.node);
        setNodeActivity("TAVI: Writes OneLiner");
        EXPECT_EQ(filesIn(files.systemDir()), std::vector<std::string>{c.file}) << "node " << c.node;
        EXPECT_EQ(activity(c.file), "TAVI: Writes OneLiner") << "no line end, no NUL";
        setNodeActivity("");
    }
}

TEST_F(ActivityTest, ShorterTextOverLongerLeavesOnlyItsBytes) {
    setNodeActivity("TAVI: Views History");
    setNodeActivity("TAVI: Views Help");
    EXPECT_EQ(activity(), "TAVI: Views Help");
    EXPECT_EQ(activity().size(), 16u);
}

TEST_F(ActivityTest, FileThatHoldsTheTextAlreadyIsLeftAsItIs) {
    // A file left untouched keeps the time it was last written, set here to
    // a day long past.
    struct Case {
        const char* before;
        bool untouched;
    } cases[] = {
        {"TAVI: Writes OneLiner", true},
        {"TAVI: Writes OneLiner and more", false},
        {"TAVI: Writes OneLine", false},
        {"TAVI: Writes Oneliner", false},
        {"", false},
    };
    const std::string path = files.systemPath("USERDOES.1");
    for (const Case& c : cases) {
        writeFileBytes(path, c.before);
        struct timespec old[2] = {{86400, 0}, {86400, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
        setNodeActivity("TAVI: Writes OneLiner");
        EXPECT_EQ(activity(), "TAVI: Writes OneLiner") << c.before;
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec == 86400, c.untouched) << c.before;
    }
}

TEST_F(ActivityTest, EmptyTextDeletesTheFile) {
    setNodeActivity("TAVI: Views Help");
    setNodeActivity("");
    EXPECT_TRUE(filesIn(files.systemDir()).empty());
    setNodeActivity("");  // a missing file is no error and creates nothing
    EXPECT_TRUE(filesIn(files.systemDir()).empty());
}

TEST_F(ActivityTest, LongSystemPath) {
    // A path far longer than any DOS path, made of real directories.
    std::string path = files.systemDir();
    for (int i = 0; i < 12; ++i) {
        path += std::string(100, static_cast<char>('a' + i)) + "/";
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    }
    useSystemPath(path, 7);
    setNodeActivity("TAVI: Views History");
    EXPECT_EQ(readFileBytes(path + "USERDOES.7"), "TAVI: Views History");
}

TEST_F(ActivityTest, FailuresAreSilent) {
    writeFileBytes(files.systemPath("plainfile"), "x");
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"missing directory", files.systemDir() + "gone/"},
        {"a file where the directory should be", files.systemPath("plainfile") + "/"},
        {"a path longer than the system allows", files.systemDir() + std::string(9000, 'p') + "/"},
    };
    for (const Case& c : cases) {
        useSystemPath(c.path, 1);
        setNodeActivity("TAVI: Writes OneLiner");
        setNodeActivity("");
    }
    EXPECT_EQ(filesIn(files.systemDir()), std::vector<std::string>{"plainfile"});
}

TEST_F(ActivityTest, ReadOnlySystemDirectoryIsSilent) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
    chmod(files.systemDir().c_str(), 0555);
    setNodeActivity("TAVI: Writes OneLiner");
    chmod(files.systemDir().c_str(), 0755);
    EXPECT_TRUE(filesIn(files.systemDir()).empty());
}

TEST_F(ActivityTest, NoMemoryForTheNameLeavesTheFileAlone) {
    setNodeActivity("TAVI: Views History");
    nodeMemory.allocate = noMemory;
    setNodeActivity("TAVI: Views Help");
    setNodeActivity("");
    EXPECT_EQ(activity(), "TAVI: Views History");
}

// ---- a whole run ----

TEST(ActivityRun, StartUpRecordsWritingAOneLiner) {
    for (int16_t node : {int16_t{1}, int16_t{12}}) {
        ScriptedHost host;
        host.node = node;
        host.keys("\r");  // Quit
        host.run({"DATA"});
        std::string file = "USERDOES." + std::to_string(node);
        EXPECT_EQ(filesIn(host.systemDir()), std::vector<std::string>{file}) << "node " << node;
        EXPECT_EQ(readFileBytes(host.systemPath(file)), "TAVI: Writes OneLiner") << "node " << node;
    }
}

TEST(ActivityRun, NoActivityWithoutADataDirectory) {
    ScriptedHost host;
    host.keys("\r");
    host.run({});
    EXPECT_TRUE(filesIn(host.systemDir()).empty());
}

// What the activity file says at the end of each way through the menu (the
// bar starts on Quit; Right moves it right, Left left, with wrap-around).
// It drives the real lightbar menu and key reader: enable it once they read
// the caller's keys.
TEST(ActivityRun, FileAfterEachWayThroughTheMenu) {
    const std::string right = "\x1b[C", left = "\x1b[D";
    struct Case {
        const char* name;
        std::vector<std::string> keys;  // one string per menu
        const char* activity;
    } cases[] = {
        {"Quit", {"\r"}, "TAVI: Writes OneLiner"},
        {"Use Real Name", {right + "\r"}, "TAVI: Writes OneLiner"},
        {"Use Alias", {right + right + "\r"}, "TAVI: Writes OneLiner"},
        {"help, then Quit", {left + left + "\r", right + right + "\r"}, "TAVI: Views Help"},
        {"help, then Use Alias", {left + left + "\r", left + "\r"}, "TAVI: Views Help"},
        {"help, then Use Real Name", {left + left + "\r", left + left + "\r"},
         "TAVI: Writes OneLiner"},
        {"history, then hang-up", {left + "\r"}, "TAVI: Views History"},
    };
    for (const Case& c : cases) {
        ScriptedHost host;
        for (const std::string& k : c.keys) host.keys(k);
        host.line("");  // an empty line at the entry prompt changes nothing
        host.hangUp();
        host.run({"DATA"});
        EXPECT_EQ(readFileBytes(host.systemPath("USERDOES.1")), c.activity) << c.name;
    }
}

}  // namespace
