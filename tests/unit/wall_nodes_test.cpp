// Two nodes on one data directory: this process is one node, a forked child
// running the door is the other.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "door/door_main.h"
#include "door/door_options.h"
#include "platform/bbs_host.h"
#include "platform/dos_file.h"
#include "screens/wall_screen.h"
#include "tests/support/scripted_host.h"
#include "wall/history.h"
#include "wall/wall_add.h"
#include "wall/wall_place.h"
#include "wall/wall_store.h"

namespace {

// Points the door at dir as start-up would, without a run.
void prepare(ScriptedHost& host, const std::string& dir, int wallSize) {
    host.load({dir, std::to_string(wallSize), "M"});
}

// Another node adds one line under name to dir, in a process of its own.
void addLineOnOtherNode(const std::string& dir, int wallSize, const std::string& name) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(10);
        {  // its temporary directory goes before _exit
            ScriptedHost other;
            std::snprintf(other.caller.name, sizeof other.caller.name, "%s", name.c_str());
            other.writeSystemFile("TAVI.INI", "USE_CURSKEYS=N\n");
            other.yesNo(true);
            other.line("line of " + name);
            other.run({dir, std::to_string(wallSize), "M"});
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Makes room for this caller's line as the entry does before it asks for an
// alias, which lets the wall lock go; returns line 1's handle.
int rotateBeforeAliasPrompt(ScriptedHost& host) {
    int handle = -1;
    host.call([&] {
        reserveWallLine(&handle);
        releaseWallLock();
    });
    return handle;
}

std::string entryOf(const std::string& name, const std::string& text) {
    char entry[kHistoryEntrySize + 1];
    std::string paddedText = (text + std::string(60, ' ')).substr(0, 60);
    makeHistoryEntry(name.c_str(), paddedText.c_str(), entry);
    return entry;
}

TEST(WallNodes, OldestLineIsLoggedOnceWhenAnotherNodeAddedMeanwhile) {
    ScriptedHost host;
    const std::string dir = host.dataDir();
    for (int n = 1; n <= 5; ++n) host.writeWallLine(n, "L" + std::to_string(n), "text " + std::to_string(n));
    prepare(host, dir, 5);
    host.call([] { showWall(options.expandMacros, false); });  // this caller saw L5 at the bottom

    addLineOnOtherNode(dir, 5, "Other");  // L5 leaves the wall there
    prepare(host, dir, 5);
    host.call([] {
        int handle = -1;
        EXPECT_EQ(reserveWallLine(&handle), kWallAddStored);
        EXPECT_EQ(fillWallLine(handle, "Mine", "my line"), kWallAddStored);
    });

    EXPECT_EQ(host.readDataFile("TAVI_HST.LOG"), entryOf("L5", "text 5") + entryOf("L4", "text 4"));
    EXPECT_EQ(host.readDataFile("TAVI_1LN.1"), wallRecord("Mine", "my line"));
    EXPECT_EQ(host.readDataFile("TAVI_1LN.2"), wallRecord("Other", "line of Other"));
    EXPECT_EQ(host.readDataFile("TAVI_1LN.5"), wallRecord("L3", "text 3"));
}

TEST(WallNodes, RecordLandsInTheLineTheCallersBecame) {
    ScriptedHost host;
    const std::string dir = host.dataDir();
    host.writeWallLine(1, "Old", "old line");
    prepare(host, dir, 5);
    int handle = rotateBeforeAliasPrompt(host);
    ASSERT_GE(handle, 0);

    // While this caller types an alias, another node adds its line.
    addLineOnOtherNode(dir, 5, "Other");
    host.call([&] { EXPECT_EQ(fillWallLine(handle, "Mine", "my line"), kWallAddStored); });

    EXPECT_EQ(host.readDataFile("TAVI_1LN.1"), wallRecord("Other", "line of Other"));
    EXPECT_EQ(host.readDataFile("TAVI_1LN.2"), wallRecord("Mine", "my line"));
    EXPECT_EQ(host.readDataFile("TAVI_1LN.3"), wallRecord("Old", "old line"));
}

TEST(WallNodes, LineThatFellOffWhileTheCallerTypedGoesToTheHistory) {
    ScriptedHost host;
    const std::string dir = host.dataDir();
    prepare(host, dir, 5);
    int handle = rotateBeforeAliasPrompt(host);
    ASSERT_GE(handle, 0);
    for (int i = 0; i < 5; ++i) addLineOnOtherNode(dir, 5, "Other" + std::to_string(i));
    host.call([&] { EXPECT_EQ(fillWallLine(handle, "Mine", "my line"), kWallAddStored); });

    // The empty placeholder left the wall without an entry of its own; the
    // record written afterwards follows it into the history.
    EXPECT_EQ(host.readDataFile("TAVI_HST.LOG"), entryOf("Mine", "my line"));
}

TEST(WallNodes, NoNodeRotatesBetweenARotationAndItsRecord) {
    ScriptedHost host;
    const std::string dir = host.dataDir();
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    // The other node adds a whole wall of lines as soon as this one has
    // rotated: on a busy wall, enough to push this node's empty line 1 off.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(10);
        char c;
        if (read(go[0], &c, 1) != 1) _exit(2);
        {  // its temporary directory goes before _exit
            ScriptedHost other;
            prepare(other, dir, 5);
            other.call([] {
                bbs.sleep_ms = [](int32_t ms) { usleep(static_cast<useconds_t>(ms) * 1000); };
                for (int i = 0; i < 5; ++i) {
                    std::string name = "Other" + std::to_string(i);
                    int handle = -1;
                    if (reserveWallLine(&handle) == kWallAddStored) fillWallLine(handle, name.c_str(), "line of other");
                }
            });
        }
        _exit(0);
    }

    prepare(host, dir, 5);
    int handle = -1;
    host.call([&] { EXPECT_EQ(reserveWallLine(&handle), kWallAddStored); });
    ASSERT_GE(handle, 0);
    ASSERT_EQ(write(go[1], "g", 1), 1);
    usleep(200 * 1000);  // the other node is ready and waiting by now
    host.call([&] { EXPECT_EQ(fillWallLine(handle, "Mine", "my line"), kWallAddStored); });
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(go[0]);
    close(go[1]);

    // This line left the wall as itself, with no empty entry before it.
    EXPECT_EQ(host.readDataFile("TAVI_HST.LOG"), entryOf("Mine", "my line"));
    EXPECT_EQ(host.readDataFile("TAVI_1LN.1"), wallRecord("Other4", "line of other"));
    EXPECT_EQ(host.readDataFile("TAVI_1LN.5"), wallRecord("Other0", "line of other"));
}

TEST(WallNodes, RotationWaitsForTheLockOfAnotherNode) {
    ScriptedHost host;
    const std::string dir = host.dataDir();
    const std::string lockPath = dir + "\\TAVI.LCK";
    const std::string marker = host.dataPath("marker");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(10);
        int h = dosCreate(lockPath.c_str());
        char c = h >= 0 && dosLockRegion(h, 0, 1) ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1) _exit(2);
        usleep(300 * 1000);
        writeFileBytes(marker, "released");
        dosClose(h);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    prepare(host, dir, 5);
    std::string seenWhenDone;
    host.call([&] {
        // Real pauses: the other node's lock is held in real time.
        bbs.sleep_ms = [](int32_t ms) { usleep(static_cast<useconds_t>(ms) * 1000); };
        int handle = -1;
        EXPECT_EQ(reserveWallLine(&handle), kWallAddStored);
        seenWhenDone = readFileBytes(marker);
        EXPECT_EQ(fillWallLine(handle, "Mine", "my line"), kWallAddStored);
    });
    EXPECT_EQ(seenWhenDone, "released") << "the rotation ran while the other node held the lock";
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(host.readDataFile("TAVI_1LN.1"), wallRecord("Mine", "my line"));
}

}  // namespace
