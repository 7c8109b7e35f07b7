// The data directory and the system directory swapped for links to other
// directories while a caller sits in the real door, as anyone who may write
// the directory above them can do while root runs the door: the run goes on
// in the directories it began with, and writes nothing into the others.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/door_screen.h"
#include "tests/support/pty_screen.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wall_files.h"

namespace {


// Puts a link to other in the place of dir, which goes to held.
bool swapForALink(const std::string& dir, const std::string& held, const std::string& other) {
    return rename(dir.c_str(), held.c_str()) == 0 && symlink(other.c_str(), dir.c_str()) == 0;
}

TEST(DirectorySwap, DirectoriesSwappedForLinksWhileACallerSitsInTheDoorGetNothing) {
    DoorDirs dirs;
    for (int n = 1; n <= 15; ++n) dirs.writeWallLine(n, "Caller " + std::to_string(n), "line " + std::to_string(n));
    dirs.writeDataFile("TAVI_HST.LOG", historyEntry("Earlier", "an entry of the board's own" + std::string(33, ' ')));
    // The other user's choice: directories of root's, with a history that
    // must not be shown, nor anything put beside it.
    const std::string otherData = dirs.tmp.path() + "/elsewhere";
    const std::string otherSystem = dirs.tmp.path() + "/elsewhere-system";
    ASSERT_EQ(mkdir(otherData.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(otherSystem.c_str(), 0700), 0);
    writeFileBytes(otherData + "/TAVI_HST.LOG", historyEntry("Stranger", "an entry of the other directory" + std::string(29, ' ')));
    const std::string otherBefore = directoryEntries(otherData);

    PtyScreen door;
    ASSERT_TRUE(door.start(dirs.localArgs()));
    ASSERT_TRUE(door.waitFor("View History", 5000)) << door.screenText();
    const std::string heldData = dirs.tmp.path() + "/data.held";
    const std::string heldSystem = dirs.tmp.path() + "/system.held";
    ASSERT_TRUE(swapForALink(dirs.data, heldData, otherData));
    ASSERT_TRUE(swapForALink(dirs.system, heldSystem, otherSystem));

    // The history (the activity file says so), back to the menu, and a line
    // under the caller's own name (the activity file says so again).
    door.send("\x1b[D\r");
    ASSERT_TRUE(door.waitFor("To Continue.", 5000)) << door.screenText();
    EXPECT_NE(door.screenText().find("an entry of the board's own"), std::string::npos) << door.screenText();
    EXPECT_EQ(door.screenText().find("Stranger"), std::string::npos) << door.screenText();
    door.send("\r");
    ASSERT_TRUE(waitForBar(door, 5, 5000)) << door.screenText();
    door.send("\x1b[C\x1b[C");
    ASSERT_TRUE(waitForBar(door, 2)) << door.screenText();
    door.send("\r");
    ASSERT_TRUE(door.waitFor("Maximum 60 Chars", 5000)) << door.screenText();
    door.send("Written after the swap\r");
    ASSERT_TRUE(door.waitExit(5000)) << door.screenText();

    EXPECT_EQ(directoryEntries(otherData), otherBefore) << "the other data directory was written";
    EXPECT_EQ(directoryEntries(otherSystem), "") << "the other system directory was written";
    EXPECT_EQ(readFileBytes(heldData + "/TAVI_1LN.1").substr(39, 22), "Written after the swap");
    std::vector<StoredLine> history;
    std::string why;
    ASSERT_TRUE(parseHistory(readFileBytes(heldData + "/TAVI_HST.LOG"), &history, &why)) << why;
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[1].text, "line 15");
    EXPECT_EQ(readFileBytes(heldSystem + "/USERDOES.1"), "TAVI: Writes OneLiner");
}

}  // namespace
