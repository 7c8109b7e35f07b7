// The pages' blocks for sharing the wall, run as they stand on a loopback
// network of the real binkd and crashmail: this board at 21:3/150 as the
// pages have it, set up from the guide's files, and its hub at 21:3/100
// (system b of tests/interbbs/ftn-testnet.sh), linked with a session and
// packet password and sending its mail in bundles, as hubs do. The pages'
// TAVI.INI goes in as this board's, the BBS user's and ftn's schedulers run
// (the BBS's once more for what came in), and a line travels each way.
//
// As root, where a mount namespace can be made, the guide's set-up runs as
// written against Debian's own binkd and crashmail files, their paths and
// owners (ftn's binkd.inc, spool and log), each program as its user; copies
// of /etc, the spool, the log directory and /usr/local/bin are mounted over
// them for that run alone, so the machine keeps its files. Only /bbs, which
// the machine lacks, is moved into the test's directory. Otherwise every
// path is moved there and everything runs as the test's user.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/admin/admin_process.h"
#include "tests/docs/doc_blocks.h"
#include "tests/interbbs/ftn_testnet.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wall_files.h"

namespace {

const char kGuide[] = "docs/interbbs.md";

// The blocks that make one run of the exchange: this board's settings and
// the BBS user's scheduler come from the page under test, the FTN side
// from the guide.
struct Pages {
    std::string settings;   // TAVI.INI's block
    std::string scheduler;  // the BBS user's scheduler
};

// The files the guide has the sysop write, each block's first comment line
// naming its path.
const char* const kGuideFiles[] = {"# /etc/binkd/binkd.cfg\n", "# /etc/binkd/binkd.inc\n", "; /etc/crashmail/crashmail.prefs\n",
                                   "#!/bin/sh\n# /usr/local/bin/ftn-poll"};

std::string pathNamedIn(const std::string& block) {
    return firstMatch(block, R"([#;] (/[^ :\n]+))");
}

// The machine's files of Debian's FTN packages that the shipped run reads,
// listed with owner, mode, size and time of change: the same after it.
std::string machineState() {
    std::string out;
    runScript("find /etc/binkd /var/spool/ftn /var/log/binkd /usr/local/bin /etc/group /etc/gshadow "
              "/etc/crashmail -printf '%p %u:%g %m %s %T@\\n' 2>/dev/null | sort\n",
              "/", {}, &out);
    return out;
}

struct HubAndBoard {
    TempDir tmp;
    std::string hub = tmp.path() + "/b", board = tmp.path() + "/board";
    int boardPort = freeLoopbackPort(), hubPort = freeLoopbackPort();
    std::string password;
    pid_t hubMailer = -1;
    bool shipped = false;  // Debian's own paths and users, in a mount namespace

    bool setUp() {
        std::string out;
        std::string script = "'" + std::string(TAVI_FTN_TESTNET) + "' '" + tmp.path() + "' " +
                             std::to_string(boardPort) + " " + std::to_string(hubPort) + "\n";
        if (runScript(script, tmp.path(), {{"FTN_ADDRESS_A", "21:3/150"}, {"FTN_ADDRESS_B", "21:3/100"}}, &out) != 0) {
            ADD_FAILURE() << out;
            return false;
        }
        password = splitLines(readFileBytes(tmp.path() + "/password"))[0];
        writeFileBytes(hub + "/tavi/data/TAVI.LCK", "");  // a new, empty wall
        chmod((hub + "/tavi/data/TAVI.LCK").c_str(), 0660);
        // The hub packs what it sends this board into ZIP bundles.
        std::string prefs;
        for (const std::string& line : splitLines(readFileBytes(hub + "/crashmail.prefs"))) {
            if (line.rfind("AKA ", 0) == 0) prefs += "PACKER \"ZIP\" \"/usr/bin/zip -j -q %a %f\" \"/usr/bin/unzip -j -o -q %a\" \"PK\"\n";
            prefs += line.rfind("NODE 21:3/150 \"\"", 0) == 0 ? "NODE 21:3/150 \"ZIP\"" + line.substr(16) + "\n" : line + "\n";
        }
        writeFileBytes(hub + "/crashmail.prefs", prefs);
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
    // The pages' paths moved: the hub to its port and password; /bbs into
    // the board's directory; and unless the run is the shipped one, Debian's
    // FTN paths there too.
    std::string movedText(const std::string& text) const {
        std::vector<std::pair<std::string, std::string>> moves = {
            {"/bbs", board + "/bbs"}, {"hub.example.net:24554", "127.0.0.1:" + std::to_string(hubPort)}, {"SECRET", password}};
        if (!shipped) {
            moves.insert(moves.end(), {{"/var/spool/ftn", board + "/spool"}, {"/var/log/binkd", board + "/log"},
                                       {"/etc/binkd", board + "/etc-binkd"}, {"/etc/crashmail", board + "/etc-crashmail"},
                                       {"/usr/local/bin/ftn-poll", board + "/ftn-poll"}});
        }
        return moved(text, moves);
    }
    // An ordinary user's PATH, and the tool's directory.
    std::string userPath() const {
        std::string admin = builtTaviAdmin();
        return admin.substr(0, admin.rfind('/')) + ":/usr/local/bin:/usr/bin:/bin";
    }
    std::vector<std::pair<std::string, std::string>> env() const { return {{"PATH", userPath() + ":/usr/sbin:/sbin"}}; }
    int admin(const std::string& system, const std::string& args, std::string* out) const {
        return runScript("tavi-admin --system-dir '" + system + "/tavi' '" + system + "/tavi/data' " + args + "\n",
                         system, env(), out);
    }
    std::string wallLine(const std::string& data, int n) const {
        StoredLine line;
        std::string why;
        if (!parseWallRecord(readFileBytes(data + "/TAVI_1LN." + std::to_string(n)), &line, &why)) {
            return "(" + why + ")";
        }
        return line.name + ": " + line.text;
    }
};

// A step of the board's run, as a shell line: as user (shipped) or as the
// test's own user, with an ordinary user's PATH.
std::string asUser(const HubAndBoard& n, const char* user, const std::string& command) {
    std::string prefix = n.shipped ? std::string("runuser -u ") + user + " -- " : "";
    return prefix + "env PATH='" + n.userPath() + "' " + command + "\n";
}

// The sysop's set-up of the board (shipped: README's board block and the
// guide's set-up, as root; else the same directories made plainly) and the
// guide's files, as a script.
std::string boardSetUp(const HubAndBoard& n) {
    const std::string& t = n.tmp.path();
    std::string s;
    if (n.shipped) {
        for (const char* dir : {"/etc", "/var/spool/ftn", "/var/log/binkd", "/usr/local/bin"}) {
            s += "mkdir -p '" + t + "/ns" + dir + "' && cp -a " + dir + "/. '" + t + "/ns" + dir + "/' && mount --bind '" +
                 t + "/ns" + dir + "' " + dir + "\n";
        }
        writeFileBytes(t + "/board.sh", n.movedText(docBlock("README.md", "id bbs >/dev/null 2>&1 || useradd").text));
        writeFileBytes(t + "/setup.sh", n.movedText(docBlock(kGuide, "usermod -a -G ftn bbs").text));
        s += "bash -e '" + t + "/board.sh'\nbash -e '" + t + "/setup.sh'\n";
        s += "runuser -u bbs -- test -x '" + builtTaviAdmin() + "' || exit 77\n";
    } else {
        s += "mkdir -p '" + n.board + "'/bbs/tavi/data '" + n.board + "'/bbs/msgs/toss '" + n.board + "'/spool/inb '" +
             n.board + "'/spool/outb '" + n.board + "'/spool/insecure '" + n.board + "'/spool/crashmail '" + n.board +
             "'/log '" + n.board + "'/etc-binkd '" + n.board + "'/etc-crashmail\n";
    }
    // Each file's content goes in; a file the package made keeps its owner
    // and mode.
    int i = 0;
    for (const char* start : kGuideFiles) {
        std::string block = n.movedText(docBlock(kGuide, start).text);
        std::string copy = t + "/file" + std::to_string(i++);
        writeFileBytes(copy, block);
        std::string path = pathNamedIn(block);
        s += block.rfind("#!", 0) == 0 ? "install -m 0755 '" + copy + "' '" + path + "'\n"
                                       : "cat '" + copy + "' >'" + path + "'\n";
    }
    return s;
}

// ftn's crontab line, its command as cron runs it.
std::string ftnCrontabCommand(const HubAndBoard& n) {
    std::string cron = splitLines(n.movedText(docBlock(kGuide, "*/5 * * * * /usr/local/bin/ftn-poll").text))[0];
    std::smatch fields;
    EXPECT_TRUE(std::regex_match(cron, fields, std::regex(R"((?:[0-9*/,-]+ ){5}(.+))"))) << cron;
    return fields[1].str();
}

// The board's whole run: its set-up, the page's TAVI.INI, a line the sysop
// adds, then the BBS user's scheduler, ftn's crontab line and the BBS
// user's scheduler once more. Returns the script.
std::string boardRun(const HubAndBoard& n, const Pages& pages) {
    const std::string& t = n.tmp.path();
    std::string s = boardSetUp(n);
    writeFileBytes(t + "/TAVI.INI", n.movedText(pages.settings));
    writeFileBytes(t + "/scheduler.sh", n.movedText(pages.scheduler));
    const std::string tavi = n.board + "/bbs/tavi";
    // A new, empty wall, as the door's first run leaves it.
    s += asUser(n, "bbs", "sh -c \"umask 007 && cat '" + t + "/TAVI.INI' >'" + tavi + "/TAVI.INI' && : >>'" + tavi +
                              "/data/TAVI.LCK'\"");
    s += asUser(n, "bbs", "tavi-admin --system-dir '" + tavi + "' '" + tavi + "/data' add --name Sysop 'The board moves on Sunday'");
    // A scheduler runs each line whatever the one before it ended with: the
    // first import finds no JAM base yet (status 1, for the next run).
    s += asUser(n, "bbs", "bash '" + t + "/scheduler.sh' || true");
    s += asUser(n, "ftn", ftnCrontabCommand(n));
    s += asUser(n, "bbs", "bash '" + t + "/scheduler.sh'");
    if (n.shipped) {
        s += "stat -c '%n %U:%G %a' /etc/binkd/binkd.inc /etc/crashmail/crashmail.prefs '" + n.board + "'/bbs/msgs/fsx_dat.jhr '" +
             tavi + "/data/TAVI_1LN.1' '" + tavi + "/data/TAVI_IBI.DAT' >'" + t + "/owners'\n";
        s += "cp /var/log/binkd/binkd '" + t + "/board-binkd.log'\n";
    } else {
        s += "cp '" + n.board + "/log/binkd' '" + t + "/board-binkd.log'\n";
    }
    return s;
}

// The hub queues a line for the board; the board runs; then the hub tosses
// and imports. False when the shipped run cannot be made here (the test
// skips).
bool runTheExchange(HubAndBoard& n, const Pages& pages) {
    std::string out;
    EXPECT_EQ(n.admin(n.hub, "add --name Hubert 'Hello from the hub.'", &out), 0) << out;
    EXPECT_EQ(n.admin(n.hub, "ibol export", &out), 0) << out;
    EXPECT_EQ(runScript("crashmail SETTINGS '" + n.hub + "/crashmail.prefs' TOSSDIR '" + n.hub + "/toss' NOSECURITY\n",
                        n.hub, n.env(), &out),
              0)
        << out;

    std::string run = boardRun(n, pages);
    writeFileBytes(n.tmp.path() + "/run.sh", run);
    const std::string command = n.shipped ? "unshare --mount --propagation private bash -e '" + n.tmp.path() + "/run.sh'\n"
                                          : "bash -e '" + n.tmp.path() + "/run.sh'\n";
    int status = runScript(command, n.tmp.path(), n.env(), &out);
    if (status == 77) return false;
    EXPECT_EQ(status, 0) << run << out;
    EXPECT_EQ(n.wallLine(n.board + "/bbs/tavi/data", 1), "Hubert@System B: Hello from the hub.") << out;
    // It came in a bundle, which the PACKER line unpacked.
    std::string received = readFileBytes(n.tmp.path() + "/board-binkd.log");
    EXPECT_TRUE(std::regex_search(received, std::regex(R"(rcvd: [0-9a-f]{8}\.[a-z]{2}[0-9a-z])"))) << received;

    EXPECT_EQ(runScript("crashmail SETTINGS '" + n.hub + "/crashmail.prefs' TOSS\n", n.hub, n.env(), &out), 0) << out;
    EXPECT_EQ(failuresIn(n.hub + "/crashmail.log"), "");
    EXPECT_EQ(n.admin(n.hub, "ibol import", &out), 0) << out;
    EXPECT_EQ(n.wallLine(n.hub + "/tavi/data", 1), "Sysop@The Night Owl BBS: The board moves on Sunday");
    // Both ends knew the password: the session was a secure one.
    EXPECT_NE(readFileBytes(n.hub + "/binkd.log").find("pwd protected session"), std::string::npos)
        << readFileBytes(n.hub + "/binkd.log");
    return true;
}

const std::string kMissing = missingPrograms({"binkd", "crashmail", "zip", "unzip"});

TEST(DocsInterbbs, ReadmeSettingsAndScheduler) {
    if (!kMissing.empty()) GTEST_SKIP() << kMissing;
    HubAndBoard n;
    ASSERT_TRUE(n.setUp());
    runTheExchange(n, {docBlock("README.md", "INTERBBS=Y\n").text,
                       docBlock("README.md", "tavi-admin --system-dir /bbs/tavi /bbs/tavi/data ibol export").text});
}

TEST(DocsInterbbs, GuideSettingsAndScheduler) {
    if (!kMissing.empty()) GTEST_SKIP() << kMissing;
    HubAndBoard n;
    ASSERT_TRUE(n.setUp());
    runTheExchange(n, {docBlock(kGuide, "INTERBBS=Y\n").text,
                       docBlock(kGuide, "tavi-admin --system-dir /bbs/tavi /bbs/tavi/data ibol export").text});
}

// tavi-admin(1)'s scheduler example: the BBS user's two lines, and ftn's
// crontab line, which is the guide's.
TEST(DocsInterbbs, ManPageScheduler) {
    if (!kMissing.empty()) GTEST_SKIP() << kMissing;
    EXPECT_EQ(docBlock("man/tavi-admin.1", "*/5 * * * * /usr/local/bin/ftn-poll").text,
              docBlock(kGuide, "*/5 * * * * /usr/local/bin/ftn-poll").text);
    HubAndBoard n;
    ASSERT_TRUE(n.setUp());
    runTheExchange(n, {docBlock(kGuide, "INTERBBS=Y\n").text,
                       docBlock("man/tavi-admin.1", "tavi-admin --system-dir /bbs/tavi /bbs/tavi/data ibol export").text});
}

// The tosser's script stops with a line on standard error at either kind
// of crashmail failure: a configuration it cannot use (status 10, its
// message on standard output, no log) and a failure only its log tells (a
// line starting with "!", status 0): here a packet that is no packet.
TEST(DocsInterbbs, TheTossersScriptStopsAtEitherFailure) {
    if (!kMissing.empty()) GTEST_SKIP() << kMissing;
    HubAndBoard n;
    std::string out;
    ASSERT_EQ(runScript(boardSetUp(n), n.tmp.path(), n.env(), &out), 0) << out;
    const std::string prefs = n.board + "/etc-crashmail/crashmail.prefs", sound = readFileBytes(prefs);
    ASSERT_EQ(runScript(asUser(n, "ftn", ftnCrontabCommand(n)), n.tmp.path(), n.env(), &out), 0) << out;

    writeFileBytes(prefs, sound + "NO_SUCH_KEYWORD\n");
    EXPECT_EQ(runScript(asUser(n, "ftn", ftnCrontabCommand(n)), n.tmp.path(), n.env(), &out), 1) << out;
    EXPECT_NE(out.find("ftn-poll: crashmail TOSSDIR stopped with status 10"), std::string::npos) << out;

    writeFileBytes(prefs, sound);
    writeFileBytes(n.board + "/bbs/msgs/toss/0badbad0.pkt", "no packet at all");
    EXPECT_EQ(runScript(asUser(n, "ftn", ftnCrontabCommand(n)), n.tmp.path(), n.env(), &out), 1) << out;
    EXPECT_NE(out.find("ftn-poll: crashmail TOSSDIR failed, as the lines of " + n.board + "/log/crashmail.log above say"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\n!"), std::string::npos) << "the log's lines are shown\n" << out;
}

// The guide as a sysop follows it on a Debian machine, as root: the
// packages' own files, paths and owners, binkd and crashmail as ftn, tavi
// as the BBS's user in the group ftn; what each leaves is the other's to
// use, and the passwords stay ftn's.
TEST(DocsInterbbs, DebiansPackagesAsTheyInstall) {
    if (!kMissing.empty()) GTEST_SKIP() << kMissing;
    if (geteuid() != 0) GTEST_SKIP() << "the set-up as written needs root (usermod, install -o ftn)";
    std::string out;
    if (runScript("id ftn && test -d /etc/binkd && test -d /var/spool/ftn && test -d /var/log/binkd\n", "/", {}, &out) != 0) {
        GTEST_SKIP() << "Debian's binkd is not installed as its package installs it: " << out;
    }
    if (runScript("unshare --mount --propagation private true\n", "/", {}, &out) != 0) {
        GTEST_SKIP() << "no mount namespace can be made here, to run against the machine's files unchanged: " << out;
    }
    const std::string before = machineState();
    HubAndBoard n;
    n.shipped = true;
    chmod(n.tmp.path().c_str(), 0711);  // ftn and the BBS's user reach their files in it
    ASSERT_TRUE(n.setUp());
    if (!runTheExchange(n, {docBlock(kGuide, "INTERBBS=Y\n").text,
                            docBlock(kGuide, "tavi-admin --system-dir /bbs/tavi /bbs/tavi/data ibol export").text})) {
        GTEST_SKIP() << builtTaviAdmin() << " cannot be run by another user (a tree closed to others)";
    }
    const std::string owners = readFileBytes(n.tmp.path() + "/owners");
    const std::string tavi = n.board + "/bbs/tavi/data";
    for (const std::string& line : {std::string("/etc/binkd/binkd.inc ftn:ftn 600"), std::string("/etc/crashmail/crashmail.prefs ftn:ftn 600"),
                                    n.board + "/bbs/msgs/fsx_dat.jhr ftn:ftn 660", tavi + "/TAVI_1LN.1 bbs:bbs 660",
                                    tavi + "/TAVI_IBI.DAT bbs:bbs 660"}) {
        EXPECT_NE(owners.find(line + "\n"), std::string::npos) << line << "\n" << owners;
    }
    EXPECT_EQ(machineState(), before) << "the machine's own files changed";
}

}  // namespace
