// The README's plain telnet test as it stands: the dropfile its printf
// line writes, and a caller on 127.0.0.1 through the socat line, or through
// the systemd units run by systemd's own socket activator. The port is a
// free one instead of 2323; the caller is a telnet client in a UTF-8
// terminal, and must see the wall in box characters.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/admin/admin_process.h"
#include "tests/docs/doc_blocks.h"
#include "tests/interbbs/ftn_testnet.h"
#include "tests/support/door_screen.h"
#include "tests/support/pty_screen.h"
#include "tests/support/temp_dir.h"

namespace {

struct TelnetBoard {
    TempDir tmp;
    std::string tavi = tmp.path() + "/bbs/tavi";
    int port = freeLoopbackPort();
    TelnetBoard() {
        EXPECT_EQ(system(("mkdir -p '" + tavi + "/data'").c_str()), 0);
        writeFileBytes(tavi + "/data/TAVI_1LN.1", wallRecord("Anna Lee", "Hello from node 2."));
        // The dropfile, by the README's printf line.
        std::string out;
        EXPECT_EQ(runScript(movedText(docBlock("README.md", "printf '0\\r\\n0\\r\\n").text), tmp.path(), {}, &out), 0) << out;
        EXPECT_TRUE(fileExists(tavi + "/DOOR32.SYS"));
    }
    std::string movedText(const std::string& text) const {
        return moved(text, {{"/usr/bin/tavi", builtTavi()}, {"/bbs/tavi", tavi}, {"2323", std::to_string(port)}});
    }
};

// A telnet client in a UTF-8 terminal reaches the door on port and sees
// the wall in box characters; then quits.
void expectTheWallByTelnet(int port) {
    PtyScreen screen;
    ASSERT_TRUE(screen.connectTo(port, true));
    ASSERT_TRUE(waitForBar(screen, 1, 5000)) << screen.screenText();
    EXPECT_EQ(screen.rowText(0).substr(0, 3), "\xe2\x95\x94") << screen.screenText();
    EXPECT_NE(screen.screenText().find("Hello from node 2."), std::string::npos);
    screen.send("\r");
    screen.pump(300);
}

TEST(DocsTelnet, WithSocat) {
    if (!missingPrograms({"socat"}).empty()) GTEST_SKIP() << missingPrograms({"socat"});
    TelnetBoard b;
    std::string line = b.movedText(docBlock("README.md", "socat TCP-LISTEN:").text);
    pid_t socat = startProgram({"bash", "-c", "exec " + line}, b.tmp.path() + "/socat.log");
    ASSERT_GT(socat, 0);
    expectTheWallByTelnet(b.port);
    stopProgram(socat);
}

// The units as systemd reads them: the socket listens with Accept=yes and
// hands each connection to the service as its standard input and output;
// systemd-socket-activate does just that with the unit's ExecStart.
TEST(DocsTelnet, WithSystemdUnits) {
    if (!missingPrograms({"systemd-socket-activate"}).empty()) GTEST_SKIP() << missingPrograms({"systemd-socket-activate"});
    TelnetBoard b;
    std::string units = b.movedText(docBlock("docs/host.md", "# /etc/systemd/system/tavi-test.socket").text);
    std::string listen = firstMatch(units, R"(ListenStream=(\S+))");
    std::string exec = firstMatch(units, R"(ExecStart=(.+))");
    EXPECT_NE(units.find("Accept=yes"), std::string::npos);
    EXPECT_NE(units.find("StandardInput=socket"), std::string::npos);
    EXPECT_NE(units.find("User=bbs"), std::string::npos);
    EXPECT_EQ(listen, "127.0.0.1:" + std::to_string(b.port));
    std::vector<std::string> argv = {"systemd-socket-activate", "--inetd", "--accept", "--listen", listen};
    for (const std::string& word : splitCommandLine(exec)) argv.push_back(word);
    pid_t activator = startProgram(argv, b.tmp.path() + "/activate.log");
    ASSERT_GT(activator, 0);
    expectTheWallByTelnet(b.port);
    stopProgram(activator);
}

}  // namespace
