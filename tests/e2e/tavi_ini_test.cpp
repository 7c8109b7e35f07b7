// TAVI.INI as sysops' editors write it, through the real door: a UTF-8
// byte-order mark and any line ends read alike, and a file that cannot be
// read or a key that nothing reads is told in the BBS log, once a run.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/support/door_screen.h"
#include "tests/support/pty_screen.h"
#include "tests/support/temp_dir.h"

namespace {

// A caller on standard input and output; the dropfile names no board, so
// the board's name comes from TAVI.INI.
struct IniBoard : DoorDirs {
    std::string dropfile = tmp.path() + "/DOOR32.SYS";
    std::string ini = system + "/TAVI.INI";

    IniBoard() {
        writeWallLine(1, "Anna", "Welcome to %SYSTEM.");
        writeDataFile("TAVI_HST.LOG", historyEntry("Earlier", "An older line" + std::string(47, ' ')));
        writeFileBytes(dropfile, "0\r\n0\r\n38400\r\nTest BBS\r\n1\r\nJane Doe\r\nJD\r\n20\r\n60\r\n1\r\n1\r\n");
    }
    bool start(PtyScreen& screen) const {
        return screen.start({"--utf8", "-D", dropfile, "--system-dir", system, data});
    }
    std::string log() const { return readFileBytes(system + "/TAVI.LOG"); }
};

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The board's name as the first key, the yes/no question as the last, so
// that a mark lost into the first key or line ends not seen as such show.
TEST(TaviIni, EveryEditorsFormOfTheFileReadsAlike) {
    const char kMark[] = "\xEF\xBB\xBF";
    struct Form {
        const char* label;
        const char* mark;
        const char* end;
    } forms[] = {
        {"LF", "", "\n"},
        {"CR LF", "", "\r\n"},
        {"CR", "", "\r"},
        {"mark, LF", kMark, "\n"},
        {"mark, CR LF", kMark, "\r\n"},
        {"mark, CR", kMark, "\r"},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.label);
        IniBoard b;
        const std::string e = f.end;
        writeFileBytes(b.ini, std::string(f.mark) + "BBS_NAME=The Night Owl BBS   ; the board" + e + "; the switches" + e +
                                  "[door]" + e + e + "USE_CURSKEYS=N" + e);
        PtyScreen screen;
        ASSERT_TRUE(b.start(screen));
        ASSERT_TRUE(screen.waitFor("Would you like to enter a OneLiner")) << screen.screenText();
        EXPECT_NE(screen.screenText().find("Welcome to The Night Owl BBS."), std::string::npos) << screen.screenText();
        screen.send("n");
        ASSERT_TRUE(screen.waitExit(3000));
        EXPECT_EQ(b.log().find("TAVI.INI"), std::string::npos) << b.log();
    }
}

// A mistyped key (the exchange's switch, here) is named in the log with
// the file, once a run however many screens the caller goes through; the
// keys the file sets right keep working.
TEST(TaviIni, AKeyNothingReadsIsLoggedOnceARun) {
    IniBoard b;
    writeFileBytes(b.ini, "BBS_NAME=The Night Owl BBS\r\nINTERBSS=Y\r\nFREE_ALIAS=Y\r\nINTERBSS=Y\r\n");
    PtyScreen screen;
    ASSERT_TRUE(b.start(screen));
    ASSERT_TRUE(waitForBar(screen, 1)) << screen.screenText();
    EXPECT_NE(screen.screenText().find("Welcome to The Night Owl BBS."), std::string::npos) << screen.screenText();
    for (int pass = 0; pass < 2; ++pass) {
        screen.send(pass == 0 ? "\x1b[D\r" : "\r");  // View History, then the wall again
        ASSERT_TRUE(screen.waitFor("To Continue.")) << screen.screenText();
        screen.send("\r");
        ASSERT_TRUE(waitForBar(screen, 5)) << screen.screenText();
    }
    screen.send("\x1b[D\x1b[D\r");  // Use Alias, a free one
    ASSERT_TRUE(screen.waitFor("Maximum 60 Chars")) << screen.screenText();
    screen.send("Hi\r");
    ASSERT_TRUE(screen.waitFor("ALIAS you want to use")) << screen.screenText();
    screen.send("Zorro\r");
    ASSERT_TRUE(screen.waitExit(3000));
    EXPECT_EQ(count(b.log(), b.ini + " sets INTERBSS, which is no setting of TAVI's; that line is ignored"), 1u)
        << b.log();
    EXPECT_EQ(count(b.log(), "TAVI.INI"), 1u) << b.log();
}

// Something under the name that is no file of keys: the log says why its
// settings are not used, once a run.
TEST(TaviIni, AFileThatCannotBeReadIsLoggedOnceARun) {
    struct Case {
        const char* label;
        const char* why;
    } cases[] = {
        {"a directory", "it is a directory"},
        {"a link to nothing", "it is a link to nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        IniBoard b;
        if (std::string(c.label) == "a directory") {
            ASSERT_EQ(mkdir(b.ini.c_str(), 0755), 0);
        } else {
            ASSERT_EQ(symlink((b.system + "/GONE.INI").c_str(), b.ini.c_str()), 0);
        }
        PtyScreen screen;
        ASSERT_TRUE(b.start(screen));
        ASSERT_TRUE(waitForBar(screen, 1)) << screen.screenText();
        EXPECT_NE(screen.screenText().find("Welcome to BBS."), std::string::npos) << screen.screenText();
        screen.send("\x1b[D\r");
        ASSERT_TRUE(screen.waitFor("To Continue.")) << screen.screenText();
        screen.send("\r");
        ASSERT_TRUE(waitForBar(screen, 5)) << screen.screenText();
        screen.send("\x1b[C\r");  // Quit
        ASSERT_TRUE(screen.waitExit(3000));
        EXPECT_EQ(count(b.log(), b.ini + " cannot be read (" + c.why + "): none of its settings are used"), 1u)
            << b.log();
        EXPECT_EQ(count(b.log(), "TAVI.INI"), 1u) << b.log();
    }
}

}  // namespace
