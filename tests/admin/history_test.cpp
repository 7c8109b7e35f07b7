// tavi-admin history: the log's entries newest last, the last few of them,
// those holding a text, as a list or JSON.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/admin/admin_process.h"
#include "tests/support/door_screen.h"

namespace {

// A log of five entries as the door writes them (one of them a full 80 bytes).
void writeLog(const DoorDirs& dirs) {
    dirs.writeDataFile("TAVI_HST.LOG", historyEntry("Anna Lee", "First line") +
                                           historyEntry("Bob", "Caf\x82 au lait") +
                                           historyEntry("Carl", std::string(60, 'c')) +
                                           historyEntry("Dora", "BOB was here") +
                                           historyEntry("Ed", "last one"));
}

struct HistoryCase {
    std::vector<std::string> args;
    std::string out;
};

TEST(AdminHistory, EntriesNewestLast) {
    DoorDirs dirs;
    dirs.writeWallLine(1, "Anna", "Hello");
    writeLog(dirs);
    const std::string c60(60, 'c');
    const HistoryCase cases[] = {
        {{},
         "     1  Anna Lee         : First line\n"
         "     2  Bob              : Caf\u00e9 au lait\n"
         "     3  Carl             : " + c60 + "\n"
         "     4  Dora             : BOB was here\n"
         "     5  Ed               : last one\n"},
        {{"--last", "2"},
         "     4  Dora             : BOB was here\n"
         "     5  Ed               : last one\n"},
        {{"--last", "0"}, ""},
        {{"--last", "99"},
         "     1  Anna Lee         : First line\n"
         "     2  Bob              : Caf\u00e9 au lait\n"
         "     3  Carl             : " + c60 + "\n"
         "     4  Dora             : BOB was here\n"
         "     5  Ed               : last one\n"},
        {{"--grep", "bob"},
         "     2  Bob              : Caf\u00e9 au lait\n"
         "     4  Dora             : BOB was here\n"},
        {{"--grep", "bob", "--last", "1"}, "     4  Dora             : BOB was here\n"},
        {{"--grep", "caf\u00e9"}, "     2  Bob              : Caf\u00e9 au lait\n"},
        {{"--grep", "nobody"}, ""},
        {{"--grep", "\u4e00"}, ""},  // no CP437 character: in no entry
        {{"--json", "--last", "2"},
         "[\n"
         "  {\"number\": 4, \"name\": \"Dora\", \"text\": \"BOB was here\"},\n"
         "  {\"number\": 5, \"name\": \"Ed\", \"text\": \"last one\"}\n"
         "]\n"},
        {{"--json", "--grep", "nobody"}, "[]\n"},
    };
    for (const HistoryCase& c : cases) {
        std::vector<std::string> args = {dirs.data, "history"};
        std::string shown;
        for (const std::string& a : c.args) {
            args.push_back(a);
            shown += a + " ";
        }
        ProgramResult r = runAdmin(args);
        EXPECT_EQ(r.status, 0) << shown << r.err;
        EXPECT_EQ(r.out, c.out) << shown;
    }
}

// --grep takes letters in either case wherever code page 437 has both: the
// accented capitals and the Greek ones too, not ASCII alone; an accent is
// no case, so E never finds É.
TEST(AdminHistory, GrepFoldsTheCaseOfEveryLetterCp437HasInBothCases) {
    DoorDirs dirs;
    dirs.writeDataFile("TAVI_HST.LOG", historyEntry("Anna", "Caf\x82 au lait") +      // Café
                                           historyEntry("Bob", "\x80" "A VA, \x8E" "RGER") +  // ÇA VA, ÄRGER
                                           historyEntry("Carl", "\xE4" "UMME \xE8") +    // ΣUMME Φ
                                           historyEntry("Dora", "M\x81NZE \xA5" "u") +   // MüNZE Ñu
                                           historyEntry("Ed", "Cafe plain"));
    const HistoryCase cases[] = {
        {{"--grep", "CAF\u00c9"}, "     1  Anna             : Caf\u00e9 au lait\n"},
        {{"--grep", "\u00e7a va"}, "     2  Bob              : \u00c7A VA, \u00c4RGER\n"},
        {{"--grep", "\u00e4rger"}, "     2  Bob              : \u00c7A VA, \u00c4RGER\n"},
        {{"--grep", "\u03c3umme \u03c6"}, "     3  Carl             : \u03a3UMME \u03a6\n"},
        {{"--grep", "M\u00dcNZE \u00f1U"}, "     4  Dora             : M\u00fcNZE \u00d1u\n"},
        {{"--grep", "CAFE"}, "     5  Ed               : Cafe plain\n"},
    };
    for (const HistoryCase& c : cases) {
        ProgramResult r = runAdmin({dirs.data, "history", c.args[0], c.args[1]});
        EXPECT_EQ(r.status, 0) << c.args[1] << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[1];
    }
}

TEST(AdminHistory, NoLogYetIsAnEmptyHistory) {
    DoorDirs dirs;
    dirs.writeWallLine(1, "Anna", "Hello");
    ProgramResult r = runAdmin({dirs.data, "history"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(runAdmin({dirs.data, "history", "--json"}).out, "[]\n");
    EXPECT_FALSE(fileExists(dirs.data + "/TAVI_HST.LOG"));
}

TEST(AdminHistory, BrokenEntriesShowWholeAndEscaped) {
    DoorDirs dirs;
    dirs.writeDataFile("TAVI_HST.LOG", historyEntry("Anna", "fine") + "junk \x1b[2J line\r\n" +
                                           historyEntry("Bob", "cut sh").substr(0, 24));
    ProgramResult r = runAdmin({dirs.data, "history"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "     1  Anna             : fine\n"
              "     2                   : junk \\x1b[2J line\n"
              "     3  Bob              : cut s\n");
}

// The log of writeLog, entry by entry.
std::vector<std::string> logEntries() {
    return {historyEntry("Anna Lee", "First line"), historyEntry("Bob", "Caf\x82 au lait"),
            historyEntry("Carl", std::string(60, 'c')), historyEntry("Dora", "BOB was here"),
            historyEntry("Ed", "last one")};
}

std::string joined(const std::vector<std::string>& entries, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to && i < entries.size(); ++i) out += entries[i];
    return out;
}

TEST(AdminHistory, KeepCutsTheLogToItsLastEntries) {
    const std::vector<std::string> all = logEntries();
    const struct {
        long keep;
        const char* out;
    } cases[] = {
        {2, "cut 3 entries from the history, kept the last 2 entries\n"},
        {4, "cut 1 entry from the history, kept the last 4 entries\n"},
        {0, "cut 5 entries from the history, kept the last 0 entries\n"},
        {5, "the history holds 5 entries, no more than 5: nothing was cut\n"},
        {99, "the history holds 5 entries, no more than 99: nothing was cut\n"},
    };
    for (const auto& c : cases) {
        DoorDirs dirs;
        dirs.writeWallLine(1, "Anna", "Hello");
        writeLog(dirs);
        const std::string keep = std::to_string(c.keep);
        ProgramResult r = runAdmin({"--system-dir", dirs.system, dirs.data, "history", "--keep", keep});
        EXPECT_EQ(r.status, 0) << keep << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << keep;
        size_t kept = std::min(all.size(), static_cast<size_t>(c.keep));
        EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_HST.LOG"), joined(all, all.size() - kept, all.size())) << keep;
        EXPECT_FALSE(fileExists(dirs.data + "/TAVI_HST.NEW")) << keep;
        std::string log = readFileBytes(dirs.system + "/TAVI.LOG");
        if (static_cast<size_t>(c.keep) < all.size()) {
            EXPECT_NE(log.find("TAVI: " + loginName() + " cut the history to its last " + keep), std::string::npos)
                << log;
        } else {
            EXPECT_EQ(log, "") << keep << ": nothing was cut, nothing logged";
        }
        // The viewer's numbering starts again at the first entry kept.
        if (kept > 0) {
            EXPECT_EQ(splitLines(runAdmin({dirs.data, "history"}).out).size(), kept) << keep;
        }
    }
}

TEST(AdminHistory, KeepSavesWhatItCutsAfterWhatTheFileHeld) {
    const std::vector<std::string> all = logEntries();
    DoorDirs dirs;
    dirs.writeWallLine(1, "Anna", "Hello");
    writeLog(dirs);
    const std::string save = dirs.tmp.path() + "/history.old";
    ProgramResult r = runAdmin({"--system-dir", dirs.system, dirs.data, "history", "--keep", "3", "--save", save});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "cut 2 entries from the history, kept the last 3 entries; saved to " + save + "\n");
    EXPECT_EQ(readFileBytes(save), joined(all, 0, 2));
    EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_HST.LOG"), joined(all, 2, 5));
    EXPECT_NE(readFileBytes(dirs.system + "/TAVI.LOG").find("(2 entries cut, saved to " + save + ")"),
              std::string::npos);
    // Appended: the next cut's entries follow, oldest first.
    r = runAdmin({"--system-dir", dirs.system, dirs.data, "history", "--keep", "1", "--save", save});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFileBytes(save), joined(all, 0, 4));
    EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_HST.LOG"), all[4]);
    // The saved file is made as every file of the board: 0660.
    struct stat st;
    ASSERT_EQ(stat(save.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
}

// Pieces that are no well-formed entry are cut where the viewer and the
// list tell them apart, so the entries kept are the ones `history` numbers
// last; a cut leaves nothing of another piece.
TEST(AdminHistory, KeepCutsBrokenLogsAtThePiecesTheListShows) {
    DoorDirs dirs;
    const std::string pieces[] = {historyEntry("Anna", "fine"), "junk \x1b[2J line\r\n", std::string(80, 'x'),
                                  std::string(30, 'y') + "\r\n", historyEntry("Bob", "last")};
    std::string log;
    for (const std::string& p : pieces) log += p;
    dirs.writeDataFile("TAVI_HST.LOG", log);
    ProgramResult r = runAdmin({"--system-dir", dirs.system, dirs.data, "history", "--keep", "3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_HST.LOG"), pieces[2] + pieces[3] + pieces[4]);
}

TEST(AdminHistory, KeepRefusesWhatItCannotDoAndChangesNothing) {
    DoorDirs dirs;
    dirs.writeWallLine(1, "Anna", "Hello");
    writeLog(dirs);
    const std::string before = readFileBytes(dirs.data + "/TAVI_HST.LOG");
    symlink("/etc/passwd", (dirs.tmp.path() + "/link.log").c_str());
    const struct {
        std::vector<std::string> args;
        int status;
        const char* err;  // the start of what standard error says
    } cases[] = {
        {{"--save", "x"}, 2, "tavi-admin: history: --save FILE goes with --keep N"},
        {{"--keep", "2", "--last", "1"}, 2, "tavi-admin: history: --keep cuts the log; it lists nothing"},
        {{"--keep", "2", "--json"}, 2, "tavi-admin: history: --keep cuts the log; it lists nothing"},
        {{"--keep", "-1"}, 2, "tavi-admin: history: bad count '-1' for --keep"},
        {{"--keep", "two"}, 2, "tavi-admin: history: bad count 'two' for --keep"},
        {{"--keep", "2", "--save", ""}, 2, "tavi-admin: history: --save needs a file"},
        {{"--keep", "2", "--save", dirs.tmp.path() + "/link.log"}, 1,
         "tavi-admin: history: cannot write '"},
        {{"--keep", "2", "--save", dirs.tmp.path() + "/missing/old.log"}, 1, "tavi-admin: history: cannot write '"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--system-dir", dirs.system, dirs.data, "history"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProgramResult r = runAdmin(args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << r.err;
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_HST.LOG"), before) << r.err;
        EXPECT_FALSE(fileExists(dirs.data + "/TAVI_HST.NEW"));
    }
    EXPECT_EQ(readFileBytes("/etc/passwd").find("TAVI"), std::string::npos);
    // A cut is a change: it goes into the BBS log, so it wants to know where that is.
    ProgramResult r = runAdmin({dirs.data, "history", "--keep", "2"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("give --system-dir DIR"), std::string::npos) << r.err;
    EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_HST.LOG"), before);
    // No log yet: nothing to cut.
    DoorDirs empty;
    empty.writeWallLine(1, "Anna", "Hello");
    r = runAdmin({"--system-dir", empty.system, empty.data, "history", "--keep", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "the history log holds no entries: nothing was cut\n");
    EXPECT_FALSE(fileExists(empty.data + "/TAVI_HST.LOG"));
}

// A cut that a crash left: the next cut removes its new file first.
TEST(AdminHistory, KeepRemovesTheNewLogACutCrashLeft) {
    DoorDirs dirs;
    dirs.writeWallLine(1, "Anna", "Hello");
    writeLog(dirs);
    dirs.writeDataFile("TAVI_HST.NEW", "half a log");
    ProgramResult r = runAdmin({"--system-dir", dirs.system, dirs.data, "history", "--keep", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_HST.LOG"), logEntries()[4]);
    EXPECT_FALSE(fileExists(dirs.data + "/TAVI_HST.NEW"));
}

// A cut that a crash cut short after the swap: check reports its files,
// and the next cut finishes it from its journal (whose bytes are these):
// the save file gets the cut entries once, after what it held, however much
// of them the cut had begun to append.
TEST(AdminHistory, ACutACrashLeftIsReportedAndTheNextCutFinishesIt) {
    const std::vector<std::string> all = logEntries();
    DoorDirs dirs;
    writeSoundWall(dirs);
    chmod(dirs.data.c_str(), 0750);
    const std::string save = dirs.tmp.path() + "/history.old";
    const std::string prior = historyEntry("Saved", "before");
    const std::string old = joined(all, 0, 5);
    writeFileBytes(save, prior + all[0].substr(0, 20));  // a torn start of the cut entries
    dirs.writeDataFile("TAVI_HST.LOG", joined(all, 3, 5));
    dirs.writeDataFile("TAVI_HST.NEW", old);
    const std::string journal = "TAVI history cut: the first " + std::to_string(joined(all, 0, 3).size()) + " of " +
                                std::to_string(old.size()) + " bytes go, saved after byte " +
                                std::to_string(prior.size()) + " of " + save + "\r\n";
    dirs.writeDataFile("TAVI_HST.CUT", journal);
    for (const char* name : {"TAVI_HST.LOG", "TAVI_HST.NEW", "TAVI_HST.CUT"}) chmod((dirs.data + "/" + name).c_str(), 0660);

    ProgramResult check = runAdmin({dirs.data, "check"});
    EXPECT_EQ(check.status, 1) << check.out;
    for (const char* name : {"TAVI_HST.NEW", "TAVI_HST.CUT"}) {
        EXPECT_NE(check.out.find(std::string(name) + ": a cut of the history that a crash cut short left it"),
                  std::string::npos)
            << check.out;
    }
    ProgramResult r = runAdmin({"--system-dir", dirs.system, dirs.data, "history", "--keep", "99"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "finished the cut of the history that was cut short\n"
              "the history holds 2 entries, no more than 99: nothing was cut\n");
    EXPECT_EQ(readFileBytes(save), prior + joined(all, 0, 3));
    EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_HST.LOG"), joined(all, 3, 5));
    EXPECT_FALSE(fileExists(dirs.data + "/TAVI_HST.NEW"));
    EXPECT_FALSE(fileExists(dirs.data + "/TAVI_HST.CUT"));
    EXPECT_EQ(runAdmin({dirs.data, "check"}).status, 0);

    // Before the swap: the new log under the new name, which is dropped,
    // the log and the save file left as they are.
    dirs.writeDataFile("TAVI_HST.NEW", all[4]);
    dirs.writeDataFile("TAVI_HST.CUT", "TAVI history cut: the first " + std::to_string(all[3].size()) + " of " +
                                           std::to_string(all[3].size() + all[4].size()) + " bytes go\r\n");
    r = runAdmin({"--system-dir", dirs.system, dirs.data, "history", "--keep", "99"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "the history holds 2 entries, no more than 99: nothing was cut\n");
    EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_HST.LOG"), joined(all, 3, 5));
    EXPECT_FALSE(fileExists(dirs.data + "/TAVI_HST.NEW"));
    EXPECT_FALSE(fileExists(dirs.data + "/TAVI_HST.CUT"));

    // A journal cut short (no line end) was never followed by the swap: it
    // goes with the new log. One that is whole but no journal of this tool's
    // stops the cut, and nothing goes.
    dirs.writeDataFile("TAVI_HST.NEW", all[4]);
    dirs.writeDataFile("TAVI_HST.CUT", "TAVI history cut: the first 8");
    r = runAdmin({"--system-dir", dirs.system, dirs.data, "history", "--keep", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_HST.LOG"), all[4]);
    EXPECT_FALSE(fileExists(dirs.data + "/TAVI_HST.CUT"));
    dirs.writeDataFile("TAVI_HST.NEW", old);
    dirs.writeDataFile("TAVI_HST.CUT", "something else\r\n");
    r = runAdmin({"--system-dir", dirs.system, dirs.data, "history", "--keep", "0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("TAVI_HST.CUT' is no journal of a cut that this tool wrote"), std::string::npos) << r.err;
    EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_HST.LOG"), all[4]);
    EXPECT_EQ(readFileBytes(dirs.data + "/TAVI_HST.NEW"), old);
}

}  // namespace
