// The README's and docs/reliability.md's blocks for setting up and keeping
// a board, run as they stand with their paths moved into a temporary
// directory: installing from source, the directories of the BBS's user,
// TAVI.INI, the sysop tool's commands and crontab line, unpacking a wall.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/admin/admin_process.h"
#include "tests/docs/doc_blocks.h"
#include "tests/support/door_screen.h"
#include "tests/support/pty_screen.h"
#include "tests/support/temp_dir.h"

namespace {

std::string dirOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

struct BoardDirs {
    TempDir tmp;
    std::string tavi = tmp.path() + "/bbs/tavi";
    std::string movedText(const std::string& text) const {
        return moved(text, {{"/usr/bin/tavi-admin", builtTaviAdmin()}, {"/usr/bin/tavi", builtTavi()},
                            {"/opt/tavi/bin/tavi-admin", builtTaviAdmin()}, {"/bbs/node1", tmp.path() + "/node1"},
                            {"/bbs/tavi", tavi}, {"/var/www/bbs", tmp.path() + "/www"},
                            {"/tmp/wall", tmp.path() + "/unpacked"}, {"/opt/tavi", tmp.path() + "/opt/tavi"}});
    }
    int run(const std::string& text, std::string* out) const {
        return runScript(movedText(text), tmp.path(),
                         {{"PATH", dirOf(builtTaviAdmin()) + ":" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")}},
                         out);
    }
    void makeWall(int lines) const {
        EXPECT_EQ(system(("mkdir -p '" + tavi + "/data'").c_str()), 0);
        for (int n = 1; n <= lines; ++n) {
            std::string file = tavi + "/data/TAVI_1LN." + std::to_string(n);
            writeFileBytes(file, wallRecord("Caller " + std::to_string(n), "Line " + std::to_string(n)));
            chmod(file.c_str(), 0660);  // as the door makes them, so that check finds nothing
        }
    }
};

// DOOR32.SYS of a caller on standard input and output: it names no board.
const char kDoor32[] = "0\n0\n38400\nTest BBS\n1\nJane Doe\nJD\n20\n60\n1\n1\n";

// As root with a user and group "bbs" (CI makes them), the blocks run as
// they are; else as the test's own user and group in their place.
TEST(DocsBoard, DirectoriesOfTheBbsUser) {
    BoardDirs b;
    const struct passwd* bbs = getpwnam("bbs");
    bool asWritten = getuid() == 0 && bbs != nullptr && getgrnam("bbs") != nullptr;
    const uid_t bbsUid = bbs != nullptr ? bbs->pw_uid : 0;
    // Without names to look up (a container's arbitrary uid) the numbers
    // stand for them, as chown takes them.
    std::string owner = asWritten ? "bbs:bbs" : userName() + ":" + groupName();
    std::string out;
    // Its first line makes the user only where there is none: with a "bbs"
    // it runs as it stands, else its test is taken as passed, so that a
    // test never adds a user to the machine. The line that would is the
    // one CI makes the user with.
    const std::string block = docBlock("README.md", "id bbs >/dev/null 2>&1 || useradd").text;
    EXPECT_NE(block.find(firstMatch(readFileBytes(sourceDir() + "/.ci/run"), R"((useradd [^\n]+))") + "\n"),
              std::string::npos)
        << block;
    std::string board = asWritten ? block : moved(block, {{"bbs:bbs", owner}, {"id bbs >/dev/null 2>&1", "true"}});
    ASSERT_EQ(b.run(board, &out), 0) << out;
    writeFileBytes(b.tavi + "/data/TAVI_1LN.1", wallRecord("Anna", "Hello"));
    chmod((b.tavi + "/data/TAVI_1LN.1").c_str(), 0644);
    // A link that came in with a copied wall: the block mends the files and
    // leaves what the link points at as it is.
    const std::string outside = b.tmp.path() + "/profile";
    writeFileBytes(outside, "not the board's");
    chmod(outside.c_str(), 0644);
    ASSERT_EQ(symlink(outside.c_str(), (b.tavi + "/data/TAVI_1LN.2").c_str()), 0);
    std::string fix = moved(docBlock("docs/reliability.md", "chown -R bbs:bbs /bbs/tavi/data").text, {{"bbs:bbs", owner}});
    ASSERT_EQ(b.run(fix, &out), 0) << out;
    struct stat st;
    for (const std::string& dir : {b.tavi, b.tavi + "/data"}) {
        ASSERT_EQ(stat(dir.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 02770u) << dir;
        if (asWritten) {
            EXPECT_EQ(st.st_uid, bbsUid) << dir;
        }
    }
    ASSERT_EQ(stat((b.tavi + "/data/TAVI_1LN.1").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    ASSERT_EQ(stat(outside.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "changed through the link";
}

// The TAVI.INI block, copied whole: the board's names without their
// comments, the classic switches at their defaults (the lightbar, Use Alias
// signing with the caller's handle) and the others on: pipe colours, hot
// keys, and the preview of a new line before it is posted.
TEST(DocsBoard, TaviIniAsItStands) {
    BoardDirs b;
    b.makeWall(0);
    writeFileBytes(b.tavi + "/data/TAVI_1LN.1", wallRecord("Anna", "|12%SYSTEM/%SYSOP/%SYSTEMLOCATION."));
    writeFileBytes(b.tavi + "/TAVI.INI", docBlock("README.md", "BBS_NAME=The Night Owl BBS").text);
    writeFileBytes(b.tmp.path() + "/DOOR32.SYS", kDoor32);
    PtyScreen screen;
    ASSERT_TRUE(screen.start({"-D", b.tmp.path() + "/DOOR32.SYS", "--utf8", "--system-dir", b.tavi, b.tavi + "/data"}));
    ASSERT_TRUE(waitForBar(screen, 1)) << "no lightbar: " << screen.screenText();
    EXPECT_NE(screen.screenText().find("Anna             : The Night Owl BBS/Jane Sysop/Springfield."), std::string::npos)
        << screen.screenText();
    EXPECT_EQ(screen.cellColour(4, 19).index, 1) << "|12 is no colour";
    screen.send("a");  // Use Alias, by its hot key
    ASSERT_TRUE(screen.waitFor("60")) << "an alias was asked for: " << screen.screenText();
    screen.send("Hi\r");
    ASSERT_TRUE(screen.waitFor("Post it? (Y/n)")) << screen.screenText();
    screen.send("y");
    ASSERT_TRUE(screen.waitExit(3000));
    StoredLine line;
    std::string why;
    ASSERT_TRUE(parseWallRecord(readFileBytes(b.tavi + "/data/TAVI_1LN.1"), &line, &why)) << why;
    EXPECT_EQ(line.name, "JD");
    EXPECT_EQ(line.text, "Hi");
    EXPECT_EQ(readFileBytes(b.tavi + "/TAVI.LOG").find("TAVI.INI"), std::string::npos)
        << "a key of the block is unknown: " << readFileBytes(b.tavi + "/TAVI.LOG");
}

// The sample art copied in as the README says: it heads the wall in place
// of the title box, for an ANSI caller and for one without.
TEST(DocsBoard, TheBoardsOwnArt) {
    BoardDirs b;
    b.makeWall(2);
    std::string out;
    ASSERT_EQ(b.run(moved(docBlock("README.md", "cp /usr/share/tavi/TAVI_TOP.ANS.sample").text,
                          {{"/usr/share/tavi", sourceDir() + "/share"}}),
                    &out),
              0)
        << out;
    for (int emulation : {1, 0}) {
        SCOPED_TRACE(emulation == 1 ? "ANSI" : "no ANSI");
        std::string door32 = kDoor32;
        door32.replace(door32.rfind("\n1\n1\n"), 6, "\n" + std::to_string(emulation) + "\n1\n");
        writeFileBytes(b.tmp.path() + "/DOOR32.SYS", door32);
        PtyScreen screen;
        ASSERT_TRUE(screen.start({"-D", b.tmp.path() + "/DOOR32.SYS", "--utf8", "--system-dir", b.tavi, b.tavi + "/data"}));
        ASSERT_TRUE(screen.waitFor("Line 2")) << screen.screenText();
        // Without ANSI the screen is cleared by a form feed and a new line.
        int artRow = emulation == 1 ? 2 : 4;
        EXPECT_NE(screen.rowText(artRow).find("One-liners of the board"), std::string::npos) << screen.screenText();
        EXPECT_EQ(screen.screenText().find("TAVI v1.01"), std::string::npos) << screen.screenText();
        screen.hangUp();
        ASSERT_TRUE(screen.waitExit(3000));
    }
}

TEST(DocsBoard, ModeratingTheWall) {
    BoardDirs b;
    b.makeWall(4);
    std::string out;
    ASSERT_EQ(b.run(docBlock("README.md", "tavi-admin /bbs/tavi/data list").text, &out), 0) << out;
    EXPECT_NE(out.find("Line 4"), std::string::npos) << out;
    StoredLine line;
    std::string why;
    ASSERT_TRUE(parseWallRecord(readFileBytes(b.tavi + "/data/TAVI_1LN.1"), &line, &why)) << why;
    EXPECT_EQ(line.name, "Sysop");
    EXPECT_EQ(line.text, "The board moves on Sunday");
    // "remove 3" took Line 3: the wall is the sysop's line, then 1, 2, 4.
    ASSERT_TRUE(parseWallRecord(readFileBytes(b.tavi + "/data/TAVI_1LN.4"), &line, &why)) << why;
    EXPECT_EQ(line.text, "Line 4");
}

// A crontab line: five time fields, then the command, run as cron runs it.
TEST(DocsBoard, CrontabLinePublishesTheWall) {
    BoardDirs b;
    b.makeWall(2);
    ASSERT_EQ(system(("mkdir -p '" + b.tmp.path() + "/www'").c_str()), 0);
    std::string line = splitLines(docBlock("README.md", "*/5 * * * * ").text)[0];
    std::smatch fields;
    ASSERT_TRUE(std::regex_match(line, fields, std::regex(R"(((?:[0-9*/,-]+ ){5})(.+))"))) << line;
    std::string out;
    ASSERT_EQ(b.run(fields[2].str() + "\n", &out), 0) << out;
    std::string page = readFileBytes(b.tmp.path() + "/www/wall.html");
    EXPECT_NE(page.find("Line 1"), std::string::npos) << page.substr(0, 200);
}

// A crontab line of the nightly cut run as cron runs it on a history of
// count entries: the log keeps its last 5000 and history-old.log gets the
// rest; the next night there is nothing more to cut.
void expectNightlyCut(const BoardDirs& b, const std::string& crontabLine, int count) {
    std::string log;
    std::vector<size_t> starts;
    for (int i = 0; i < count; ++i) {
        starts.push_back(log.size());
        log += historyEntry("Caller " + std::to_string(i), "entry " + std::to_string(i));
    }
    writeFileBytes(b.tavi + "/data/TAVI_HST.LOG", log);
    std::smatch fields;
    ASSERT_TRUE(std::regex_match(crontabLine, fields, std::regex(R"(((?:[0-9*/,-]+ ){5})(.+))"))) << crontabLine;
    const size_t cut = starts[static_cast<size_t>(count - 5000)];
    for (int night = 0; night < 2; ++night) {
        std::string out;
        ASSERT_EQ(b.run(fields[2].str() + "\n", &out), 0) << fields[2].str() << "\n" << out;
        EXPECT_EQ(readFileBytes(b.tavi + "/data/TAVI_HST.LOG"), log.substr(cut)) << "night " << night;
        EXPECT_EQ(readFileBytes(b.tavi + "/history-old.log"), log.substr(0, cut)) << "night " << night;
    }
}

TEST(DocsBoard, CrontabLineKeepsTheHistoryShort) {
    BoardDirs b;
    b.makeWall(2);
    expectNightlyCut(b, splitLines(docBlock("README.md", "0 4 * * * ").text)[0], 5003);
}

// The same cut as tavi-admin(1)'s example shows it, its roff escapes
// undone: the page's line runs as the README's does.
TEST(DocsBoard, TheManPagesCutOfTheHistoryRuns) {
    BoardDirs b;
    b.makeWall(1);
    std::string line;
    for (const std::string& l : splitLines(readFileBytes(sourceDir() + "/man/tavi-admin.1"))) {
        if (l.find("history \\-\\-keep") != std::string::npos && l.rfind("0 4 ", 0) == 0) line = l;
    }
    ASSERT_FALSE(line.empty()) << "tavi-admin.1 shows no nightly cut";
    for (size_t at; (at = line.find("\\-")) != std::string::npos;) line.replace(at, 2, "-");
    // The page's prefix is the README's source install's; the run moves both.
    expectNightlyCut(b, moved(line, {{"/opt/tavi/bin/tavi-admin", "/usr/bin/tavi-admin"}}), 5001);
}

// The TAVI.INI block's switches that are on: a caller whose handle signs
// MAX_OWN_LINES lines is told so, and a line of TAVI_BAD.TXT's is refused.
TEST(DocsBoard, TaviIniSwitchesOnHoldTheCaller) {
    BoardDirs b;
    b.makeWall(0);
    for (int n = 1; n <= 3; ++n) writeFileBytes(b.tavi + "/data/TAVI_1LN." + std::to_string(n), wallRecord("JD", "mine"));
    writeFileBytes(b.tavi + "/TAVI.INI", docBlock("README.md", "BBS_NAME=The Night Owl BBS").text);
    writeFileBytes(b.tmp.path() + "/DOOR32.SYS", kDoor32);
    PtyScreen screen;
    ASSERT_TRUE(screen.start({"-D", b.tmp.path() + "/DOOR32.SYS", "--utf8", "--system-dir", b.tavi, b.tavi + "/data"}));
    ASSERT_TRUE(waitForBar(screen, 1)) << screen.screenText();
    screen.send("\x1b[C\r");  // Use Real Name: Jane Doe, whose handle signs the three
    ASSERT_TRUE(screen.waitFor("You sign 3 of the wall's lines already")) << screen.screenText();
    screen.send("\r");
    ASSERT_TRUE(screen.waitExit(3000));

    unlink((b.tavi + "/data/TAVI_1LN.3").c_str());
    writeFileBytes(b.tavi + "/TAVI_BAD.TXT", "darn\n");
    PtyScreen again;
    ASSERT_TRUE(again.start({"-D", b.tmp.path() + "/DOOR32.SYS", "--utf8", "--system-dir", b.tavi, b.tavi + "/data"}));
    ASSERT_TRUE(waitForBar(again, 1)) << again.screenText();
    again.send("\x1b[C\r");
    ASSERT_TRUE(again.waitFor("60")) << again.screenText();
    again.send("darn it\r");
    ASSERT_TRUE(again.waitFor("That line holds a word this board does not take.")) << again.screenText();
    again.send("\r");
    ASSERT_TRUE(again.waitExit(3000));
    EXPECT_FALSE(fileExists(b.tavi + "/data/TAVI_1LN.3"));
}

// Only regular files come out of the archive onto the wall.
TEST(DocsBoard, UnpackingAWall) {
    BoardDirs b;
    b.makeWall(0);
    std::string out;
    std::string pack = "mkdir -p packed && cd packed && printf 'x%.0s' $(seq 102) >TAVI_1LN.1 && "
                       "printf 'h\\r\\n' >tavi_hst.log && ln -s /etc/passwd TAVI_1LN.2 && mkfifo TAVI_1LN.3 && "
                       "tar -cf ../wall.tar .\n";
    ASSERT_EQ(runScript(pack, b.tmp.path(), {}, &out), 0) << out;
    ASSERT_EQ(b.run(docBlock("docs/reliability.md", "mkdir /tmp/wall").text, &out), 0) << out;
    EXPECT_TRUE(fileExists(b.tavi + "/data/TAVI_1LN.1"));
    EXPECT_TRUE(fileExists(b.tavi + "/data/tavi_hst.log"));
    struct stat st;
    EXPECT_NE(lstat((b.tavi + "/data/TAVI_1LN.2").c_str(), &st), 0) << "a link was copied";
    EXPECT_NE(lstat((b.tavi + "/data/TAVI_1LN.3").c_str(), &st), 0) << "a FIFO was copied";
}

// tavi(1)'s examples, each line run as it stands (tavi found on PATH): a
// caller from a DOOR32.SYS in the node's directory, and the sysop at the
// terminal; each sees the wall and quits.
TEST(DocsMan, TaviExamples) {
    for (const char* start : {"tavi -D /bbs/node1/DOOR32.SYS", "tavi --local"}) {
        SCOPED_TRACE(start);
        BoardDirs b;
        b.makeWall(2);
        ASSERT_EQ(system(("mkdir -p '" + b.tmp.path() + "/node1'").c_str()), 0);
        writeFileBytes(b.tmp.path() + "/node1/DOOR32.SYS", kDoor32);
        std::vector<std::string> words = splitCommandLine(splitLines(b.movedText(docBlock("man/tavi.1", start).text))[0]);
        ASSERT_EQ(words[0], "tavi");
        PtyScreen screen;
        ASSERT_TRUE(screen.start(std::vector<std::string>(words.begin() + 1, words.end()), {{"LANG", "C.UTF-8"}}));
        ASSERT_TRUE(waitForBar(screen, 1)) << screen.screenText();
        EXPECT_NE(screen.screenText().find("Line 1"), std::string::npos) << screen.screenText();
        screen.send("\r");  // Quit
        EXPECT_TRUE(screen.waitExit(3000));
    }
}

// tavi-admin(1)'s examples of keeping the wall, run as they stand: the
// crontab line publishes the page, check and repair find a sound wall so,
// and the sysop takes line 3 away and posts a line. Its scheduler example
// runs in the InterBBS exchange (DocsInterbbs.ManPageScheduler).
TEST(DocsMan, AdminExamples) {
    BoardDirs b;
    b.makeWall(4);
    std::string out;
    ASSERT_EQ(system(("mkdir -p '" + b.tmp.path() + "/www'").c_str()), 0);
    std::string cron = splitLines(docBlock("man/tavi-admin.1", "*/5 * * * * /opt/tavi/bin/tavi-admin").text)[0];
    ASSERT_EQ(b.run(cron.substr(cron.find("/opt")) + "\n", &out), 0) << out;
    EXPECT_NE(readFileBytes(b.tmp.path() + "/www/wall.html").find("Line 4"), std::string::npos);

    ASSERT_EQ(b.run(docBlock("man/tavi-admin.1", "tavi-admin --system-dir /bbs/tavi /bbs/tavi/data check").text, &out), 0)
        << out;
    ASSERT_EQ(b.run(docBlock("man/tavi-admin.1", "tavi-admin --system-dir /bbs/tavi /bbs/tavi/data remove 3").text, &out), 0)
        << out;
    StoredLine line;
    std::string why;
    ASSERT_TRUE(parseWallRecord(readFileBytes(b.tavi + "/data/TAVI_1LN.1"), &line, &why)) << why;
    EXPECT_EQ(line.name + ": " + line.text, "Sysop: The board moves on Sunday");
    ASSERT_TRUE(parseWallRecord(readFileBytes(b.tavi + "/data/TAVI_1LN.4"), &line, &why)) << why;
    EXPECT_EQ(line.text, "Line 4") << "line 3 was taken away";
    EXPECT_NE(readFileBytes(b.tavi + "/TAVI.LOG").find("abuse"), std::string::npos) << readFileBytes(b.tavi + "/TAVI.LOG");
}

// The source tree copied elsewhere, the block run there with /opt/tavi
// moved: a release build installed under the prefix.
TEST(DocsInstall, FromSourceIntoAPrefix) {
    BoardDirs b;
    std::string out;
    std::string copy = "mkdir src && tar -C '" + sourceDir() +
                       "' --exclude='./build*' --exclude=./.git -cf - . | tar -C src -xf -\n";
    ASSERT_EQ(runScript(copy, b.tmp.path(), {}, &out), 0) << out;
    ASSERT_EQ(runScript(b.movedText(docBlock("README.md", "scripts/install-deps.sh\n").text), b.tmp.path() + "/src",
                        {{"CMAKE_BUILD_PARALLEL_LEVEL", "8"}}, &out),
              0)
        << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
    std::string prefix = b.tmp.path() + "/opt/tavi";
    ASSERT_EQ(runScript("'" + prefix + "/bin/tavi' --version && '" + prefix + "/bin/tavi-admin' --version\n",
                        b.tmp.path(), {}, &out),
              0)
        << out;
    EXPECT_TRUE(fileExists(prefix + "/share/tavi/TAVI_HLP.ANS"));
    EXPECT_TRUE(fileExists(prefix + "/share/tavi/TAVI_TOP.ANS.sample"));
    EXPECT_TRUE(fileExists(prefix + "/share/tavi/TAVI_TOP.ASC.sample"));
    EXPECT_TRUE(fileExists(prefix + "/share/man/man1/tavi.1.gz"));
    // The programs are installed stripped, as the package has them.
    for (const char* program : {"/bin/tavi", "/bin/tavi-admin"}) {
        ASSERT_EQ(runScript("readelf -S '" + prefix + program + "'\n", b.tmp.path(), {}, &out), 0) << out;
        EXPECT_EQ(out.find(".symtab"), std::string::npos) << program << " is not stripped";
    }
}

// make package in two copies of one source tree in different places: the
// same .deb, byte for byte, and neither place's name in its programs.
TEST(DocsInstall, TwoPackagesOfOneTreeAreTheSameBytes) {
    if (findProgram("cpack").empty() || findProgram("dpkg-deb").empty()) {
        GTEST_SKIP() << missingPrograms({"cpack", "dpkg-deb"});
    }
    BoardDirs b;
    std::string out;
    const std::string places[2] = {b.tmp.path() + "/one/src", b.tmp.path() + "/two/somewhere/else/tavi"};
    std::string debs[2];
    for (int i = 0; i < 2; ++i) {
        std::string build = "mkdir -p '" + places[i] + "' && tar -C '" + sourceDir() +
                            "' --exclude='./build*' --exclude=./.git -cf - . | tar -C '" + places[i] +
                            "' -xf - && cd '" + places[i] + "' && make package JOBS=8 >/dev/null && "
                            "dpkg-deb -x build-package/tavi_*.deb unpacked && ls build-package/tavi_*.deb\n";
        ASSERT_EQ(runScript(build, b.tmp.path(), {}, &out), 0) << out;
        debs[i] = readFileBytes(places[i] + "/" + splitLines(out).back());
        ASSERT_FALSE(debs[i].empty()) << out;
        for (const char* program : {"/unpacked/usr/bin/tavi", "/unpacked/usr/bin/tavi-admin"}) {
            EXPECT_EQ(readFileBytes(places[i] + program).find(places[i]), std::string::npos) << program;
        }
    }
    EXPECT_TRUE(debs[0] == debs[1]) << "the two packages differ";
}

}  // namespace
