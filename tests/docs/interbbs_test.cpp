// The pages' blocks for sharing the wall, run as they stand on a loopback
// network of the real binkd and crashmail (tests/interbbs/ftn-testnet.sh):
// this board at 21:3/150 as the pages have it, and its hub at 21:3/100,
// linked with a session and packet password. The pages' TAVI.INI goes in
// as this board's, the event scheduler's block runs once here, and a line
// travels each way.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/admin/admin_process.h"
#include "tests/docs/doc_blocks.h"
#include "tests/interbbs/ftn_testnet.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wall_files.h"

namespace {

struct HubAndBoard {
    TempDir tmp;
    std::string board = tmp.path() + "/a", hub = tmp.path() + "/b";
    int boardPort = freeLoopbackPort(), hubPort = freeLoopbackPort();
    std::string password;
    pid_t hubMailer = -1;

    bool setUp() {
        std::string out;
        std::string script = "'" + std::string(TAVI_FTN_TESTNET) + "' '" + tmp.path() + "' " +
                             std::to_string(boardPort) + " " + std::to_string(hubPort) + "\n";
        if (runScript(script, tmp.path(), {{"FTN_ADDRESS_A", "21:3/150"}, {"FTN_ADDRESS_B", "21:3/100"}}, &out) != 0) {
            ADD_FAILURE() << out;
            return false;
        }
        password = splitLines(readFileBytes(tmp.path() + "/password"))[0];
        for (const std::string& system : {board, hub}) {
            writeFileBytes(system + "/tavi/data/TAVI.LCK", "");  // a new, empty wall
            chmod((system + "/tavi/data/TAVI.LCK").c_str(), 0660);
        }
        hubMailer = startProgram({"binkd", "-s", "-q", hub + "/binkd.cfg"}, hub + "/binkd.out");
        // The hub answers before the board polls it.
        for (int tries = 0; hubMailer > 0 && tries < 500; ++tries) {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            struct sockaddr_in address = {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<uint16_t>(hubPort));
            bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            close(fd);
            if (up) return true;
            usleep(10000);
        }
        ADD_FAILURE() << "the hub's binkd does not listen: " << readFileBytes(hub + "/binkd.log");
        return false;
    }
    ~HubAndBoard() {
        if (hubMailer > 0) stopProgram(hubMailer);
    }
    // The pages' paths on this board, moved to the network's.
    std::string movedText(const std::string& text) const {
        return moved(text, {{"/bbs/tavi/outbound", board + "/toss"}, {"/bbs/tavi", board + "/tavi"},
                            {"/bbs/msgs/fsx_dat", board + "/msg/fsx_dat"},
                            {"/etc/crashmail.prefs", board + "/crashmail.prefs"},
                            {"/etc/binkd/binkd.cfg", board + "/binkd.cfg"},
                            {"hub.example.net:24554", "127.0.0.1:" + std::to_string(hubPort)},
                            {"SECRET", password}});
    }
    std::vector<std::pair<std::string, std::string>> env() const {
        std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
        std::string admin = builtTaviAdmin();
        return {{"PATH", admin.substr(0, admin.rfind('/')) + ":/usr/sbin:/sbin:" + path}};
    }
    int admin(const std::string& system, const std::string& args, std::string* out) const {
        return runScript("tavi-admin --system-dir '" + system + "/tavi' '" + system + "/tavi/data' " + args + "\n",
                         system, env(), out);
    }
    // The hub's tosser and sysop tool, as its own scheduler runs them.
    void hubTossesAndImports() const {
        std::string out;
        EXPECT_EQ(runScript("crashmail SETTINGS '" + hub + "/crashmail.prefs' TOSS\n", hub, env(), &out), 0) << out;
        EXPECT_EQ(failuresIn(hub + "/crashmail.log"), "");
        EXPECT_EQ(admin(hub, "ibol import", &out), 0) << out;
    }
    std::string wallLine(const std::string& system, int n) const {
        StoredLine line;
        std::string why;
        if (!parseWallRecord(readFileBytes(system + "/tavi/data/TAVI_1LN." + std::to_string(n)), &line, &why)) {
            return "(" + why + ")";
        }
        return line.name + ": " + line.text;
    }
};

// The hub queues a line for the board; the board's sysop adds one; the
// pages' settings go into the board's TAVI.INI; the scheduler's block runs
// once on the board; then the hub tosses and imports.
void runTheExchange(HubAndBoard& n, const std::string& settings, const std::string& scheduler) {
    std::string out;
    ASSERT_EQ(n.admin(n.hub, "add --name Hubert 'Hello from the hub.'", &out), 0) << out;
    ASSERT_EQ(n.admin(n.hub, "ibol export", &out), 0) << out;
    ASSERT_EQ(runScript("crashmail SETTINGS '" + n.hub + "/crashmail.prefs' TOSSDIR '" + n.hub + "/toss' NOSECURITY\n",
                        n.hub, n.env(), &out),
              0)
        << out;

    writeFileBytes(n.board + "/tavi/TAVI.INI", n.movedText(settings));
    ASSERT_EQ(n.admin(n.board, "add --name Sysop 'The board moves on Sunday'", &out), 0) << out;
    EXPECT_EQ(runScript(n.movedText(scheduler), n.board, n.env(), &out), 0) << out;
    EXPECT_EQ(failuresIn(n.board + "/crashmail.log"), "");
    EXPECT_EQ(n.wallLine(n.board, 1), "Hubert@System B: Hello from the hub.") << out;

    n.hubTossesAndImports();
    EXPECT_EQ(n.wallLine(n.hub, 1), "Sysop@The Night Owl BBS: The board moves on Sunday");
    // Both ends knew the password: the session was a secure one.
    EXPECT_NE(readFileBytes(n.hub + "/binkd.log").find("pwd protected session"), std::string::npos)
        << readFileBytes(n.hub + "/binkd.log");
}

TEST(DocsInterbbs, ReadmeSettingsAndScheduler) {
    if (!missingPrograms({"binkd", "crashmail"}).empty()) GTEST_SKIP() << missingPrograms({"binkd", "crashmail"});
    HubAndBoard n;
    ASSERT_TRUE(n.setUp());
    runTheExchange(n, docBlock("README.md", "INTERBBS=Y\n").text,
                   docBlock("README.md", "tavi-admin --system-dir /bbs/tavi /bbs/tavi/data ibol export").text);
}

// The guide's binkd node line and crashmail lines take the place of the
// network's own, then its settings and scheduler block run as the README's.
TEST(DocsInterbbs, GuideSettingsAndScheduler) {
    if (!missingPrograms({"binkd", "crashmail"}).empty()) GTEST_SKIP() << missingPrograms({"binkd", "crashmail"});
    HubAndBoard n;
    ASSERT_TRUE(n.setUp());
    const std::string guide = "docs/interbbs.md";
    std::string prefs;
    for (const std::string& line : splitLines(readFileBytes(n.board + "/crashmail.prefs"))) {
        if (line.rfind("AKA ", 0) == 0) prefs += n.movedText(docBlock(guide, "AKA 21:3/150").text);
        else if (line.rfind("NODE ", 0) != 0 && line.rfind("AREA \"FSX_DAT\"", 0) != 0 && line.rfind("EXPORT ", 0) != 0)
            prefs += line + "\n";
    }
    writeFileBytes(n.board + "/crashmail.prefs", prefs);
    std::string binkd;
    for (const std::string& line : splitLines(readFileBytes(n.board + "/binkd.cfg"))) {
        binkd += line.rfind("node ", 0) == 0 ? n.movedText(docBlock(guide, "node 21:3/100@fsxnet").text) : line + "\n";
    }
    writeFileBytes(n.board + "/binkd.cfg", binkd);
    runTheExchange(n, docBlock(guide, "INTERBBS=Y\n").text,
                   docBlock(guide, "tavi-admin --system-dir /bbs/tavi /bbs/tavi/data ibol export").text);
}

}  // namespace
