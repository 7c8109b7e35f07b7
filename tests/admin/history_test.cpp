// tavi-admin history: the log's entries newest last, the last few of them,
// those holding a text, as a list or JSON.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
