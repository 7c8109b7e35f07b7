#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

#include "door/door_main.h"
#include "door/door_options.h"
#include "platform/dos_file.h"
#include "platform/dos_syscalls.h"
#include "screens/wall_screen.h"
#include "tests/support/scripted_host.h"
#include "wall/history.h"
#include "wall/wall_add.h"
#include "wall/wall_place.h"
#include "wall/wall_store.h"

namespace {

// A screen line of the wall as showWall sends it.
std::string wallLine(const std::string& name17, const std::string& text) {
    return "\x02" + name17 + "\x03: \x07" + text + "\n";
}

std::string padded(const std::string& s, size_t n) { return (s + std::string(n, ' ')).substr(0, n); }

// Sets the door up as start-up would for a data directory, without a run.
void prepare(ScriptedHost& host, int wallSize, bool macros = false) {
    host.load({"DATA", std::to_string(wallSize), macros ? "" : "M"});
}

std::string showWallOutput(ScriptedHost& host) {
    host.output.clear();
    host.call([] { showWall(options.expandMacros, false); });
    return host.output;
}

TEST(WallRecord, Bytes) {
    char record[kWallRecordSize];
    formatWallRecord("Anna Lee", "Hello there", record);
    std::string expected = padded("Anna Lee", 36) + "   " + padded("Hello there", 60) + std::string(3, '\0');
    EXPECT_EQ(std::string(record, kWallRecordSize), expected);

    // Overlong name and text are cut, never spill past their columns.
    formatWallRecord(std::string(50, 'N').c_str(), std::string(70, 'T').c_str(), record);
    expected = std::string(36, 'N') + "   " + std::string(60, 'T') + std::string(3, '\0');
    EXPECT_EQ(std::string(record, kWallRecordSize), expected);
}

struct ReadCase {
    const char* what;
    std::string bytes;      // content of wall file 1
    std::string shownName;  // the 17-column name as shown
    std::string shownText;  // the text as shown
};

TEST(ShowWall, ReadingRules) {
    const std::string full = wallRecord("Anna Lee", "Hello there");
    const std::string longName = std::string(40, 'x');
    const ReadCase cases[] = {
        {"well-formed record", full, padded("Anna Lee", 17), padded("Hello there", 60)},
        {"empty file", "", std::string(17, ' '), ""},
        {"20 bytes: name as far as the data goes", "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQ", ""},
        {"short name ends at NUL", std::string("Bob\0xxxxxxxx", 12), padded("Bob", 17), ""},
        {"39 bytes: no text", padded("Carl", 39), padded("Carl", 17), ""},
        {"50 bytes: text as far as the data goes", padded("Dora", 39) + "short text!", padded("Dora", 17), "short text!"},
        {"text ends at NUL", padded("Eve", 39) + std::string("abc\0def", 7), padded("Eve", 17), "abc"},
        {"name without NUL stops at 36", longName + "TEXT", std::string(17, 'x'), "xTEXT"},
        {"only the first 120 bytes count", padded("Fay", 39) + std::string(100, 'y'), padded("Fay", 17), std::string(60, 'y')},
        {"4096 bytes", std::string(4096, 'z'), std::string(17, 'z'), std::string(60, 'z')},
    };
    for (const auto& c : cases) {
        ScriptedHost host;
        prepare(host, 5);
        host.writeDataFile("TAVI_1LN.1", c.bytes);
        EXPECT_EQ(showWallOutput(host), wallLine(c.shownName, c.shownText)) << c.what;
    }
}

// Opens and reads that fail for line 1 alone, as a file this program may not
// read or a disk that fails would.
int openLineOneRefused(const char* path, int flags, mode_t mode) {
    if (std::string(path).find("TAVI_1LN.1") != std::string::npos) return errno = EACCES, -1;
    return reinterpret_cast<int (*)(const char*, int, mode_t)>(dosOriginalSyscall("open"))(path, flags, mode);
}
ssize_t readFails(int, void*, size_t, off_t) { return errno = EIO, -1; }

TEST(ShowWall, FileThatCannotBeOpenedOrReadShowsAnEmptyLine) {
    const std::string empty = wallLine(std::string(17, ' '), "");
    const std::string held = wallLine(padded("Held", 17), padded("not readable now", 60));
    const std::string free = wallLine(padded("Free", 17), padded("readable", 60));
    struct Case {
        const char* what;
        const char* syscall;  // the call replaced while the wall is shown
        DosSyscallPtr replacement;
        std::string shown;
    } cases[] = {
        {"line 1's open is refused", "open", reinterpret_cast<DosSyscallPtr>(openLineOneRefused), empty + free},
        {"every read fails", "pread", reinterpret_cast<DosSyscallPtr>(readFails), empty + empty},
        // No open of a wall line denies reading: the reader keeps out of the
        // sharing modes, so one that did deny would not keep it out.
        {"another open of line 1 denies everything", nullptr, nullptr, held + free},
    };
    for (const Case& c : cases) {
        ScriptedHost host;
        prepare(host, 5);
        host.writeWallLine(1, "Held", "not readable now");
        host.writeWallLine(2, "Free", "readable");
        std::string line1 = host.dataDir() + "\\TAVI_1LN.1";
        int holder = dosOpen(line1.c_str(), kDosReadWrite, kDosDenyAll);
        ASSERT_GE(holder, 0) << c.what;
        if (c.syscall != nullptr) dosSetSyscall(c.syscall, c.replacement);
        std::string shown = showWallOutput(host);
        dosResetSyscalls();
        dosClose(holder);
        EXPECT_EQ(shown, c.shown) << c.what;
    }
}

TEST(ShowWall, MissingFilesShowNothingAndGapsKeepOrder) {
    ScriptedHost host;
    prepare(host, 5);
    host.writeWallLine(1, "One", "first");
    host.writeWallLine(3, "Three", "third");
    host.writeWallLine(6, "Six", "beyond the wall");
    EXPECT_EQ(showWallOutput(host), wallLine(padded("One", 17), padded("first", 60)) +
                                        wallLine(padded("Three", 17), padded("third", 60)));
}

TEST(ShowWall, DirectoryInPlaceOfALineIsAnEmptyPosition) {
    ScriptedHost host;
    prepare(host, 5);
    mkdir(host.dataPath("TAVI_1LN.2").c_str(), 0755);
    host.writeWallLine(1, "One", "first");
    EXPECT_EQ(showWallOutput(host), wallLine(padded("One", 17), padded("first", 60)));
}

// The history entry of the oldest line, as its file gives it.
std::string oldestLineEntry(ScriptedHost& host, int wallSize) {
    std::string entry;
    host.call([&] {
        char record[kWallReadLimit];
        int32_t length = 0;
        char out[kHistoryEntrySize + 1];
        if (readWallFile(wallSize, record, &length) != kWallLineRead) length = 0;
        storedHistoryEntry(record, static_cast<size_t>(length), out);
        entry = out;
    });
    return entry;
}

TEST(StoredHistoryEntry, TheOldestLinesEntryIsItsNameAndTextAsStored) {
    ScriptedHost host;
    prepare(host, 5);
    host.writeWallLine(4, "Not oldest", "four");
    EXPECT_EQ(oldestLineEntry(host, 5), padded("", 17) + ": \r\n") << "line 5 is missing: an empty entry";

    host.writeWallLine(5, "Oldest Writer Name Here", "five");
    char expected[kHistoryEntrySize + 1];
    makeHistoryEntry("Oldest Writer Name Here             ", padded("five", 60).c_str(), expected);
    EXPECT_EQ(oldestLineEntry(host, 5), expected);
    EXPECT_EQ(oldestLineEntry(host, 5), padded("Oldest Writer Nam", 17) + ": " + padded("five", 60) + "\r");
}

// The names of the wall files present, as "n:name" for each line 1..max.
std::string wallNames(ScriptedHost& host, int max) {
    std::string s;
    for (int n = 1; n <= max; ++n) {
        std::string file = "TAVI_1LN." + std::to_string(n);
        struct stat st;
        if (stat(host.dataPath(file).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        std::string bytes = host.readDataFile(file);
        std::string name = bytes.substr(0, bytes.find(' '));
        s += std::to_string(n) + ":" + (name.empty() ? "-" : name) + " ";
    }
    return s;
}

// Adds a new line under name, as a caller's add does; returns false when
// it was not stored.
bool addLine(ScriptedHost& host, const char* name) {
    bool stored = false;
    host.call([&] { stored = addWallLine(name, "new line") == kWallAddStored; });
    return stored;
}

TEST(RotateWall, Scenarios) {
    struct Case {
        const char* what;
        int wallSize;
        std::vector<int> present;  // line n holds writer "Ln"
        const char* after;
    } cases[] = {
        {"empty directory", 15, {}, "1:New "},
        {"full wall of 15", 15, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         "1:New 2:L1 3:L2 4:L3 5:L4 6:L5 7:L6 8:L7 9:L8 10:L9 11:L10 12:L11 13:L12 14:L13 15:L14 "},
        {"gaps", 15, {1, 3}, "1:New 2:L1 4:L3 "},
        {"lowered wall size leaves 16 to 20 alone", 15, {1, 14, 15, 16, 20},
         "1:New 2:L1 15:L14 16:L16 20:L20 "},
        {"raised wall size", 20, {1, 15}, "1:New 2:L1 16:L15 "},
    };
    for (const auto& c : cases) {
        ScriptedHost host;
        prepare(host, c.wallSize);
        for (int n : c.present) host.writeWallLine(n, "L" + std::to_string(n), "text");
        ASSERT_TRUE(addLine(host, "New")) << c.what;
        EXPECT_EQ(wallNames(host, 25), c.after) << c.what;
    }
}

TEST(RotateWall, NewRecordIsTheFullWallRecord) {
    ScriptedHost host;
    prepare(host, 15);
    ASSERT_TRUE(addLine(host, "Writer"));
    EXPECT_EQ(host.readDataFile("TAVI_1LN.1"), wallRecord("Writer", "new line"));
}

TEST(RotateWall, StuckLinesAreNeverCutToNothing) {
    // The oldest position is taken by something that cannot be deleted (a
    // directory), so no line can move down and line 1 keeps its name.
    ScriptedHost host;
    prepare(host, 5);
    for (int n = 1; n <= 4; ++n) host.writeWallLine(n, "L" + std::to_string(n), "text");
    mkdir(host.dataPath("TAVI_1LN.5").c_str(), 0755);
    EXPECT_FALSE(addLine(host, "New"));
    EXPECT_EQ(wallNames(host, 5), "1:L1 2:L2 3:L3 4:L4 ");
    EXPECT_EQ(host.readDataFile("TAVI_1LN.1"), wallRecord("L1", "text"));
}

TEST(RotateWall, DataDirectoryWithTrailingSeparatorWorks) {
    ScriptedHost host;
    prepare(host, 5);
    std::string dir = host.dataDir() + "/";
    placeWall(dir.c_str(), 5);
    host.writeWallLine(1, "Old", "text");
    ASSERT_TRUE(addLine(host, "New"));
    EXPECT_EQ(wallNames(host, 5), "1:New 2:Old ");
}

// The paths opened while the wall is shown.
std::vector<std::string> opened;
int countedOpen(const char* path, int flags, mode_t mode) {
    opened.push_back(path);
    return reinterpret_cast<int (*)(const char*, int, mode_t)>(dosOriginalSyscall("open"))(path, flags, mode);
}

TEST(ShowWall, AWallLineCostsThreeSystemCalls) {
    // The open of the line (by its name in the data directory the run holds:
    // see ADataDirectoryPutInPlaceMeanwhileIsShownFromTheNextRun), the read
    // (which is the regular-file check), the close. No sharing mode, and
    // nothing opened for the screen itself.
    ScriptedHost host;
    prepare(host, 15);
    for (int n = 1; n <= 15; ++n) host.writeWallLine(n, "W" + std::to_string(n), "text");
    dosResetSyscalls();
    opened.clear();
    dosSetSyscall("open", reinterpret_cast<DosSyscallPtr>(countedOpen));
    showWallOutput(host);
    EXPECT_EQ(dosSyscallCount(), 15 * 3);
    dosResetSyscalls();
    ASSERT_EQ(opened.size(), 15u);
    EXPECT_EQ(opened.front(), host.dataDir() + "/TAVI_1LN.1");
    EXPECT_EQ(opened.back(), host.dataDir() + "/TAVI_1LN.15");
}

// A run keeps the data directory it was given: a sysop who puts another
// directory in its place during a caller's run (a backup restored) has it
// shown from the next run on, and what the run does meanwhile goes on in
// the directory it began with.
TEST(ShowWall, ADataDirectoryPutInPlaceMeanwhileIsShownFromTheNextRun) {
    ScriptedHost host;
    prepare(host, 5);
    host.writeWallLine(1, "Old", "the old wall");
    std::string shown = showWallOutput(host);
    EXPECT_NE(shown.find("the old wall"), std::string::npos);
    std::string fresh = host.root() + "/restored";
    ASSERT_EQ(mkdir(fresh.c_str(), 0755), 0);
    char record[kWallRecordSize];
    formatWallRecord("New", "the restored wall", record);
    writeFileBytes(fresh + "/TAVI_1LN.1", std::string(record, kWallRecordSize));
    ASSERT_EQ(rename(host.dataDir().c_str(), (host.root() + "/old").c_str()), 0);
    ASSERT_EQ(rename(fresh.c_str(), host.dataDir().c_str()), 0);
    shown = showWallOutput(host);
    EXPECT_NE(shown.find("the old wall"), std::string::npos) << "the run's own directory";
    EXPECT_EQ(shown.find("the restored wall"), std::string::npos);
    prepare(host, 5);
    shown = showWallOutput(host);
    EXPECT_NE(shown.find("the restored wall"), std::string::npos) << "the next run";
    EXPECT_EQ(shown.find("the old wall"), std::string::npos);
}

}  // namespace
