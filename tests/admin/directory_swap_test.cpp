// The data directory and the system directory swapped for links to other
// directories while tavi-admin waits for the wall lock, as anyone who may
// write the directory above them can do while root runs the tool: the
// change is made in the directories the tool began with, its BBS log line
// goes there too, and the others get nothing.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/admin/admin_process.h"
#include "tests/support/door_screen.h"
#include "tests/support/wall_files.h"

namespace {

constexpr int kWall = 5;

TEST(AdminDirectorySwap, DirectoriesSwappedForLinksWhileTheToolWaitsGetNothing) {
    DoorDirs dirs;
    writeSoundWall(dirs);
    const std::string otherData = dirs.tmp.path() + "/elsewhere";
    const std::string otherSystem = dirs.tmp.path() + "/elsewhere-system";
    ASSERT_EQ(mkdir(otherData.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(otherSystem.c_str(), 0700), 0);
    const std::string heldData = dirs.tmp.path() + "/data.held";
    const std::string heldSystem = dirs.tmp.path() + "/system.held";
    WallLockHolder node(dirs.data + "/TAVI.LCK", "tavi");
    ASSERT_GT(node.pid, 0);
    StartedProgram tool = startAdmin(commandArgs(dirs, kWall, {"add", "--name", "Sysop", "Hello"}));
    ASSERT_TRUE(waitForError(&tool, "waiting for it")) << tool.result.err;
    ASSERT_EQ(rename(dirs.data.c_str(), heldData.c_str()), 0);
    ASSERT_EQ(symlink(otherData.c_str(), dirs.data.c_str()), 0);
    ASSERT_EQ(rename(dirs.system.c_str(), heldSystem.c_str()), 0);
    ASSERT_EQ(symlink(otherSystem.c_str(), dirs.system.c_str()), 0);
    node.release();
    ProgramResult r = finishProgram(&tool);
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(snapshot(otherData), (std::map<std::string, std::string>{})) << "the other data directory was written";
    EXPECT_EQ(snapshot(otherSystem), (std::map<std::string, std::string>{})) << "the other system directory was written";
    StoredLine line;
    std::string why;
    ASSERT_TRUE(parseWallRecord(readFileBytes(heldData + "/TAVI_1LN.1"), &line, &why)) << why;
    EXPECT_EQ(line.text, "Hello");
    EXPECT_NE(readFileBytes(heldSystem + "/TAVI.LOG").find("Hello"), std::string::npos) << "the change is logged";
}

}  // namespace

// A data directory or system directory that is another user's link when
// the tool starts is no directory of the run's: the tool says so and
// changes nothing.
TEST(AdminDirectorySwap, AnotherUsersLinkGivenAsADirectoryIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "not run as root: no link of another user's can be made";
    const struct {
        const char* what;
        bool dataIsLink;
        const char* said;
    } cases[] = {
        {"the data directory", true, "tavi-admin: data directory '"},
        {"the system directory", false, "tavi-admin: system directory '"},
    };
    for (const auto& c : cases) {
        DoorDirs dirs;
        writeSoundWall(dirs);
        const std::string& dir = c.dataIsLink ? dirs.data : dirs.system;
        const std::string real = dir + ".real";
        ASSERT_EQ(rename(dir.c_str(), real.c_str()), 0);
        ASSERT_EQ(symlink(real.c_str(), dir.c_str()), 0);
        ASSERT_EQ(lchown(dir.c_str(), 4242, 4242), 0);
        auto before = snapshot(real);
        ProgramResult r = runAdmin(commandArgs(dirs, kWall, {"add", "--name", "Sysop", "Hello"}));
        EXPECT_EQ(r.status, 2) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find("is a symbolic link of another user's, which is not followed"), std::string::npos)
            << c.what << ": " << r.err;
        EXPECT_EQ(snapshot(real), before) << c.what;
    }
}
