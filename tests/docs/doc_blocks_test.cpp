// Every fenced block of the README and docs/*.md, and every example of the
// manual pages, is in this table: run as
// it stands by the test named beside it, or not run here, with the reason
// and what is checked instead. A block added to a page without a row, a row
// whose block is gone, and a row naming a test that does not exist fail.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <set>
#include <string>

#include "tests/admin/admin_process.h"
#include "tests/docs/doc_blocks.h"
#include "tests/support/temp_dir.h"

namespace {

// One row ties the blocks of a page that begin with start to the test that covers them. Exactly
// one of runBy and notRun is set; the first test below fails otherwise.
struct BlockRow {
    const char* file;
    const char* start;   // the block's text begins with this
    // Written "Suite.Test", as testExists compares it; the test has to be linked into this binary.
    const char* runBy;   // the test that runs it as it stands; null when it is not run
    const char* notRun;  // why not, and what is checked instead
};

// Rows are matched by prefix, so a start must be long enough to tell its block from the page's
// others. The two Synchronet lines show it: both begin with the same command, and the newline that
// ends the shorter start keeps that row from also matching the block that goes on with
// --no-telnet. Without it that block would have two rows, and the test would fail. The order of
// the rows does not matter to the checks.
const BlockRow kBlocks[] = {
    // README.md
    {"README.md", "make demo", nullptr,
     "make demo is a session in the sysop's own terminal, make test the suite this is part of; "
     "DocsChecks.MakeKnowsEveryTargetThePagesName checks that make knows both"},
    {"README.md", "make package\n", nullptr,
     "installing a package needs root: .ci/run runs make package and installs the .deb with apt; "
     "DocsChecks.MakeKnowsEveryTargetThePagesName checks the target"},
    {"README.md", "scripts/install-deps.sh\n", "DocsInstall.FromSourceIntoAPrefix", nullptr},
    {"README.md", "id bbs >/dev/null 2>&1 || useradd", "DocsBoard.DirectoriesOfTheBbsUser", nullptr},
    {"README.md", "/usr/bin/tavi -D %nDOOR32.SYS -N %# --system-dir /bbs/tavi /bbs/tavi/data\n",
     "DocsBbs.SynchronetEntries", nullptr},
    {"README.md", "/usr/bin/tavi -D %nDOOR32.SYS -N %# --system-dir /bbs/tavi /bbs/tavi/data --no-telnet",
     "DocsBbs.SynchronetEntries", nullptr},
    {"README.md", "mkdir -p /bbs && ln -s ", "DocsBbs.SynchronetLineLength", nullptr},
    {"README.md", "/usr/bin/tavi -D %Pdoor32.sys", "DocsBbs.Mystic", nullptr},
    {"README.md", "doorTavi: {", "DocsBbs.Enigma", nullptr},
    {"README.md", "[[door]]", "DocsBbs.EnvyScript", nullptr},
    {"README.md", "#!/bin/sh\nexec /usr/bin/tavi -D /bbs/envy/", "DocsBbs.EnvyScript", nullptr},
    {"README.md", "printf '0\\r\\n0\\r\\n", "DocsTelnet.WithSocat", nullptr},
    {"README.md", "socat TCP-LISTEN:", "DocsTelnet.WithSocat", nullptr},
    {"README.md", "/usr/bin/tavi --local", "DocsBbs.Locally", nullptr},
    {"README.md", "tavi [HOST OPTIONS]", "DocsChecks.TheSynopsisIsTheUsageLine", nullptr},
    {"README.md", "BBS_NAME=The Night Owl BBS", "DocsBoard.TaviIniAsItStands", nullptr},
    {"README.md", "cp /usr/share/tavi/TAVI_TOP.ANS.sample", "DocsBoard.TheBoardsOwnArt", nullptr},
    {"README.md", "tavi-admin /bbs/tavi/data list", "DocsBoard.ModeratingTheWall", nullptr},
    {"README.md", "*/5 * * * * ", "DocsBoard.CrontabLinePublishesTheWall", nullptr},
    {"README.md", "0 4 * * * ", "DocsBoard.CrontabLineKeepsTheHistoryShort", nullptr},
    {"README.md", "INTERBBS=Y\n", "DocsInterbbs.ReadmeSettingsAndScheduler", nullptr},
    {"README.md", "tavi-admin --system-dir /bbs/tavi /bbs/tavi/data ibol export",
     "DocsInterbbs.ReadmeSettingsAndScheduler", nullptr},
    // docs/host.md
    {"docs/host.md", "# /etc/systemd/system/tavi-test.socket", "DocsTelnet.WithSystemdUnits", nullptr},
    // docs/interbbs.md
    {"docs/interbbs.md", "usermod -a -G ftn bbs", "DocsInterbbs.DebiansPackagesAsTheyInstall", nullptr},
    {"docs/interbbs.md", "# /etc/binkd/binkd.cfg\n", "DocsInterbbs.GuideSettingsAndScheduler", nullptr},
    {"docs/interbbs.md", "# /etc/binkd/binkd.inc\n", "DocsInterbbs.GuideSettingsAndScheduler", nullptr},
    {"docs/interbbs.md", "; /etc/crashmail/crashmail.prefs\n", "DocsInterbbs.GuideSettingsAndScheduler", nullptr},
    {"docs/interbbs.md", "*/5 * * * * /usr/local/bin/ftn-poll", "DocsInterbbs.GuideSettingsAndScheduler", nullptr},
    {"docs/interbbs.md", "#!/bin/sh\n# /usr/local/bin/ftn-poll", "DocsInterbbs.GuideSettingsAndScheduler", nullptr},
    {"docs/interbbs.md", "INTERBBS=Y\n", "DocsInterbbs.GuideSettingsAndScheduler", nullptr},
    {"docs/interbbs.md", "tavi-admin --system-dir /bbs/tavi /bbs/tavi/data ibol export",
     "DocsInterbbs.GuideSettingsAndScheduler", nullptr},
    // docs/performance.md
    {"docs/performance.md", "make bench", nullptr,
     "the benchmarks take minutes and print figures; DocsChecks.MakeKnowsEveryTargetThePagesName "
     "checks the target"},
    // docs/reliability.md
    {"docs/reliability.md", "build/tests/tavi_tests --gtest_filter='DosFile",
     "DocsChecks.TestFiltersNameTestsThatExist", nullptr},
    {"docs/reliability.md", "mkdir /tmp/wall", "DocsBoard.UnpackingAWall", nullptr},
    {"docs/reliability.md", "chown -R bbs:bbs /bbs/tavi/data", "DocsBoard.DirectoriesOfTheBbsUser", nullptr},
    {"docs/reliability.md", "build/tests/tavi_e2e_tests --gtest_filter='Concurrency.*'",
     "DocsChecks.TestFiltersNameTestsThatExist", nullptr},
    {"docs/reliability.md", "build/tests/tavi_e2e_tests --gtest_filter='HangUpPoints",
     "DocsChecks.TestFiltersNameTestsThatExist", nullptr},
    {"docs/reliability.md", "build/tests/tavi_tests --gtest_filter='FaultSweep",
     "DocsChecks.TestFiltersNameTestsThatExist", nullptr},
    {"docs/reliability.md", "build/tests/tavi_tests --gtest_filter='BadInput",
     "DocsChecks.TestFiltersNameTestsThatExist", nullptr},
    {"docs/reliability.md", "scripts/run-fuzz.sh 60", nullptr,
     ".ci/run runs every fuzz target (scripts/run-fuzz.sh 8); an hour-long run is a developer's"},
    {"docs/reliability.md", "cmake -S . -B build-asan", nullptr,
     ".ci/run runs the whole suite under the sanitizers (make test with -DTAVI_SANITIZE=ON)"},
    // man/tavi.1
    {"man/tavi.1", "tavi -D /bbs/node1/DOOR32.SYS", "DocsMan.TaviExamples", nullptr},
    {"man/tavi.1", "tavi --local", "DocsMan.TaviExamples", nullptr},
    // man/tavi-admin.1
    {"man/tavi-admin.1", "*/5 * * * * /opt/tavi/bin/tavi-admin", "DocsMan.AdminExamples", nullptr},
    {"man/tavi-admin.1", "0 4 * * * /opt/tavi/bin/tavi-admin", "DocsBoard.TheManPagesCutOfTheHistoryRuns", nullptr},
    {"man/tavi-admin.1", "tavi-admin --system-dir /bbs/tavi /bbs/tavi/data ibol export", "DocsInterbbs.ManPageScheduler",
     nullptr},
    {"man/tavi-admin.1", "*/5 * * * * /usr/local/bin/ftn-poll", "DocsInterbbs.ManPageScheduler", nullptr},
    {"man/tavi-admin.1", "tavi-admin --system-dir /bbs/tavi /bbs/tavi/data check", "DocsMan.AdminExamples", nullptr},
    {"man/tavi-admin.1", "tavi-admin --system-dir /bbs/tavi /bbs/tavi/data remove 3", "DocsMan.AdminExamples", nullptr},
};

bool rowMatches(const BlockRow& r, const DocBlock& b) {
    return b.file == r.file && b.text.compare(0, std::strlen(r.start), r.start) == 0;
}

// Walks gtest's own register, whose total counts include tests that --gtest_filter leaves out, so
// a filtered run gives the same answer as a full one.
bool testExists(const std::string& name) {
    const ::testing::UnitTest* all = ::testing::UnitTest::GetInstance();
    for (int i = 0; i < all->total_test_suite_count(); ++i) {
        const ::testing::TestSuite* suite = all->GetTestSuite(i);
        for (int j = 0; j < suite->total_test_count(); ++j) {
            if (name == std::string(suite->name()) + "." + suite->GetTestInfo(j)->name()) return true;
        }
    }
    return false;
}

TEST(DocBlocks, EveryBlockHasOneRowAndEveryRowABlock) {
    const std::vector<DocBlock>& blocks = allDocBlocks();
    // Stops here when the pages were not read, instead of reporting row after row below as gone.
    ASSERT_GE(blocks.size(), 25u);
    for (const DocBlock& b : blocks) {
        int rows = 0;
        for (const BlockRow& r : kBlocks) rows += rowMatches(r, b) ? 1 : 0;
        // Zero means a new or reworded block without a row; two or more mean that starts overlap
        // and one must be longer.
        EXPECT_EQ(rows, 1) << b.file << ":" << b.line << " (" << splitLines(b.text)[0]
                           << ") needs one row in tests/docs/doc_blocks_test.cpp: a test that runs it, "
                              "or why it cannot run here";
    }
    for (const BlockRow& r : kBlocks) {
        int found = 0;
        for (const DocBlock& b : blocks) found += rowMatches(r, b) ? 1 : 0;
        // More than one is allowed: a row may stand for several blocks with the same beginning,
        // while a block may not have two rows.
        EXPECT_GE(found, 1) << r.file << " has no block beginning with '" << r.start << "'";
        EXPECT_TRUE((r.runBy != nullptr) != (r.notRun != nullptr)) << r.start;
        if (r.runBy != nullptr) {
            // Only the name is looked up; whether that test uses the block is not checked here.
            EXPECT_TRUE(testExists(r.runBy)) << r.runBy << " runs no block: no such test";
        }
    }
}

// The make targets the pages name are the Makefile's.
TEST(DocsChecks, MakeKnowsEveryTargetThePagesName) {
    for (const char* target : {"demo", "test", "package", "bench"}) {
        // With -n make prints the recipe instead of running it, so package or bench costs little
        // here, yet a target it has no rule for still ends in a non-zero status.
        ProgramResult r = runProgram(findOnPath("make"), {"-n", "-C", sourceDir(), target});
        EXPECT_EQ(r.status, 0) << target << ": " << r.err;
    }
}

// The synopsis block is the first line of tavi --help.
TEST(DocsChecks, TheSynopsisIsTheUsageLine) {
    const DocBlock& b = docBlock("README.md", "tavi [HOST OPTIONS]");
    std::string help = runProgram(builtTavi(), {"--help"}).out;
    // The block leaves out the word "Usage: ", so it is put in front before comparing. Help text
    // without a newline is compared whole, since find then gives npos.
    EXPECT_EQ(help.substr(0, help.find('\n')), "Usage: " + splitLines(b.text)[0]);
}

// Each --gtest_filter of a developer's command line names test suites that
// its binary has, so that a renamed suite does not leave a command that
// runs nothing.
TEST(DocsChecks, TestFiltersNameTestsThatExist) {
    // Group 1 is the binary and group 2 the filter between the quotes: build/tests/tavi_e2e_tests
    // --gtest_filter='Concurrency.*' gives tavi_e2e_tests and Concurrency.*. The expression needs
    // a name of its own because the iterators below keep a pointer to it.
    const std::regex command(R"(build/tests/(\w+) --gtest_filter='([^']*)')");
    int checked = 0;
    for (const DocBlock& b : allDocBlocks()) {
        for (auto it = std::sregex_iterator(b.text.begin(), b.text.end(), command); it != std::sregex_iterator(); ++it) {
            std::string binary = (*it)[1], filter = (*it)[2];
            // The page says build/, but the tests may be built in another directory, so only the
            // binary's name is taken from it.
            std::string path = buildDir() + "/tests/" + binary;
            std::string listed = runProgram(path, {"--gtest_list_tests"}).out;
            std::set<std::string> suites;
            for (const std::string& line : splitLines(listed)) {
                // gtest lists a suite at the left margin, as "DocsChecks.", and its tests indented
                // below it; the text before the dot is the suite's name. A binary that lists
                // nothing leaves the set empty, and each of its patterns then fails.
                if (!line.empty() && line[0] != ' ') suites.insert(line.substr(0, line.find('.')));
            }
            size_t start = 0;
            // Patterns are separated by colons: "A.*:B.one" gives "A.*" (start 0, end 3), then
            // "B.one" (start 4, no colon left, so the loop ends), and so the suites A and B. The
            // <= lets an empty filter or a trailing colon give an empty pattern, which fails as an
            // unknown suite.
            while (start <= filter.size()) {
                size_t end = filter.find(':', start);
                std::string pattern = filter.substr(start, end == std::string::npos ? std::string::npos : end - start);
                // The suite is compared letter by letter, so a page has to spell it out in full: a
                // wildcard before the dot, or the leading minus of an exclusion, would not be
                // found. What follows the dot is not checked.
                std::string suite = pattern.substr(0, pattern.find('.'));
                EXPECT_TRUE(suites.count(suite)) << b.file << ":" << b.line << ": " << binary << " has no suite " << suite;
                ++checked;
                if (end == std::string::npos) break;
                start = end + 1;
            }
        }
    }
    // Counts patterns, not commands. Without this the test would pass after checking nothing if
    // the pages changed the form of these commands and the expression stopped matching.
    EXPECT_GE(checked, 10);
}

}  // namespace
