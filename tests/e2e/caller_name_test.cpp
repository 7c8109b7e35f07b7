// A caller always has a name, through the real door: a dropfile whose
// name is blank signs with the handle, and a caller with neither is told
// so instead of writing a line that no one signed.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/support/door_screen.h"
#include "tests/support/pty_screen.h"
#include "tests/support/temp_dir.h"

namespace {

struct NameBoard : DoorDirs {
    std::string dropfile = tmp.path() + "/DOOR32.SYS";

    NameBoard(const std::string& name, const std::string& handle, const std::string& ini) {
        for (int n = 1; n <= 3; ++n) writeWallLine(n, "W" + std::to_string(n), "line " + std::to_string(n));
        writeFileBytes(dropfile, "0\r\n0\r\n38400\r\nTest BBS\r\n1\r\n" + name + "\r\n" + handle +
                                     "\r\n20\r\n60\r\n1\r\n1\r\n");
        if (!ini.empty()) writeFileBytes(system + "/TAVI.INI", ini);
    }
    bool start(PtyScreen& screen) const {
        return screen.start({"--utf8", "-D", dropfile, "--system-dir", system, data});
    }
    std::string log() const { return readFileBytes(system + "/TAVI.LOG"); }
};

TEST(CallerName, ABlankNameInTheDropfileSignsWithTheHandle) {
    NameBoard b("   ", "JD", "");
    PtyScreen screen;
    ASSERT_TRUE(b.start(screen));
    ASSERT_TRUE(writeLineUnderRealName(screen, "Signed after all")) << screen.screenText();
    EXPECT_EQ(readFileBytes(b.data + "/TAVI_1LN.1"), wallRecord("JD", "Signed after all"));
    EXPECT_EQ(readFileBytes(b.data + "/TAVI_1LN.2"), wallRecord("W1", "line 1"));
}

// A dropfile is read whole at any size up to its limit, across the room the
// door reads a short one into: lines past a DOOR32.SYS's own (a BBS's
// comments, padding) change nothing.
TEST(CallerName, ADropfileOfAnySizeIsReadWhole) {
    for (size_t size : {size_t{2047}, size_t{2048}, size_t{2049}, size_t{9000}}) {
        SCOPED_TRACE(size);
        NameBoard b("Long Drop", "LD", "");
        std::string bytes = readFileBytes(b.dropfile);
        while (bytes.size() + 2 < size) bytes += bytes.size() % 70 == 0 ? "\r\n" : "x";
        bytes.resize(size - 2, 'x');
        bytes += "\r\n";
        writeFileBytes(b.dropfile, bytes);
        PtyScreen screen;
        ASSERT_TRUE(b.start(screen));
        ASSERT_TRUE(writeLineUnderRealName(screen, "Read it all")) << screen.screenText();
        EXPECT_EQ(readFileBytes(b.data + "/TAVI_1LN.1"), wallRecord("Long Drop", "Read it all"));
    }
}

// Whichever way the caller asks to write, the answer is the same: a
// message on the screen, a line in the log, the wall as it was.
TEST(CallerName, ACallerWithNeitherANameNorAHandleIsRefusedALine) {
    struct Way {
        const char* label;
        const char* ini;
        const char* keys;  // from the first screen
    } ways[] = {
        {"Use Real Name", "", "\x1b[C\r"},
        {"Use Alias, a free one", "FREE_ALIAS=Y\r\n", "\x1b[C\x1b[C\r"},
        {"yes to the question", "USE_CURSKEYS=N\r\n", "y"},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.label);
        NameBoard b("", "", w.ini);
        const std::vector<std::string> before = {readFileBytes(b.data + "/TAVI_1LN.1"),
                                                 readFileBytes(b.data + "/TAVI_1LN.3")};
        PtyScreen screen;
        ASSERT_TRUE(b.start(screen));
        ASSERT_TRUE(screen.waitFor(*w.ini == 'U' ? "Would you like" : "View History")) << screen.screenText();
        screen.send(w.keys);
        ASSERT_TRUE(screen.waitFor("The BBS gave no name for you: no one-liner. Please tell the sysop."))
            << screen.screenText();
        EXPECT_EQ(screen.screenText().find("Maximum 60 Chars"), std::string::npos) << "a line was asked for";
        ASSERT_TRUE(screen.waitExit(4000)) << screen.screenText();
        EXPECT_NE(b.log().find("TAVI: no line for this caller: the BBS gave neither a name nor a handle to sign it "
                               "with"),
                  std::string::npos)
            << b.log();
        EXPECT_EQ(readFileBytes(b.data + "/TAVI_1LN.1"), before[0]);
        EXPECT_EQ(readFileBytes(b.data + "/TAVI_1LN.3"), before[1]);
        EXPECT_FALSE(fileExists(b.data + "/TAVI_1LN.4"));
        EXPECT_FALSE(fileExists(b.data + "/TAVI_HST.LOG"));
    }
}

}  // namespace
