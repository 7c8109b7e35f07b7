// The README's door entries for the BBS packages, run as they stand against
// the real tavi: each package's own substitutions and splitting of the
// line, the dropfile as it writes it, and its translation of the door's
// output for a UTF-8 caller emulated between the door and the caller's
// screen. The caller must see box characters and an "é" typed in UTF-8
// echoed as "é", and the line must be stored in CP437.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

#include "tests/admin/admin_process.h"
#include "tests/docs/doc_blocks.h"
#include "tests/support/door_screen.h"
#include "tests/support/pty_screen.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string kTopLeft = "\xe2\x95\x94";  // ╔ on the caller's screen

// A board laid out as the README has it, under a temporary directory.
struct Board {
    TempDir tmp;
    std::string tavi = tmp.path() + "/bbs/tavi";
    Board() {
        std::string cmd = "mkdir -p '" + tavi + "/data'";
        EXPECT_EQ(system(cmd.c_str()), 0);
        writeFileBytes(tavi + "/data/TAVI_1LN.1", wallRecord("Anna Lee", "Hello from node 2."));
    }
    // The README's paths moved here, and the built tavi for /usr/bin/tavi.
    std::string movedLine(const std::string& text) const {
        return moved(text, {{"/usr/bin/tavi", builtTavi()}, {"/bbs/tavi", tavi}, {"/bbs/envy", tmp.path() + "/bbs/envy"}});
    }
};

// DOOR32.SYS as a Linux BBS writes it for a native door: LF line ends.
std::string door32(int commType, int handle, const std::string& software) {
    return std::to_string(commType) + "\n" + std::to_string(handle) + "\n38400\n" + software +
           "\n7\nJane Doe\nJD\n50\n60\n1\n1\n";
}

// The caller picks Use Real Name, types "café" in UTF-8 and Enter: the
// screen echoes it, and the wall stores it in CP437.
void expectBoxesAndAnEchoedE(PtyScreen& screen, const Board& b) {
    ASSERT_TRUE(waitForBar(screen, 1)) << screen.screenText();
    EXPECT_EQ(screen.rowText(0).substr(0, kTopLeft.size()), kTopLeft) << screen.screenText();
    screen.send("\x1b[C\r");
    ASSERT_TRUE(screen.waitFor("60")) << screen.screenText();
    screen.send("caf\xc3\xa9");
    ASSERT_TRUE(screen.waitFor("caf\xc3\xa9")) << screen.screenText();
    screen.send("\r");
    screen.waitExit(3000);
    StoredLine line;
    std::string why;
    ASSERT_TRUE(parseWallRecord(readFileBytes(b.tavi + "/data/TAVI_1LN.1"), &line, &why)) << why;
    EXPECT_EQ(line.text, "caf\x82");
}

// Synchronet: SCFG's command field holds 100 characters; %n is the node
// directory (with its slash) and %# the node number; a line without shell
// characters is split at blanks and run as it is.
std::vector<std::string> synchronetArgs(const Board& b, const std::string& line, const std::string& nodeDir) {
    EXPECT_LE(line.size(), 100u) << "longer than SCFG's Command Line field: " << line;
    EXPECT_EQ(line.find_first_of("<>|;\""), std::string::npos) << "Synchronet would run it through a shell";
    std::vector<std::string> words;
    std::string expanded = moved(b.movedLine(line), {{"%n", nodeDir}, {"%#", "1"}});
    std::string word;
    for (char c : expanded + " ") {
        if (c != ' ') word += c;
        else if (!word.empty()) words.push_back(word), word.clear();
    }
    return words;
}

// Synchronet's own state for a native online program: SBBSNODE and the
// others in the environment, terminal.ini for a UTF-8 caller beside the
// dropfile.
PtyScreen::Environment synchronetEnvironment(const std::string& nodeDir) {
    writeFileBytes(nodeDir + "terminal.ini", "cols=80\nrows=25\nchars=UTF-8\n");
    return {{"SBBSNODE", nodeDir}, {"SBBSNNUM", "1"}, {"SBBSCTRL", nodeDir + "../ctrl/"}};
}

const char kSynchronet[] = "Synchronet BBS for Linux  Version 3.20a";

// Both I/O methods: Standard, on the pseudo-terminal Synchronet runs the
// door in; Socket, a relay that Synchronet filters for telnet itself, so
// the door must not speak it.
TEST(DocsBbs, SynchronetEntries) {
    constexpr int kHandle = 7;
    struct Case {
        const char* start;  // of the README's block
        bool socket;
    } cases[] = {
        {"/usr/bin/tavi -D %nDOOR32.SYS -N %# --system-dir /bbs/tavi /bbs/tavi/data\n", false},
        {"/usr/bin/tavi -D %nDOOR32.SYS -N %# --system-dir /bbs/tavi /bbs/tavi/data --no-telnet", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.socket ? "I/O Method Socket" : "I/O Method Standard");
        Board b;
        std::string node = b.tmp.path() + "/sbbs/node1/";
        ASSERT_EQ(system(("mkdir -p '" + node + "'").c_str()), 0);
        writeFileBytes(node + "DOOR32.SYS", c.socket ? door32(2, kHandle, kSynchronet) : door32(0, -1, kSynchronet));
        std::vector<std::string> args = synchronetArgs(b, splitLines(docBlock("README.md", c.start).text)[0], node);
        ASSERT_GE(args.size(), 2u);
        PtyScreen screen;
        screen.useProgram(args[0]);
        screen.translateOutput(cp437AsUtf8);
        if (c.socket) {
            ASSERT_TRUE(screen.startOnSocket({args.begin() + 1, args.end()}, false, synchronetEnvironment(node), kHandle));
        } else {
            ASSERT_TRUE(screen.start({args.begin() + 1, args.end()}, synchronetEnvironment(node)));
        }
        expectBoxesAndAnEchoedE(screen, b);
        EXPECT_EQ(screen.rawOutput().find(kTopLeft), std::string::npos) << "the door sent UTF-8 for Synchronet to translate";
        EXPECT_EQ(screen.rawOutput().find('\xff'), std::string::npos) << "telnet on a filtered relay";
    }
}

// The README's sums of SCFG's 100 characters hold for its lines; a board
// that lies deeper, given a short path with the README's link, runs from
// the line as it stands; and a line SCFG cut short stops on the cut data
// directory, saying so to the caller, on standard error and in the log.
TEST(DocsBbs, SynchronetLineLength) {
    const std::string readme = readFileBytes(sourceDir() + "/README.md");
    const std::string standard =
        splitLines(docBlock("README.md", "/usr/bin/tavi -D %nDOOR32.SYS -N %# --system-dir /bbs/tavi /bbs/tavi/data\n").text)[0];
    const std::string socket = splitLines(docBlock("README.md", "/usr/bin/tavi -D %nDOOR32.SYS -N %# --system-dir "
                                                                "/bbs/tavi /bbs/tavi/data --no-telnet").text)[0];
    const size_t paths = std::string("/bbs/tavi").size() + std::string("/bbs/tavi/data").size();
    EXPECT_EQ(firstMatch(readme, R"(the rest of the socket line takes (\d+)\s)"), std::to_string(socket.size() - paths));
    EXPECT_EQ(firstMatch(readme, R"(characters \((\d+) without `--no-telnet`)"), std::to_string(standard.size() - paths));
    EXPECT_EQ(firstMatch(readme, R"(which leaves (\d+) for both)"), std::to_string(100 - (socket.size() - paths)));
    EXPECT_EQ(std::string("/opt/tavi/bin/tavi").size() - std::string("/usr/bin/tavi").size(), 5u);

    TempDir tmp;
    const std::string node = tmp.path() + "/sbbs/node1/";
    ASSERT_EQ(system(("mkdir -p '" + node + "'").c_str()), 0);
    writeFileBytes(node + "DOOR32.SYS", door32(0, -1, kSynchronet));
    const std::vector<std::pair<std::string, std::string>> here = {
        {"/bbs", tmp.path() + "/bbs"}, {"/home/sysop", tmp.path() + "/home/sysop"}, {"/usr/bin/tavi", builtTavi()}};

    // The link.
    const std::string deep = tmp.path() + "/home/sysop/boards/the-night-owl/doors/tavi";
    ASSERT_EQ(system(("mkdir -p '" + deep + "/data'").c_str()), 0);
    writeFileBytes(deep + "/data/TAVI_1LN.1", wallRecord("Anna Lee", "Hello from the deep."));
    std::string out;
    ASSERT_EQ(runScript(moved(docBlock("README.md", "mkdir -p /bbs && ln -s ").text, here), tmp.path(), {}, &out), 0)
        << out;
    {
        std::vector<std::string> args = splitCommandLine(moved(moved(standard, here), {{"%n", node}, {"%#", "1"}}));
        PtyScreen screen;
        screen.useProgram(args[0]);
        ASSERT_TRUE(screen.start({args.begin() + 1, args.end()}, synchronetEnvironment(node)));
        ASSERT_TRUE(waitForBar(screen, 1)) << screen.screenText();
        EXPECT_NE(screen.screenText().find("Hello from the deep."), std::string::npos) << screen.screenText();
        screen.send("\r");
        ASSERT_TRUE(screen.waitExit(3000));
        EXPECT_EQ(WEXITSTATUS(screen.exitStatus()), 0);
    }

    // The board's own deep paths in the line: SCFG keeps 100 characters.
    std::string longLine = moved(standard, {{"/bbs/tavi", "/bbs/boards/the-night-owl/doors/tavi"}});
    ASSERT_GT(longLine.size(), 100u);
    std::string kept = longLine.substr(0, 100);
    std::string cut = kept.substr(kept.rfind(' ') + 1);
    const std::string whole = "/bbs/boards/the-night-owl/doors/tavi/data";
    ASSERT_TRUE(cut.size() > 5 && cut.size() < whole.size() && whole.rfind(cut, 0) == 0)
        << cut << ": the cut falls in the data directory";
    ASSERT_EQ(system(("mkdir -p '" + tmp.path() + "/bbs/boards/the-night-owl/doors/tavi/data'").c_str()), 0);
    std::vector<std::string> args = splitCommandLine(moved(moved(kept, here), {{"%n", node}, {"%#", "1"}}));
    PtyScreen screen;
    screen.useProgram(args[0]);
    screen.captureErrors();
    ASSERT_TRUE(screen.start({args.begin() + 1, args.end()}, synchronetEnvironment(node)));
    ASSERT_TRUE(screen.waitFor("Path For Tavi Files Not Found")) << screen.screenText();
    screen.send("\r");
    ASSERT_TRUE(screen.waitExit(3000));
    EXPECT_EQ(WEXITSTATUS(screen.exitStatus()), 1);
    const std::string said = "the data directory '" + moved(cut, here) + "' does not exist";
    EXPECT_EQ(screen.errorOutput(), "tavi: " + said + "\n");
    EXPECT_NE(readFileBytes(tmp.path() + "/bbs/boards/the-night-owl/doors/tavi/TAVI.LOG").find("TAVI: " + said),
              std::string::npos);
}

// Mystic: %P the node's temporary directory with its slash, %3 the node.
TEST(DocsBbs, Mystic) {
    Board b;
    std::string temp = b.tmp.path() + "/mystic/temp1/";
    ASSERT_EQ(system(("mkdir -p '" + temp + "'").c_str()), 0);
    writeFileBytes(temp + "door32.sys", door32(0, 1, "Mystic BBS 1.12 A48"));
    std::string line = splitLines(docBlock("README.md", "/usr/bin/tavi -D %Pdoor32.sys").text)[0];
    std::vector<std::string> args = splitCommandLine(moved(b.movedLine(line), {{"%P", temp}, {"%3", "1"}}));
    ASSERT_GE(args.size(), 2u);
    PtyScreen screen;
    screen.useProgram(args[0]);
    screen.translateOutput(cp437AsUtf8);
    ASSERT_TRUE(screen.start({args.begin() + 1, args.end()}));
    expectBoxesAndAnEchoedE(screen, b);
}

// ENiGMA½: cmd and args from the entry, {dropFilePath} and {node} filled
// in, the door in a pseudo-terminal and its CP437 converted (encoding: cp437).
TEST(DocsBbs, Enigma) {
    Board b;
    std::string text = b.movedLine(docBlock("README.md", "doorTavi: {").text);
    std::string cmd = firstMatch(text, R"(cmd: (\S+))");
    std::string list = firstMatch(text, R"(args: \[([^\]]*)\])");
    EXPECT_NE(text.find("encoding: cp437"), std::string::npos);
    std::string drop = b.tmp.path() + "/enigma/node1/DOOR32.SYS";
    ASSERT_EQ(system(("mkdir -p '" + b.tmp.path() + "/enigma/node1'").c_str()), 0);
    writeFileBytes(drop, door32(0, 0, "ENiGMA 1/2 v0.5.0"));
    std::vector<std::string> argv;
    const std::regex quoted(R"re("([^"]*)")re");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), quoted);
         it != std::sregex_iterator(); ++it) {
        argv.push_back(moved((*it)[1], {{"{dropFilePath}", drop}, {"{node}", "1"}}));
    }
    PtyScreen screen;
    screen.useProgram(cmd);
    screen.translateOutput(cp437AsUtf8);
    ASSERT_TRUE(screen.start(argv));
    expectBoxesAndAnEchoedE(screen, b);
}

// Envy: the script as it stands, given the node number; its bytes reach the
// caller as they are, so the CP437 entry shows CP437 and the one with
// --utf8 (the README's second entry) UTF-8.
TEST(DocsBbs, EnvyScript) {
    // The [[door]] table names the script where it is saved.
    const std::string table = docBlock("README.md", "[[door]]").text;
    for (const char* key : {"key", "name", "script", "category"}) {
        EXPECT_NE(firstMatch(table, std::string("\\n") + key + R"re( = "([^"]+)")re"), "") << key;
    }
    EXPECT_EQ(firstMatch(table, R"re(script = "([^"]+)")re"), "/bbs/envy/doors/tavi.sh");
    for (bool utf8 : {false, true}) {
        SCOPED_TRACE(utf8 ? "the --utf8 entry" : "the CP437 entry");
        Board b;
        std::string script = b.movedLine(docBlock("README.md", "#!/bin/sh\nexec /usr/bin/tavi -D /bbs/envy/").text);
        if (utf8) script = moved(script, {{"/data\n", "/data --utf8\n"}});
        ASSERT_EQ(system(("mkdir -p '" + b.tmp.path() + "/bbs/envy/tmp/1' '" + b.tmp.path() + "/bbs/envy/doors'").c_str()), 0);
        writeFileBytes(b.tmp.path() + "/bbs/envy/tmp/1/door32.sys", door32(0, 0, "Envy"));
        std::string path = b.tmp.path() + "/bbs/envy/doors/tavi.sh";
        writeFileBytes(path, script);
        chmod(path.c_str(), 0755);
        PtyScreen screen;
        screen.useProgram(path);
        ASSERT_TRUE(screen.start({"1"}));
        ASSERT_TRUE(waitForBar(screen, 1)) << screen.screenText();
        if (utf8) {
            expectBoxesAndAnEchoedE(screen, b);
        } else {
            EXPECT_NE(screen.rawOutput().find('\xc9'), std::string::npos) << "no CP437 box for a CP437 caller";
            screen.send("\r");
            EXPECT_TRUE(screen.waitExit(3000));
        }
    }
}

TEST(DocsBbs, Locally) {
    Board b;
    std::vector<std::string> args = splitCommandLine(b.movedLine(splitLines(docBlock("README.md", "/usr/bin/tavi --local").text)[0]));
    ASSERT_GE(args.size(), 2u);
    PtyScreen screen;
    screen.useProgram(args[0]);
    ASSERT_TRUE(screen.start({args.begin() + 1, args.end()}, {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}}));
    ASSERT_TRUE(waitForBar(screen, 1)) << screen.screenText();
    EXPECT_NE(screen.screenText().find("Hello from node 2."), std::string::npos);
    screen.send("\r");
    EXPECT_TRUE(screen.waitExit(3000));
}

}  // namespace
