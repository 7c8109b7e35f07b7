// Two nodes on one data directory: this process is one node, a forked child
// running the door is the other.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "door/door_main.h"
#include "door/door_options.h"
#include "platform/bbs_host.h"
#include "platform/dos_file.h"
#include "platform/dos_syscalls.h"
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

// This node's caller chooses "Use Alias" with a free alias, types "my line"
// and, while typing the alias "Mine", the other nodes add lines (whileTyping
// runs then); returns what the wall looked like at that moment.
std::vector<std::string> addUnderAFreeAlias(ScriptedHost& host, int wallSize, const std::function<void()>& whileTyping) {
    std::vector<std::string> seen;
    std::snprintf(host.caller.handle, sizeof host.caller.handle, "%s", "Johnny");
    host.writeSystemFile("TAVI.INI", "FREE_ALIAS=Y\n");
    host.keys("\x1b[C\x1b[C\r");  // Use Alias
    host.line("my line");
    host.whenAsked([&] {
        for (int n = 1; n <= wallSize; ++n) seen.push_back(host.readDataFile("TAVI_1LN." + std::to_string(n)));
        whileTyping();
    });
    host.line("Mine");
    host.run({host.dataDir(), std::to_string(wallSize), "M"});
    return seen;
}

std::vector<std::string> wallOf(const ScriptedHost& host, int wallSize) {
    std::vector<std::string> files;
    for (int n = 1; n <= wallSize; ++n) files.push_back(host.readDataFile("TAVI_1LN." + std::to_string(n)));
    return files;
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
    host.call([] { EXPECT_EQ(addWallLine("Mine", "my line"), kWallAddStored); });

    EXPECT_EQ(host.readDataFile("TAVI_HST.LOG"), entryOf("L5", "text 5") + entryOf("L4", "text 4"));
    EXPECT_EQ(host.readDataFile("TAVI_1LN.1"), wallRecord("Mine", "my line"));
    EXPECT_EQ(host.readDataFile("TAVI_1LN.2"), wallRecord("Other", "line of Other"));
    EXPECT_EQ(host.readDataFile("TAVI_1LN.5"), wallRecord("L3", "text 3"));
}

// While this caller types an alias, another node adds its line to the
// wall as it was (this caller's line holds no place yet); this caller's line
// then goes on top.
TEST(WallNodes, ALineAddedWhileTheCallerTypesAnAliasGoesBelowTheCallers) {
    ScriptedHost host;
    const std::string dir = host.dataDir();
    host.writeWallLine(1, "Old", "old line");
    std::vector<std::string> seen = addUnderAFreeAlias(host, 5, [&] { addLineOnOtherNode(dir, 5, "Other"); });

    EXPECT_EQ(seen, (std::vector<std::string>{wallRecord("Old", "old line"), "", "", "", ""}));
    EXPECT_EQ(wallOf(host, 4), (std::vector<std::string>{wallRecord("Mine", "my line"),
                                                          wallRecord("Other", "line of Other"),
                                                          wallRecord("Old", "old line"), ""}));
    EXPECT_EQ(host.readDataFile("TAVI_HST.LOG"), "");
}

// A whole wall of lines added while the caller types: the lines they push
// off go to the history, each once and none empty, and the caller's line
// lands on top of them, on the wall.
TEST(WallNodes, AWallOfLinesAddedWhileTheCallerTypesPushesNothingOfTheCallersOff) {
    ScriptedHost host;
    const std::string dir = host.dataDir();
    for (int n = 1; n <= 5; ++n) host.writeWallLine(n, "L" + std::to_string(n), "text " + std::to_string(n));
    addUnderAFreeAlias(host, 5, [&] {
        for (int i = 0; i < 5; ++i) addLineOnOtherNode(dir, 5, "Other" + std::to_string(i));
    });

    std::string pushedOff;
    for (int n = 5; n >= 1; --n) pushedOff += entryOf("L" + std::to_string(n), "text " + std::to_string(n));
    EXPECT_EQ(host.readDataFile("TAVI_HST.LOG"), pushedOff + entryOf("Other0", "line of Other0"));
    EXPECT_EQ(host.readDataFile("TAVI_1LN.1"), wallRecord("Mine", "my line"));
    EXPECT_EQ(host.readDataFile("TAVI_1LN.2"), wallRecord("Other4", "line of Other4"));
    EXPECT_EQ(host.readDataFile("TAVI_1LN.5"), wallRecord("Other1", "line of Other1"));
}

// Where the rename that puts this node's new line in place goes: the other
// node hears that this one has rotated and waits at its lock.
int rotatedPipe = -1;

int renameTellingTheOtherNode(const char* from, const char* to) {
    const char kNew[] = "TAVI_1LN.NEW";
    size_t n = std::strlen(from);
    if (n >= sizeof kNew - 1 && std::strcmp(from + n - (sizeof kNew - 1), kNew) == 0) {
        if (write(rotatedPipe, "g", 1) != 1) return -1;
        usleep(200 * 1000);  // the other node is ready and waiting by now
    }
    return reinterpret_cast<int (*)(const char*, const char*)>(dosOriginalSyscall("renameat2"))(from, to);
}

TEST(WallNodes, NoNodeRotatesBetweenARotationAndItsRecord) {
    ScriptedHost host;
    const std::string dir = host.dataDir();
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    // The other node adds a whole wall of lines as soon as this one has
    // rotated, before its line is in place: on a busy wall, enough to push
    // this node's line off once it is in.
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
                for (int i = 0; i < 5; ++i) addWallLine(("Other" + std::to_string(i)).c_str(), "line of other");
            });
        }
        _exit(0);
    }

    prepare(host, dir, 5);
    rotatedPipe = go[1];
    host.install();
    dosSetSyscall("renameat2", reinterpret_cast<DosSyscallPtr>(renameTellingTheOtherNode));
    host.call([&] { EXPECT_EQ(addWallLine("Mine", "my line"), kWallAddStored); });
    dosResetSyscalls();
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
        EXPECT_EQ(addWallLine("Mine", "my line"), kWallAddStored);
        seenWhenDone = readFileBytes(marker);
    });
    EXPECT_EQ(seenWhenDone, "released") << "the rotation ran while the other node held the lock";
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(host.readDataFile("TAVI_1LN.1"), wallRecord("Mine", "my line"));
}

}  // namespace
