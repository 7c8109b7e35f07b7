// The door's side of the exchange: which added lines are noted for the
// export, what is sent of them, and a note that cannot be written, which
// never costs the caller the line.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "interbbs/ibol_export.h"
#include "interbbs/ibol_sharing.h"
#include "interbbs/outbox.h"
#include "tests/support/scripted_host.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wall_files.h"
#include "wall/wall_add.h"

namespace {

struct Board {
    ScriptedHost host;
    std::string outbound = host.root() + "/toss";

    explicit Board(const std::string& interbbs = "Y") {
        shareWallWithEcho();
        mkdir(outbound.c_str(), 0755);
        host.writeSystemFile("TAVI.INI", "USE_CURSKEYS=N\nINTERBBS=" + interbbs +
                                             "\nIBOL_ADDRESS=21:1/100\nIBOL_SOURCE=The Test Board\nIBOL_BASE=" +
                                             host.root() + "/fsx_dat\nIBOL_OUTBOUND=" + outbound + "\n");
    }
    std::vector<NotedLine> noted() {
        std::vector<NotedLine> lines(16);
        PendingLines found;
        char why[256] = "";
        EXPECT_TRUE(readPendingLines(host.dataPath(kOutboxFileName).c_str(), lines.data(), 16, &found, why,
                                     sizeof why))
            << why;
        lines.resize(static_cast<size_t>(found.count));
        return lines;
    }
    WallAddResult add(const char* name, const char* text) {
        WallAddResult result = kWallAddNotStored;
        host.load({"DATA", "5", "M"});
        host.call([&] { result = addWallLine(name, text); });
        return result;
    }
};

TEST(WallSharing, ACallersLineIsNotedUnderTheNameTheWallShows) {
    Board b;
    b.host.caller = CallerRecord{};
    std::snprintf(b.host.caller.name, sizeof b.host.caller.name, "%s", "Jane Doe");
    b.host.yesNo(true);
    b.host.line("Hello, other boards.");
    b.host.run({"DATA", "5", "M"});
    std::vector<NotedLine> lines = b.noted();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_STREQ(lines[0].name, "Jane Doe");
    EXPECT_STREQ(lines[0].text, "Hello, other boards.");
    EXPECT_NE(lines[0].lineId, 0u);

    // What goes out: the convention's fields, the name, the text and the
    // board, and nothing else of the caller's.
    IbolExportReport report;
    b.host.call([&] {
        IbolConfig config;
        ASSERT_EQ(readWallIbolConfig(&config, nullptr, 0), kIbolOn);
        EXPECT_EQ(exportNotedLines(config, &report), kIbolRunDone) << report.why;
    });
    EXPECT_EQ(report.lines, 1);
    EXPECT_EQ(report.packets, 1);
    std::string packet = readFileBytes(report.lastPacket);
    EXPECT_NE(packet.find(std::string("IBBS1LINE") + '\0' + "Jane Doe" + '\0' + "InterBBS Oneliner" + '\0' +
                          "AREA:FSX_DAT\r"),
              std::string::npos);
    EXPECT_NE(packet.find("Author: Jane Doe\rSource: The Test Board\rOneliner: Hello, other boards.\r"),
              std::string::npos);
    EXPECT_NE(packet.find(" * Origin: The Test Board (21:1/100)\r"), std::string::npos);
    EXPECT_TRUE(b.noted().empty());
}

TEST(WallSharing, NothingIsNotedUnlessTheWallIsShared) {
    for (const char* interbbs : {"N", ""}) {
        Board b(interbbs);
        ASSERT_EQ(b.add("Sysop", "a line for this board alone"), kWallAddStored);
        EXPECT_FALSE(b.host.dataFileExists(kOutboxFileName)) << "INTERBBS=" << interbbs;
        EXPECT_EQ(b.host.readDataFile("TAVI.LCK"), "") << "INTERBBS=" << interbbs;
    }
}

TEST(WallSharing, ALineThatCannotBeNotedIsStoredAndNotedByTheNextUseOfTheWall) {
    Board b;
    // Something in the journal's place that cannot be written.
    ASSERT_EQ(mkdir(b.host.dataPath(kOutboxFileName).c_str(), 0755), 0);
    ASSERT_EQ(b.add("Anna", "stored all the same"), kWallAddStored);
    StoredLine line;
    std::string why;
    ASSERT_TRUE(parseWallRecord(b.host.readDataFile("TAVI_1LN.1"), &line, &why)) << why;
    EXPECT_EQ(line.text, "stored all the same");
    ASSERT_FALSE(b.host.log.empty());
    EXPECT_NE(b.host.log.back().find("the line of Anna was stored but not noted for the other BBSes"),
              std::string::npos)
        << b.host.log.back();
    EXPECT_NE(b.host.log.back().find("the next use of the wall tries again: stored all the same"),
              std::string::npos)
        << b.host.log.back();

    ASSERT_EQ(rmdir(b.host.dataPath(kOutboxFileName).c_str()), 0);
    ASSERT_EQ(b.add("Bob", "the next line"), kWallAddStored);
    std::vector<NotedLine> lines = b.noted();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_STREQ(lines[0].text, "stored all the same");
    EXPECT_STREQ(lines[1].text, "the next line");
    EXPECT_EQ(b.host.readDataFile("TAVI.LCK"), "");
}

TEST(WallSharing, ADamagedNoteOfANewLineIsNeverLostInSilence) {
    struct Case {
        const char* what;
        int change;          // bytes added to (or, below 0, cut off) the note
        int noted;           // lines noted once the next add settled it
        const char* logged;  // what the BBS log says of it
    };
    const Case cases[] = {
        {"one byte too many", 1, 2, "the note of a new line in TAVI.LCK has 1 byte too many"},
        {"one byte cut off", -1, 1, "the note of a new line in TAVI.LCK is 1 byte short"},
        {"its record cut off", -102, 1, "is 102 bytes short: if its line was stored, the other BBSes do not hear of it"},
    };
    for (const Case& c : cases) {
        Board b;
        // The journal cannot be written: the note stays in TAVI.LCK.
        ASSERT_EQ(mkdir(b.host.dataPath(kOutboxFileName).c_str(), 0755), 0);
        ASSERT_EQ(b.add("Anna", "stored all the same"), kWallAddStored);
        std::string note = b.host.readDataFile("TAVI.LCK");
        ASSERT_EQ(note.rfind("TAVI new line: ", 0), 0u) << note;
        if (c.change > 0) note += std::string(static_cast<size_t>(c.change), 'x');
        else note.resize(note.size() - static_cast<size_t>(-c.change));
        writeFileBytes(b.host.dataPath("TAVI.LCK"), note);
        ASSERT_EQ(rmdir(b.host.dataPath(kOutboxFileName).c_str()), 0);
        b.host.log.clear();
        ASSERT_EQ(b.add("Bob", "the next line"), kWallAddStored) << c.what;
        EXPECT_EQ(b.noted().size(), static_cast<size_t>(c.noted)) << c.what;
        ASSERT_FALSE(b.host.log.empty()) << c.what;
        EXPECT_NE(b.host.log[0].find(c.logged), std::string::npos) << c.what << ": " << b.host.log[0];
    }
}

}  // namespace
