// The import on JAM bases built byte by byte: which messages become wall
// lines and how they read, what is passed over, and a base that its
// maintenance renumbered or that is damaged.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "interbbs/ibol_import.h"
#include "interbbs/ibol_sharing.h"
#include "interbbs/import_state.h"
#include "interbbs/outbox.h"
#include "tests/interbbs/jam_fixture.h"
#include "tests/support/scripted_host.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wall_files.h"
#include "wall/wall_add.h"

namespace {

struct Importer {
    ScriptedHost host;
    std::string base = host.root() + "/fsx_dat";
    IbolImportReport report{};

    Importer() {
        shareWallWithEcho();
        host.writeSystemFile("TAVI.INI", "INTERBBS=Y\nIBOL_ADDRESS=21:1/100\nIBOL_SOURCE=System A\nIBOL_BASE=" + base +
                                             "\nIBOL_OUTBOUND=" + host.root() + "\n");
        host.load({"DATA", "5", "M"});
    }
    IbolRunResult run() {
        IbolRunResult result = kIbolRunLeft;
        host.call([&] {
            IbolConfig config;
            char why[256] = "";
            ASSERT_EQ(readWallIbolConfig(&config, why, sizeof why), kIbolOn) << why;
            result = importOneliners(config, &report);
        });
        return result;
    }
    // The wall's lines, newest first, as "name|text".
    std::vector<std::string> wall() const {
        std::vector<std::string> lines;
        for (int n = 1; n <= 5; ++n) {
            std::string bytes = host.readDataFile("TAVI_1LN." + std::to_string(n));
            if (bytes.empty()) continue;
            StoredLine line;
            std::string why;
            EXPECT_TRUE(parseWallRecord(bytes, &line, &why)) << why;
            lines.push_back(line.name + "|" + line.text);
        }
        return lines;
    }
};

JamFixtureMessage line(const std::string& author, const std::string& source, const std::string& text,
                       const std::string& msgid) {
    return onelinerJamMessage(author, source, text, msgid);
}

// One-liners of Ann on Far BBS, "line 0" onwards, each with a MSGID of its own.
std::vector<JamFixtureMessage> numberedLines(int count) {
    std::vector<JamFixtureMessage> messages;
    for (int i = 0; i < count; ++i) {
        char msgid[32];
        std::snprintf(msgid, sizeof msgid, "21:1/101 %08x", i + 1);
        messages.push_back(line("Ann", "Far BBS", "line " + std::to_string(i), msgid));
    }
    return messages;
}

TEST(IbolImport, OnelinersOfOtherSystemsComeInOldestFirstAndTheRestIsPassedOver) {
    Importer im;
    JamFixtureMessage other = line("Nobody", "Nowhere", "a file list", "21:1/101 00000005");
    other.subfields[1].data = "All";
    JamFixtureMessage noSource = line("Dee", "x", "no source line", "21:1/101 00000006");
    noSource.text = "Author: Dee\rOneliner: no source line\r";
    writeJamBase(im.base, buildJamBase({line("Ann", "Far BBS", "first", "21:1/101 00000001"),
                                        other,
                                        line("Me", "System A", "sent from here", "21:1/100@fsxnet 6a000001"),
                                        noSource,
                                        line("Ann", "Far BBS", "first", "21:1/101 00000001"),  // a dupe
                                        line("Bo", "Near BBS", "second", "")}));
    ASSERT_EQ(im.run(), kIbolRunDone) << im.report.why;
    EXPECT_EQ(im.wall(), std::vector<std::string>({"Bo@Near BBS|second", "Ann@Far BBS|first"}));
    EXPECT_EQ(im.report.lines, 2);
    EXPECT_EQ(im.report.passedOver, 3);
    EXPECT_EQ(im.report.damaged, 1);
    ASSERT_EQ(im.host.log.size(), 1u);
    EXPECT_NE(im.host.log[0].find("InterBBS message 4 in " + im.base + " skipped: no Source: line"), std::string::npos)
        << im.host.log[0];
    // Lines from elsewhere are never sent out again.
    EXPECT_FALSE(im.host.dataFileExists(kOutboxFileName));

    // Nothing new: nothing moves.
    ASSERT_EQ(im.run(), kIbolRunDone);
    EXPECT_EQ(im.report.lines, 0);
    EXPECT_EQ(im.wall().size(), 2u);
}

// A line whose text or name holds a word of the board's filter, as the wall
// would show it, is left out and logged without the word; the mark moves
// past it, so it never comes again.
TEST(IbolImport, LinesWithAWordOfTheFilterAreLeftOut) {
    Importer im;
    im.host.writeSystemFile("TAVI_BAD.TXT", "darn\nblast it\n");
    im.host.load({"DATA", "5", "M"});
    writeJamBase(im.base, buildJamBase({line("Ann", "Far BBS", "a fine line", "21:1/101 00000001"),
                                        line("Bo", "Far BBS", "oh DARN it", "21:1/101 00000002"),
                                        line("Darn", "Near BBS", "a fine name?", "21:1/101 00000003"),
                                        line("Cy", "Far BBS", "blast |12it all", "21:1/101 00000004"),
                                        line("Di", "Far BBS", "darned fine", "21:1/101 00000005")}));
    ASSERT_EQ(im.run(), kIbolRunDone) << im.report.why;
    EXPECT_EQ(im.wall(), std::vector<std::string>({"Di@Far BBS|darned fine", "Ann@Far BBS|a fine line"}));
    EXPECT_EQ(im.report.lines, 2);
    EXPECT_EQ(im.report.leftOut, 3);
    EXPECT_EQ(im.report.passedOver, 0);
    ASSERT_EQ(im.host.log.size(), 3u);
    const char* const names[] = {"Bo@Far BBS", "Darn@Near BBS", "Cy@Far BBS"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NE(im.host.log[i].find("InterBBS message " + std::to_string(i + 2) + " in " + im.base +
                                      " left out: the line of " + names[i] + " holds a word of TAVI_BAD.TXT"),
                  std::string::npos)
            << im.host.log[i];
        EXPECT_EQ(im.host.log[i].find("DARN"), std::string::npos) << im.host.log[i];
    }
    ASSERT_EQ(im.run(), kIbolRunDone) << im.report.why;
    EXPECT_EQ(im.report.leftOut, 0);
    EXPECT_EQ(im.report.lines, 0);
}

TEST(IbolImport, OnlyWhatCameAfterTheMarkEvenInARenumberedBase) {
    Importer im;
    JamFixtureMessage a = line("Ann", "Far BBS", "one", "21:1/101 00000001");
    JamFixtureMessage b = line("Bo", "Far BBS", "two", "");
    JamFixtureMessage c = line("Cy", "Far BBS", "three", "21:1/101 00000003");
    JamFixtureMessage d = line("Di", "Far BBS", "four", "21:1/101 00000004");
    writeJamBase(im.base, buildJamBase({a, b}, 1));
    ASSERT_EQ(im.run(), kIbolRunDone) << im.report.why;
    // The tosser appends.
    writeJamBase(im.base, buildJamBase({a, b, c}, 1));
    ASSERT_EQ(im.run(), kIbolRunDone) << im.report.why;
    EXPECT_EQ(im.report.lines, 1);
    // The oldest purged and the rest renumbered from 1; then a base made
    // anew with other numbers, the old lines still in it.
    writeJamBase(im.base, buildJamBase({b, c, d}, 1));
    ASSERT_EQ(im.run(), kIbolRunDone) << im.report.why;
    EXPECT_EQ(im.report.lines, 1);
    writeJamBase(im.base, buildJamBase({a, b, c, d}, 500));
    ASSERT_EQ(im.run(), kIbolRunDone) << im.report.why;
    EXPECT_EQ(im.report.lines, 0);
    // A base without the marked message: read from the start, and the
    // lines taken in before are known by their keys.
    writeJamBase(im.base, buildJamBase({a, b, c}, 900));
    ASSERT_EQ(im.run(), kIbolRunDone) << im.report.why;
    EXPECT_EQ(im.report.lines, 0);
    EXPECT_EQ(im.report.passedOver, 3);
    EXPECT_EQ(im.wall(), std::vector<std::string>({"Di@Far BBS|four", "Cy@Far BBS|three", "Bo@Far BBS|two",
                                                   "Ann@Far BBS|one"}));
}

TEST(IbolImport, ALostMarkNeverTakesALineInTwiceWhateverTheBaseHolds) {
    Importer im;
    // More lines than any fixed number of keys kept would cover.
    std::vector<JamFixtureMessage> messages = numberedLines(8300);
    writeJamBase(im.base, buildJamBase(messages, 1));
    ASSERT_EQ(im.run(), kIbolRunDone) << im.report.why;
    ASSERT_EQ(im.report.lines, 8300);
    const std::vector<std::string> wall = im.wall();
    const std::string history = im.host.readDataFile("TAVI_HST.LOG");
    // A message editor deletes the marked message; then maintenance purges
    // it and renumbers the rest; then it is made anew from the first.
    messages.back().attribute |= 0x80000000u;
    writeJamBase(im.base, buildJamBase(messages, 1));
    ASSERT_EQ(im.run(), kIbolRunDone) << im.report.why;
    EXPECT_EQ(im.report.lines, 0);
    EXPECT_EQ(im.report.passedOver, 8299);
    // The import marked the last message it could read; that one goes too.
    messages.pop_back();
    messages.pop_back();
    messages.erase(messages.begin());
    writeJamBase(im.base, buildJamBase(messages, 1));
    ASSERT_EQ(im.run(), kIbolRunDone) << im.report.why;
    EXPECT_EQ(im.report.lines, 0);
    EXPECT_EQ(im.report.passedOver, 8297);
    EXPECT_EQ(im.wall(), wall);
    EXPECT_EQ(im.host.readDataFile("TAVI_HST.LOG"), history);
}

// With PIPE_CODES=Y a line keeps the codes of its text as typed, never those
// of its author or source; a line is known again by its key whatever the
// switch said when it came in.
TEST(IbolImport, PipeCodesOfTheTextAreKeptWithTheSwitchOn) {
    Importer im;
    const std::string ini = readFileBytes(im.host.systemPath("TAVI.INI"));
    std::vector<JamFixtureMessage> messages = {line("|12Ann", "|09Far BBS", "|14Hello |03world |99", ""),
                                               line("Bo", "Near BBS", "|10second", ""),
                                               line("Cy", "Near BBS", "third", "")};
    writeJamBase(im.base, buildJamBase(messages, 1));
    ASSERT_EQ(im.run(), kIbolRunDone) << im.report.why;
    EXPECT_EQ(im.wall(), std::vector<std::string>({"Cy@Near BBS|third", "Bo@Near BBS|second",
                                                   "Ann@Far BBS|Hello world"}));

    im.host.writeSystemFile("TAVI.INI", ini + "PIPE_CODES=Y\n");
    // The marked message deleted: the others are looked for by their keys.
    messages.back().attribute |= 0x80000000u;
    writeJamBase(im.base, buildJamBase(messages, 1));
    ASSERT_EQ(im.run(), kIbolRunDone) << im.report.why;
    EXPECT_EQ(im.report.lines, 0) << "a line came in twice";

    messages.push_back(line("|04Dee", "|05Far BBS", "|12" + std::string(56, 'x') + "|13y", ""));
    messages.push_back(line("Eve", "Far BBS", "|01blue |20on red|07", ""));
    writeJamBase(im.base, buildJamBase(messages, 1));
    ASSERT_EQ(im.run(), kIbolRunDone) << im.report.why;
    std::vector<std::string> wall = im.wall();
    ASSERT_GE(wall.size(), 2u);
    EXPECT_EQ(wall[0], "Eve@Far BBS||01blue |20on red|07");
    // A code that no longer fits the 60 columns is left out whole.
    EXPECT_EQ(wall[1], "Dee@Far BBS||12" + std::string(56, 'x'));
}

// Two lines of Far BBS, one with a MSGID and one without, and a third that
// comes later.
const JamFixtureMessage kAnn = onelinerJamMessage("Ann", "Far BBS", "one", "21:1/101 00000001");
const JamFixtureMessage kBo = onelinerJamMessage("Bo", "Far BBS", "two", "");
const JamFixtureMessage kCy = onelinerJamMessage("Cy", "Far BBS", "three", "21:1/101 00000003");

TEST(IbolImport, ALinesKeyIsADigestOfItsMsgidAndWhatItSays) {
    // Each key the first 8 bytes of the SHA-256 of "TAVI one-liner", "MSGID"
    // and the MSGID (or "LINE" and the origin address), the author, the
    // source and the text, each ended by a NUL: Ann's 7e13bd33f43d0602,
    // Bo's a266899e50a854ee. The mark on message 2 holds Bo's.
    Importer im;
    writeJamBase(im.base, buildJamBase({kAnn, kBo}, 1));
    ASSERT_EQ(im.run(), kIbolRunDone) << im.report.why;
    EXPECT_EQ(im.host.readDataFile(kImportStateFileName),
              bytesOfHex("54 41 56 49 49 42 49 1a 02 00 01 00 02 00 00 00 ee 54 a8 50 9e 89 66 a2 02 00 00 00 33 bf e9 76 "
                      "02 06 3d f4 33 bd 13 7e ee 54 a8 50 9e 89 66 a2"));
}

TEST(IbolImport, AFileOfTheFirstVersionIsReadAndUpgraded) {
    Importer im;
    // What the first version left after taking in Ann's and Bo's lines: its
    // mark on message 2, and keys of the MSGID alone (Ann's) and of the
    // origin and the words (Bo's, who gave no MSGID), FNV-1a hashes.
    im.host.writeDataFile(kImportStateFileName,
                          bytesOfHex("54 41 56 49 49 42 49 1a 01 00 00 00 01 00 00 00 02 00 00 00 91 6b 0c 26 b8 29 ca 81 "
                                  "69 db 10 1c bf 33 9f 72 c3 c7 fd d4 91 6b 0c 26 b8 29 ca 81"));
    im.host.writeWallLine(1, "Bo@Far BBS", "two");
    im.host.writeWallLine(2, "Ann@Far BBS", "one");
    writeJamBase(im.base, buildJamBase({kAnn, kBo, kCy}, 1));
    ASSERT_EQ(im.run(), kIbolRunDone) << im.report.why;
    EXPECT_EQ(im.report.lines, 1);
    EXPECT_EQ(im.wall(), std::vector<std::string>({"Cy@Far BBS|three", "Bo@Far BBS|two", "Ann@Far BBS|one"}));
    EXPECT_TRUE(im.host.log.empty()) << im.host.log[0];
    // Its keys kept, Cy's after them, and this version's header.
    EXPECT_EQ(im.host.readDataFile(kImportStateFileName),
              bytesOfHex("54 41 56 49 49 42 49 1a 02 00 01 00 03 00 00 00 a4 b4 73 74 71 67 dc c5 03 00 00 00 29 63 9c 7c "
                      "bf 33 9f 72 c3 c7 fd d4 91 6b 0c 26 b8 29 ca 81 a4 b4 73 74 71 67 dc c5"));
    // The mark lost (the marked message purged): Ann's MSGID came before, and
    // her words are on the wall, so hers is no new line; Bo's key holds his
    // words already.
    writeJamBase(im.base, buildJamBase({kAnn, kBo}, 500));
    ASSERT_EQ(im.run(), kIbolRunDone) << im.report.why;
    EXPECT_EQ(im.report.lines, 0);
    EXPECT_EQ(im.report.passedOver, 2);
    EXPECT_EQ(im.wall().size(), 3u);
}

TEST(IbolImport, AForgedMsgidKeepsNoRealLineOut) {
    // A stranger sends Near BBS's next three MSGIDs first, with words of
    // its own; then Near BBS's real lines come, and a second copy of each
    // (the same packet tossed twice, a peer's rescan).
    std::vector<JamFixtureMessage> forged, real;
    for (int i = 1; i <= 3; ++i) {
        const std::string msgid = "21:1/102 0000000" + std::to_string(i);
        forged.push_back(onelinerJamMessage("Eve", "Near BBS", "forged " + std::to_string(i), msgid));
        real.push_back(onelinerJamMessage("Dan", "Near BBS", "real " + std::to_string(i), msgid));
    }
    struct Case {
        const char* what;
        bool firstVersion;  // the forgeries were taken in by the first version, which kept their MSGIDs alone
    };
    for (const Case& c : {Case{"this version", false}, Case{"the first version's file", true}}) {
        Importer im;
        writeJamBase(im.base, buildJamBase(forged, 1));
        ASSERT_EQ(im.run(), kIbolRunDone) << im.report.why;
        ASSERT_EQ(im.report.lines, 3) << c.what;
        if (c.firstVersion) {
            // Their MSGIDs' keys, FNV-1a hashes of "MSGID" and the MSGID.
            im.host.writeDataFile(kImportStateFileName,
                                  bytesOfHex("54 41 56 49 49 42 49 1a 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                                          "00 00 00 00 a0 f5 6b 49 22 be 63 48 75 01 46 c5 f9 da 60 48 75 9b 42 c5 "
                                          "d0 f7 5d 48 75 35 3f c5"));
        }
        std::vector<JamFixtureMessage> all = forged;
        all.insert(all.end(), real.begin(), real.end());
        all.insert(all.end(), real.begin(), real.end());
        writeJamBase(im.base, buildJamBase(all, 1));
        ASSERT_EQ(im.run(), kIbolRunDone) << c.what << ": " << im.report.why;
        EXPECT_EQ(im.report.lines, 3) << c.what;
        EXPECT_EQ(im.wall(), std::vector<std::string>({"Dan@Near BBS|real 3", "Dan@Near BBS|real 2",
                                                       "Dan@Near BBS|real 1", "Eve@Near BBS|forged 3",
                                                       "Eve@Near BBS|forged 2"}))
            << c.what;
        // Every copy again: nothing more.
        all.insert(all.end(), forged.begin(), forged.end());
        writeJamBase(im.base, buildJamBase(all, 1));
        ASSERT_EQ(im.run(), kIbolRunDone) << c.what << ": " << im.report.why;
        EXPECT_EQ(im.report.lines, 0) << c.what;
    }
}

TEST(IbolImport, AFileCutAtAnyLengthOrDeletedTakesNoLineInTwice) {
    // A first import of twelve lines: five on the wall, seven in the history.
    std::vector<JamFixtureMessage> messages = numberedLines(12);
    std::string taken, history;
    {
        Importer first;
        writeJamBase(first.base, buildJamBase(messages, 1));
        ASSERT_EQ(first.run(), kIbolRunDone) << first.report.why;
        ASSERT_EQ(first.report.lines, 12);
        taken = first.host.readDataFile(kImportStateFileName);
        history = first.host.readDataFile("TAVI_HST.LOG");
    }
    const JamFixtureMessage later = line("Bo", "Far BBS", "a later line", "21:1/101 000000ff");
    // Every length the file may be cut to, and no file at all.
    for (size_t length = 0; length <= taken.size() + 1; ++length) {
        const bool deleted = length > taken.size();
        const std::string where = deleted ? "deleted" : "cut at " + std::to_string(length);
        Importer im;
        writeJamBase(im.base, buildJamBase(messages, 1));
        ASSERT_EQ(im.run(), kIbolRunDone) << im.report.why;
        const std::vector<std::string> before = im.wall();
        if (deleted) unlink(im.host.dataPath(kImportStateFileName).c_str());
        else im.host.writeDataFile(kImportStateFileName, taken.substr(0, length));
        im.host.log.clear();
        // Nothing comes in again, and the log says what was done, once.
        ASSERT_EQ(im.run(), kIbolRunDone) << where << ": " << im.report.why;
        EXPECT_EQ(im.report.lines, 0) << where;
        EXPECT_EQ(im.report.passedOver, length == taken.size() ? 0 : 12) << where;
        EXPECT_EQ(im.wall(), before) << where;
        EXPECT_EQ(im.host.readDataFile("TAVI_HST.LOG"), history) << where;
        if (length == taken.size()) {
            EXPECT_TRUE(im.host.log.empty()) << where;
        } else {
            // The keys left whole still count; the board tells of the others.
            // An empty file is what the import lock makes of a missing one.
            const size_t keysLeft = deleted || length <= kImportStateHeaderSize ? 0 : (length - kImportStateHeaderSize) / 8;
            ASSERT_EQ(im.host.log.size(), 1u) << where;
            EXPECT_NE(im.host.log[0].find(std::string(kImportStateFileName) + " was " +
                                          (deleted || length == 0 ? "missing" : "cut short or damaged") +
                                          "; of the echo's lines, " + std::to_string(12 - keysLeft) +
                                          " already on the wall or in the history count as taken in"),
                      std::string::npos)
                << where << ": " << im.host.log[0];
        }
        // The import goes on: a new line comes in once, and nothing after it.
        std::vector<JamFixtureMessage> more = messages;
        more.push_back(later);
        writeJamBase(im.base, buildJamBase(more, 1));
        im.host.log.clear();
        ASSERT_EQ(im.run(), kIbolRunDone) << where << ": " << im.report.why;
        EXPECT_EQ(im.report.lines, 1) << where;
        EXPECT_TRUE(im.host.log.empty()) << where << ": " << im.host.log[0];
        ASSERT_EQ(im.run(), kIbolRunDone) << where << ": " << im.report.why;
        EXPECT_EQ(im.report.lines, 0) << where;
        // With the mark lost too (the marked message purged, the rest
        // renumbered), the keys hold every line.
        more.pop_back();
        writeJamBase(im.base, buildJamBase(more, 300));
        ASSERT_EQ(im.run(), kIbolRunDone) << where << ": " << im.report.why;
        EXPECT_EQ(im.report.lines, 0) << where;
        EXPECT_TRUE(im.host.log.empty()) << where << ": " << im.host.log[0];
        EXPECT_EQ(im.wall()[0], "Bo@Far BBS|a later line") << where;
    }
}

// A base of more messages than the import holds at a time is taken in
// batch by batch, and ends byte for byte as the same base taken in a piece
// at a time by one run after another: the wall, the history and what the
// import remembers. A second copy of a line in a later batch, and a line
// taken in by an earlier run, are passed over.
TEST(IbolImport, ABaseOfManyBatchesEndsAsTheSameBaseTakenInPieceByPiece) {
    // Batches of 8192 messages.
    std::vector<JamFixtureMessage> messages = numberedLines(20000);
    messages[9000] = messages[100];     // a second copy in the next batch
    messages[17000] = messages[8500];   // and in the one after
    const std::vector<JamFixtureMessage> before(messages.begin(), messages.begin() + 20);
    Importer whole;
    writeJamBase(whole.base, buildJamBase(before, 1));
    ASSERT_EQ(whole.run(), kIbolRunDone) << whole.report.why;
    messages[12000] = messages[15];     // taken in by the earlier run
    writeJamBase(whole.base, buildJamBase(messages, 1));
    ASSERT_EQ(whole.run(), kIbolRunDone) << whole.report.why;
    EXPECT_EQ(whole.report.lines, 20000 - 20 - 3);
    EXPECT_EQ(whole.report.passedOver, 3);

    Importer pieces;
    writeJamBase(pieces.base, buildJamBase(before, 1));
    ASSERT_EQ(pieces.run(), kIbolRunDone) << pieces.report.why;
    for (size_t end = 2000; end <= messages.size(); end += 2000) {
        writeJamBase(pieces.base, buildJamBase(std::vector<JamFixtureMessage>(messages.begin(), messages.begin() + end), 1));
        ASSERT_EQ(pieces.run(), kIbolRunDone) << pieces.report.why;
    }
    for (const char* name : {"TAVI_1LN.1", "TAVI_1LN.2", "TAVI_1LN.3", "TAVI_1LN.4", "TAVI_1LN.5", "TAVI_HST.LOG",
                             kImportStateFileName, "TAVI.LCK"}) {
        EXPECT_EQ(whole.host.readDataFile(name), pieces.host.readDataFile(name)) << name;
    }
}

TEST(IbolImport, NamesAndTextsKeepToTheirColumns) {
    Importer im;
    writeJamBase(im.base, buildJamBase({line(std::string(30, 'A'), std::string(30, 'S'), std::string(70, 't'),
                                             "21:1/101 00000001")}));
    ASSERT_EQ(im.run(), kIbolRunDone) << im.report.why;
    EXPECT_EQ(im.wall(), std::vector<std::string>({std::string(12, 'A') + "@" + std::string(23, 'S') + "|" +
                                                   std::string(60, 't')}));
}

TEST(IbolImport, KeysOfLinesTheBaseNoLongerHoldsGoOnceTheyFarOutnumberItsMessages) {
    Importer im;
    std::vector<JamFixtureMessage> messages = numberedLines(4200);
    writeJamBase(im.base, buildJamBase(messages, 1));
    ASSERT_EQ(im.run(), kIbolRunDone) << im.report.why;
    const size_t header = kImportStateHeaderSize;
    EXPECT_EQ(im.host.readDataFile(kImportStateFileName).size(), header + 4200 * 8);
    // Maintenance purges all but the last 50: the keys of the others go,
    // and those 50 still keep their lines out when the mark is lost too.
    messages.erase(messages.begin(), messages.end() - 50);
    writeJamBase(im.base, buildJamBase(messages, 1));
    ASSERT_EQ(im.run(), kIbolRunDone) << im.report.why;
    EXPECT_EQ(im.report.lines, 0);
    EXPECT_EQ(im.host.readDataFile(kImportStateFileName).size(), header + 50 * 8);
    messages.pop_back();  // the marked message
    writeJamBase(im.base, buildJamBase(messages, 7000));
    ASSERT_EQ(im.run(), kIbolRunDone) << im.report.why;
    EXPECT_EQ(im.report.lines, 0);
    EXPECT_EQ(im.report.passedOver, 49);
}

TEST(IbolImport, AStrangerNeverPassesForALocalName) {
    struct Case {
        const char* what;
        std::string author, source;
        const char* charset;  // the CHRS kludge
        std::string shown;    // the 17 columns of the history (and the wall)
        std::string name;     // the record's name column
    };
    const std::string nbsp12 = "\xc2\xa0\xc2\xa0\xc2\xa0\xc2\xa0\xc2\xa0\xc2\xa0\xc2\xa0\xc2\xa0\xc2\xa0\xc2\xa0\xc2\xa0\xc2\xa0";
    const Case cases[] = {
        {"blanks after a local name", "Sysop" + std::string(12, ' ') + "x", "Far BBS", "CP437 2", "Sysop x@Far BBS",
         "Sysop x@Far BBS"},
        {"blanks and codes", "Sysop |07 |07 |07 |07 |07 |07 .", "Far BBS", "CP437 2", "Sysop .@Far BBS",
         "Sysop .@Far BBS"},
        {"no-break spaces in UTF-8", "Sysop" + nbsp12 + "x\xc3\xa9", "Far BBS", "UTF-8 4", "Sysop x\x82@Far BBS",
         "Sysop x\x82@Far BBS"},
        {"no-break spaces in CP437", "Sysop" + std::string(12, '\xff') + "x", "Far BBS", "CP437 2", "Sysop x@Far BBS",
         "Sysop x@Far BBS"},
        {"tabs", "Sysop\t\t\t\t\t\t\t\tx", "Far  \t BBS", "CP437 2", "Sysop x@Far BBS", "Sysop x@Far BBS"},
        {"an author of 17 columns", "Abcdefghijklmnopq", "Far BBS", "CP437 2", "Abcdefghijkl@Far ",
         "Abcdefghijkl@Far BBS"},
        {"an author of 36 columns", std::string(36, 'N'), "Far BBS", "CP437 2", "NNNNNNNNNNNN@Far ",
         "NNNNNNNNNNNN@Far BBS"},
        {"a short source leaves the author more", "Abcdefghijklmnopq", "X", "CP437 2", "Abcdefghijklmno@X",
         "Abcdefghijklmno@X"},
        {"a short name is whole", "Ann", "Far BBS", "CP437 2", "Ann@Far BBS", "Ann@Far BBS"},
    };
    for (const Case& c : cases) {
        JamFixtureMessage m = line(c.author, c.source, "hello", "21:1/101 00000001");
        for (JamSubfield& f : m.subfields) {
            if (f.data.rfind("CHRS:", 0) == 0) f.data = std::string("CHRS: ") + c.charset;
        }
        Importer im;
        writeJamBase(im.base, buildJamBase({m}));
        ASSERT_EQ(im.run(), kIbolRunDone) << c.what << ": " << im.report.why;
        EXPECT_EQ(im.wall(), std::vector<std::string>({c.name + "|hello"})) << c.what;
        // Pushed off the wall, it keeps the mark in the history's 17 columns.
        std::vector<JamFixtureMessage> more = {m};
        for (int i = 2; i <= 6; ++i) more.push_back(line("Bo", "Far BBS", "next", "21:1/101 0000000" + std::to_string(i)));
        writeJamBase(im.base, buildJamBase(more));
        ASSERT_EQ(im.run(), kIbolRunDone) << c.what << ": " << im.report.why;
        std::string history = im.host.readDataFile("TAVI_HST.LOG");
        EXPECT_EQ(history.substr(0, 19), c.shown + std::string(17 - c.shown.size(), ' ') + ": ") << c.what;
    }
}

TEST(IbolImport, ADamagedMessageIsSkippedAndTheOthersComeIn) {
    struct Case {
        const char* what;
        int field;            // offset in the second message's header; -1 for none
        std::string value;    // written there
        bool hugeText;        // the second message's text is 1 MB instead
        const char* logged;   // what the BBS log says of it
    };
    const Case cases[] = {
        {"subfields far too long", 8, std::string("\xff\xff\x00\x00", 4), false, "its subfields take"},
        {"text beyond its file", 60, std::string("\x00\x00\x00\x7f", 4), false, "its text runs past"},
        {"no JAM signature", 0, "XXXX", false, "no JAM message header"},
        {"a body of 1 MB", -1, "", true, "its text takes 1048576 bytes"},
    };
    for (const Case& c : cases) {
        Importer im;
        JamFixtureMessage second = line("Bo", "Far BBS", "two", "21:1/101 00000002");
        if (c.hugeText) {
            second.text = "Author: Bo\rSource: Far BBS\rOneliner: " + std::string(1 << 20, 'x');
            second.text.resize(1 << 20);
        }
        JamFiles files = buildJamBase({line("Ann", "Far BBS", "one", "21:1/101 00000001"), second,
                                       line("Cy", "Far BBS", "three", "21:1/101 00000003")});
        if (c.field >= 0) files.jhr.replace(jamHeaderOffset(files, 1) + static_cast<uint32_t>(c.field), c.value.size(), c.value);
        writeJamBase(im.base, files);
        ASSERT_EQ(im.run(), kIbolRunDone) << c.what << ": " << im.report.why;
        EXPECT_EQ(im.wall(), std::vector<std::string>({"Cy@Far BBS|three", "Ann@Far BBS|one"})) << c.what;
        EXPECT_EQ(im.report.damaged, 1) << c.what;
        ASSERT_EQ(im.host.log.size(), 1u) << c.what;
        EXPECT_NE(im.host.log[0].find(c.logged), std::string::npos) << c.what << ": " << im.host.log[0];
    }
}

TEST(IbolImport, ABaseThatIsNotThereIsSaidAndLogged) {
    struct Case {
        const char* what;
        std::function<void(const std::string& base)> make;  // what stands at IBOL_BASE
        std::string says;
    };
    const Case cases[] = {
        {"nothing tossed yet", [](const std::string&) {}, "fsx_dat.jhr does not exist (the tosser makes it"},
        {"no such directory", nullptr, "the directory "},
        {"a directory as .jhr", [](const std::string& b) { mkdir((b + ".jhr").c_str(), 0755); },
         "fsx_dat.jhr is no JAM header file (a directory)"},
        {"a FIFO as .jhr", [](const std::string& b) { mkfifo((b + ".jhr").c_str(), 0644); },
         "fsx_dat.jhr is no JAM header file (not a regular file)"},
    };
    for (const Case& c : cases) {
        Importer im;
        if (c.make == nullptr) {
            im.base = im.host.root() + "/no/such/dir/fsx_dat";
            im.host.writeSystemFile("TAVI.INI", "INTERBBS=Y\nIBOL_ADDRESS=21:1/100\nIBOL_SOURCE=System A\nIBOL_BASE=" +
                                                     im.base + "\nIBOL_OUTBOUND=" + im.host.root() + "\n");
        } else {
            c.make(im.base);
        }
        EXPECT_EQ(im.run(), kIbolRunLeft) << c.what;
        EXPECT_NE(std::string(im.report.why).find(c.says), std::string::npos) << c.what << ": " << im.report.why;
        ASSERT_EQ(im.host.log.size(), 1u) << c.what;
        EXPECT_NE(im.host.log[0].find(c.says), std::string::npos) << c.what << ": " << im.host.log[0];
    }
}

TEST(IbolImport, WhatCannotBeDoneNowIsLeftForTheNextRun) {
    Importer im;
    // A base that is not JAM.
    writeFileBytes(im.base + ".jhr", "not a JAM base at all");
    EXPECT_EQ(im.run(), kIbolRunLeft);
    EXPECT_NE(std::string(im.report.why).find("no JAM base header"), std::string::npos) << im.report.why;
    writeJamBase(im.base, buildJamBase({line("Ann", "Far BBS", "one", "21:1/101 00000001")}));
    // Another import at work.
    bool busy = false;
    int other = -1;
    im.host.call([&] { other = lockImports(im.host.dataPath(kImportStateFileName).c_str(), &busy, nullptr, 0); });
    ASSERT_GE(other, 0);
    EXPECT_EQ(im.run(), kIbolRunLeft);
    EXPECT_NE(std::string(im.report.why).find("another import is running"), std::string::npos) << im.report.why;
    im.host.call([&] { unlockImports(other); });
    ASSERT_EQ(im.run(), kIbolRunDone) << im.report.why;
    EXPECT_EQ(im.report.lines, 1);
}

}  // namespace
