// `tavi-admin ibol export` and `ibol import` as the event scheduler runs
// them: exit status 0 when all went, 1 when something is left for the next
// run, 2 for a bad configuration, each with one line saying why.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "interbbs/outbox.h"
#include "tests/interbbs/jam_fixture.h"
#include "tests/admin/admin_process.h"
#include "tests/support/door_screen.h"

namespace {

// Runs the admin program against a throwaway board and checks what an operator or a scheduler
// would see: exit status, error text and normal output. A test first writes TAVI.INI, then adds
// the files its case needs, and calls ibol(), which hands back all three results. The good
// configuration only names a JAM base and an outbound directory; neither exists until a test makes
// it, so the steps within a test depend on their order.
struct Sysop : DoorDirs {
    // tmp comes from the base struct, so it is already built when this initializer reads it.
    std::string outbound = tmp.path() + "/toss";

    void ini(const std::string& text) const { writeFileBytes(system + "/TAVI.INI", text); }
    std::string goodIni() const {
        return "INTERBBS=Y\nIBOL_ADDRESS=21:1/100\nIBOL_SOURCE=Test Board\nIBOL_BASE=" + tmp.path() +
               "/fsx_dat\nIBOL_OUTBOUND=" + outbound + "\n";
    }
    // An empty verb is dropped rather than passed as an empty argument, so ibol("") runs the
    // command with no verb at all.
    ProgramResult ibol(const std::string& verb) const {
        std::vector<std::string> args = {"--system-dir", system, data, "ibol"};
        if (!verb.empty()) args.push_back(verb);
        return runAdmin(args);
    }
};

TEST(IbolCommand, ABadConfigurationIsSaidInOneLine) {
    struct Case {
        const char* ini;
        const char* says;
    };
    // Several rows lack more than one key, yet one line naming the first gap is expected:
    // INTERBBS=Y alone also has no IBOL_BASE, but the message asks for IBOL_ADDRESS.
    const Case cases[] = {
        {"", "TAVI.INI does not say INTERBBS=Y"},
        {"INTERBBS=N\n", "TAVI.INI does not say INTERBBS=Y"},
        {"INTERBBS=Y\n", "INTERBBS=Y needs IBOL_ADDRESS"},
        {"INTERBBS=Y\nIBOL_ADDRESS=fsxnet\n", "IBOL_ADDRESS in"},
        {"INTERBBS=Y\nIBOL_ADDRESS=21:1/100\nIBOL_SOURCE=Test\n", "INTERBBS=Y needs IBOL_BASE"},
    };
    for (const Case& c : cases) {
        Sysop s;
        s.writeWallLine(1, "Anna", "a line");
        s.ini(c.ini);
        for (const char* verb : {"export", "import"}) {
            ProgramResult r = s.ibol(verb);
            EXPECT_EQ(r.status, 2) << c.ini << verb;
            EXPECT_EQ(splitLines(r.err).size(), 1u) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");
        }
    }
    // With a complete configuration, status 2 can only come from the verb.
    Sysop s;
    s.ini(s.goodIni());
    EXPECT_EQ(s.ibol("").status, 2);
    ProgramResult r = s.ibol("send");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("'send' is neither export nor import"), std::string::npos) << r.err;
}

TEST(IbolCommand, WhatCannotGoNowIsLeftForTheNextRun) {
    Sysop s;
    s.ini(s.goodIni());
    // A fresh board: no line yet, nothing to send; no base yet, which the
    // import says (a wrong IBOL_BASE would look the same).
    ProgramResult r = s.ibol("import");
    // Status 1 rather than 2: the settings are valid, and a later run can succeed once the base is
    // there.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(splitLines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("there is no JAM base at " + s.tmp.path() + "/fsx_dat"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    r = s.ibol("export");
    // The outbound directory is missing here too, but with no line noted the export still ends
    // with 0.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ibol export: no lines to send\n");

    char why[256] = "";
    ASSERT_TRUE(noteOutgoingLine((s.data + "/" + kOutboxFileName).c_str(), "Anna", "to the echo",
                                 FtnTime{1767225600, 60}, 0, nullptr, why, sizeof why))
        << why;
    // The directory for the tosser is missing.
    r = s.ibol("export");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(splitLines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("left for the next run: cannot create the packet"), std::string::npos) << r.err;
    ASSERT_EQ(mkdir(s.outbound.c_str(), 0755), 0);
    // No line is noted again before this run, so the one line sent shows that the failed export
    // kept it in the outbox.
    r = s.ibol("export");
    EXPECT_EQ(r.status, 0) << r.err;
    // rfind from position 0 tests for a prefix, which leaves the packet's file name open.
    EXPECT_EQ(r.out.rfind("ibol export: 1 line sent, in 1 packet (the last " + s.outbound + "/", 0), 0u) << r.out;

    // A base in IBOL_BASE's place that is no JAM base.
    writeFileBytes(s.tmp.path() + "/fsx_dat.jhr", "garbage");
    r = s.ibol("import");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("left for the next run"), std::string::npos) << r.err;
}

// The import's report names the lines the board's filter left out, only
// when there are any.
TEST(IbolCommand, TheImportSaysHowManyLinesTheFilterLeftOut) {
    Sysop s;
    s.writeWallLine(1, "Anna", "a line");
    s.ini(s.goodIni());
    writeJamBase(s.tmp.path() + "/fsx_dat",
                 buildJamBase({onelinerJamMessage("Ann", "Far BBS", "a fine line", "21:1/101 00000001"),
                               onelinerJamMessage("Bo", "Far BBS", "oh darn", "21:1/101 00000002")}));
    writeFileBytes(s.system + "/TAVI_BAD.TXT", "darn\n");
    ProgramResult r = s.ibol("import");
    EXPECT_EQ(r.status, 0) << r.err;
    // Each message is counted once: Ann's as taken in, Bo's as left out and not also as passed
    // over.
    EXPECT_EQ(r.out,
              "ibol import: 1 line taken in, 0 messages passed over, 0 damaged, 1 line left out by TAVI_BAD.TXT "
              "(see the BBS log)\n");
    EXPECT_NE(readFileBytes(s.system + "/TAVI.LOG").find("left out: the line of Bo@Far BBS"), std::string::npos);
    // The same two messages with Cy's appended, as a tosser would leave the base.
    writeJamBase(s.tmp.path() + "/fsx_dat",
                 buildJamBase({onelinerJamMessage("Ann", "Far BBS", "a fine line", "21:1/101 00000001"),
                               onelinerJamMessage("Bo", "Far BBS", "oh darn", "21:1/101 00000002"),
                               onelinerJamMessage("Cy", "Far BBS", "another", "21:1/101 00000003")}));
    r = s.ibol("import");
    EXPECT_EQ(r.status, 0) << r.err;
    // The counts cover this run alone. Ann's and Bo's messages lie before the import's mark, so
    // they are not even passed over, and the filter clause is gone although TAVI_BAD.TXT is still
    // in place.
    EXPECT_EQ(r.out, "ibol import: 1 line taken in, 0 messages passed over, 0 damaged (see the BBS log)\n");
}

}  // namespace
