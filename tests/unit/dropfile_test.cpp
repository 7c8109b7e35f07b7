// Dropfiles as the BBS packages in the wild write them.
#include "hosts/native/dropfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Joins lines with the given line end.
std::string file(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
    // Each line gets the end mark, the last one too, so {"a", "b"} becomes "a\r\nb\r\n" and an
    // empty list gives an empty string.
    std::string out;
    for (const std::string& line : lines) out += line + end;
    return out;
}

// A 52-line DOOR.SYS with the given lines set (numbered from 1).
std::string doorSys(const std::vector<std::pair<int, std::string>>& set, int count = 52,
                    const std::string& end = "\r\n") {
    // Lines nobody sets stay blank but still get their line end, which keeps every later line at
    // its number. The count must be at least 1 and no smaller than the highest number in the set,
    // since the indexing below is unchecked.
    std::vector<std::string> lines(static_cast<size_t>(count));
    // Written before the set is applied, so a case can replace it: {1, "COM0:"} turns the default
    // remote caller into a local one.
    lines[0] = "COM1:";
    for (const auto& [number, text] : set) lines[static_cast<size_t>(number - 1)] = text;
    return file(lines, end);
}

// Prints month/day/year without padding, so 04/01/71 reads "4/1/71" and a date that was never
// filled in reads "0/0/0". Expected strings in the tests have to be written in that form.
std::string date(const DosDate& d) {
    return std::to_string(d.field[0]) + "/" + std::to_string(d.field[1]) + "/" +
           std::to_string(d.field[2]);
}

struct Door32Case {
    const char* what;
    std::string bytes;
    int commType;
    long handle;
    const char* name;
    const char* handleName;
    int security;
    long secondsLeft;
    bool ansi;
    int node;
};

TEST(Dropfile, Door32Variants) {
    const Door32Case cases[] = {
        {"telnet socket, CR LF", file({"2", "9", "38400", "Mystic 1.12 A47", "12", "Jane Doe", "JD", "50", "45", "1", "3"}),
         2, 9, "Jane Doe", "JD", 50, 45 * 60, true, 3},
        {"LF only, local", file({"0", "0", "0", "Synchronet 3.19", "1", "Sam Sysop", "Sam", "255", "60", "1", "1"}, "\n"),
         0, 0, "Sam Sysop", "Sam", 255, 3600, true, 1},
        {"handle -1, fixed 546 minutes", file({"2", "-1", "0", "ENiGMA 0.0.13", "3", "Bob", "Bob", "10", "546", "1", "7"}),
         2, -1, "Bob", "Bob", 10, 546 * 60, true, 7},
        {"seconds on line 9", file({"2", "5", "0", "BBS", "1", "Ann", "", "20", "3600", "1", "1"}),
         2, 5, "Ann", "", 20, 3600, true, 1},
        {"ASCII emulation", file({"1", "1", "2400", "BBS", "1", "Old Timer", "OT", "5", "30", "0", "2"}),
         1, 1, "Old Timer", "OT", 5, 1800, false, 2},
        {"zero minutes is unknown", file({"2", "4", "0", "BBS", "1", "Zed", "Z", "5", "0", "1", "2"}),
         2, 4, "Zed", "Z", 5, -1, true, 2},
        {"blank trailing lines, no node", file({"2", "4", "0", "BBS", "1", "Zed", "", "", "", "", ""}),
         2, 4, "Zed", "", 0, -1, true, 0},
        {"name longer than the record", file({"0", "0", "0", "BBS", "1", std::string(60, 'N'), std::string(50, 'H'), "5", "10", "1", "1"}),
         0, 0, "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN", "HHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHH", 5, 600, true, 1},
    };
    for (const Door32Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh record for each row, so a value left by the row before cannot make a check pass.
        Dropfile d;
        ASSERT_TRUE(parseDropfile("/bbs/node3/door32.sys", c.bytes.data(), c.bytes.size(), &d));
        EXPECT_EQ(d.kind, kDropfileDoor32);
        EXPECT_EQ(d.commType, c.commType);
        EXPECT_EQ(d.commHandle, c.handle);
        EXPECT_STREQ(d.caller.name, c.name);
        EXPECT_STREQ(d.caller.handle, c.handleName);
        EXPECT_EQ(d.caller.securityLevel, c.security);
        EXPECT_EQ(d.secondsLeft, c.secondsLeft);
        EXPECT_EQ(d.ansi, c.ansi);
        EXPECT_EQ(d.node, c.node);
    }
}

TEST(Dropfile, DoorSysFields) {
    std::string bytes = doorSys({{4, "2"},          {10, "Jane Doe"},   {11, "Springfield, IL"},
                                 {12, "217-555-0100"}, {13, "217-555-0199"}, {14, "HUNTER2"},
                                 {15, "110"},        {16, "42"},         {17, "12/24/96"},
                                 {18, "2700"},       {19, "45"},         {20, "GR"},
                                 {25, "01-31-2027"}, {28, "7"},          {29, "9"},
                                 {32, "04/01/71"},   {35, "Sam Sysop"},  {36, "JD"},
                                 {45, "21:05"},      {48, "1500"},       {49, "2600"},
                                 {52, "13"}});
    Dropfile d;
    ASSERT_TRUE(parseDropfile("DOOR.SYS", bytes.data(), bytes.size(), &d));
    const CallerRecord& c = d.caller;
    EXPECT_EQ(d.kind, kDropfileDoorSys);
    EXPECT_FALSE(d.local);
    EXPECT_EQ(d.node, 2);
    EXPECT_STREQ(c.name, "Jane Doe");
    EXPECT_STREQ(c.handle, "JD");
    EXPECT_STREQ(c.city, "Springfield, IL");
    EXPECT_STREQ(c.voicePhone, "217-555-0100");
    EXPECT_STREQ(c.dataPhone, "217-555-0199");
    EXPECT_EQ(c.securityLevel, 110);
    EXPECT_EQ(c.calls, 42);
    EXPECT_EQ(date(c.lastCallDate), "12/24/96");
    EXPECT_EQ(d.secondsLeft, 2700);
    EXPECT_TRUE(d.ansi);
    // The file has 01-31-2027: dashes work as well as slashes, and a four-digit year is cut to its
    // last two digits.
    EXPECT_EQ(date(c.expiryDate), "1/31/27");
    EXPECT_EQ(c.filesUploaded, 7);
    EXPECT_EQ(c.filesDownloaded, 9);
    EXPECT_EQ(date(c.birthDate), "4/1/71");
    EXPECT_STREQ(d.system.sysopName, "Sam Sysop");
    EXPECT_EQ(c.lastCallTime.field[0], 21);
    EXPECT_EQ(c.lastCallTime.field[1], 5);
    EXPECT_EQ(c.kbUploaded, 1500);
    EXPECT_EQ(c.kbDownloaded, 2600);
    EXPECT_EQ(c.messagesWritten, 13);
}

TEST(Dropfile, DoorSysVariants) {
    struct Case {
        const char* what;
        const char* name;
        std::string bytes;
        bool local;
        long secondsLeft;
        bool ansi;
        const char* voicePhone;
        std::string lastCall;
        std::string birth;
    } cases[] = {
        {"31-line form, LF only", "door.sys",
         doorSys({{1, "COM0:"}, {10, "Ann"}, {12, "555-1234"}, {17, "01/02/99"}, {19, "30"}, {20, "NG"}}, 31, "\n"),
         true, 1800, false, "555-1234", "1/2/99", "0/0/0"},
        {"placeholders and blanks", "DOOR.SYS",
         doorSys({{1, "COM0"}, {10, "Ann"}, {12, "123-456-7890"}, {13, "Ann"}, {17, "00/00/00"}, {18, "0"}, {19, "0"}, {32, "19710401"}}),
         true, -1, true, "", "0/0/0", "0/0/0"},
        {"padded with blank lines", "DOOR.SYS",
         doorSys({{10, "Ann"}, {12, "000-000-0000"}, {17, "12-31-1999"}, {18, "600"}, {20, "7E"}}, 60),
         false, 600, false, "", "12/31/99", "0/0/0"},
        {"unknown name, told by content", "/tmp/dropfile.txt",
         doorSys({{10, "Ann"}, {19, "10"}}), false, 600, true, "", "0/0/0", "0/0/0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dropfile d;
        // The last row's name says nothing about the format, so the parser has to know DOOR.SYS by
        // its content there.
        ASSERT_TRUE(parseDropfile(c.name, c.bytes.data(), c.bytes.size(), &d));
        EXPECT_EQ(d.kind, kDropfileDoorSys);
        EXPECT_STREQ(d.caller.name, "Ann");
        EXPECT_EQ(d.local, c.local);
        EXPECT_EQ(d.secondsLeft, c.secondsLeft);
        EXPECT_EQ(d.ansi, c.ansi);
        EXPECT_STREQ(d.caller.voicePhone, c.voicePhone);
        EXPECT_EQ(date(d.caller.lastCallDate), c.lastCall);
        EXPECT_EQ(date(d.caller.birthDate), c.birth);
    }
}

TEST(Dropfile, DorinfoVariants) {
    struct Case {
        const char* what;
        const char* name;
        std::string bytes;
        const char* caller;
        const char* sysop;
        bool ansi;
        int node;
        bool local;
    } cases[] = {
        {"13 lines, ANSI as 1", "DORINFO1.DEF",
         file({"Night Owl BBS", "Sam", "Sysop", "COM1", "38400 BAUD,N,8,1", "0", "Jane", "Doe", "Springfield", "1", "50", "45", "-1"}),
         "Jane Doe", "Sam Sysop", true, 1, false},
        {"12 lines, upper case, ANSI as 2", "dorinfo4.def",
         file({"NIGHT OWL BBS", "SAM", "SYSOP", "COM0", "2400 BAUD,N,8,1", "0", "JANE", "DOE", "SPRINGFIELD", "2", "50", "45"}),
         "JANE DOE", "SAM SYSOP", true, 4, true},
        {"one name repeated as the last", "DORINFO12.DEF",
         file({"BBS", "Sam", "", "COM2", "2400 BAUD,N,8,1", "0", "Darkstar", "Darkstar", "", "0", "10", "20", "0"}, "\n"),
         "Darkstar", "Sam", false, 12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dropfile d;
        ASSERT_TRUE(parseDropfile(c.name, c.bytes.data(), c.bytes.size(), &d));
        EXPECT_EQ(d.kind, kDropfileDorinfo);
        EXPECT_STREQ(d.caller.name, c.caller);
        EXPECT_STREQ(d.system.sysopName, c.sysop);
        EXPECT_EQ(d.ansi, c.ansi);
        EXPECT_EQ(d.node, c.node);
        EXPECT_EQ(d.local, c.local);
    }
}

// A caller always has a name: a dropfile whose name is blank (spaces, or
// only control bytes, which the door never stores) gives the handle as the
// name; with neither, both stay empty, and the door refuses the caller a
// line.
TEST(Dropfile, ABlankNameIsTheHandle) {
    // The row with control bytes needs the name judged after they are dropped; a test for a blank
    // line alone would miss it and leave the caller nameless. The handle is copied, not moved, so
    // it is expected in both fields.
    struct Case {
        const char* what;
        const char* fileName;
        std::string bytes;
        const char* name;
        const char* handle;
    } cases[] = {
        {"DOOR32.SYS, no name", "DOOR32.SYS", file({"2", "9", "0", "BBS", "1", "", "JD", "50", "45", "1", "3"}), "JD", "JD"},
        {"DOOR32.SYS, blanks", "DOOR32.SYS", file({"2", "9", "0", "BBS", "1", "   ", "JD", "50", "45", "1", "3"}), "JD",
         "JD"},
        {"DOOR32.SYS, controls", "DOOR32.SYS",
         file({"2", "9", "0", "BBS", "1", "\x01\x1b", "JD", "50", "45", "1", "3"}), "JD", "JD"},
        {"DOOR32.SYS, neither", "DOOR32.SYS", file({"2", "9", "0", "BBS", "1", "", "", "50", "45", "1", "3"}), "", ""},
        {"DOOR32.SYS, a name", "DOOR32.SYS", file({"2", "9", "0", "BBS", "1", "Jane Doe", "JD", "50", "45", "1", "3"}),
         "Jane Doe", "JD"},
        {"DOOR.SYS, no name", "DOOR.SYS", doorSys({{36, "Ace"}}), "Ace", "Ace"},
        {"DOOR.SYS, neither", "DOOR.SYS", doorSys({}), "", ""},
        {"DORINFO1.DEF, no name and no handle kept there", "DORINFO1.DEF",
         file({"BBS", "Sam", "Sysop", "COM1", "2400 BAUD,N,8,1", "0", "", "", "Here", "1", "50", "45"}), "", ""},
    };
    for (const Case& c : cases) {
        Dropfile d;
        ASSERT_TRUE(parseDropfile(c.fileName, c.bytes.data(), c.bytes.size(), &d)) << c.what;
        EXPECT_STREQ(d.caller.name, c.name) << c.what;
        EXPECT_STREQ(d.caller.handle, c.handle) << c.what;
    }
}

TEST(Dropfile, PasswordIsNeverKept) {
    std::string bytes = doorSys({{10, "Jane Doe"}, {14, "HUNTER2"}, {50, "a comment"}});
    Dropfile d;
    ASSERT_TRUE(parseDropfile("DOOR.SYS", bytes.data(), bytes.size(), &d));
    // Takes the raw bytes of the whole record with an explicit length, so the search runs past
    // terminators and covers every array inside it, not just the fields checked by name. Text held
    // behind a pointer would not be seen, so this check relies on the record keeping its text
    // inline.
    std::string record(reinterpret_cast<const char*>(&d), sizeof d);
    EXPECT_EQ(record.find("HUNTER2"), std::string::npos);
}

TEST(Dropfile, RefusesWhatIsNoDropfile) {
    // The name passed below is a proper DOOR.SYS, so these show that the name alone is not enough:
    // empty input, plain text, nothing but line ends, and a lone Ctrl-Z, the old DOS end-of-file
    // mark.
    const std::string cases[] = {"", "hello\nworld\n", std::string(300, '\n'), "\x1a"};
    for (const std::string& bytes : cases) {
        Dropfile d;
        EXPECT_FALSE(parseDropfile("DOOR.SYS", bytes.data(), bytes.size(), &d)) << bytes;
        EXPECT_EQ(d.kind, kDropfileUnknown);
    }
}

TEST(Dropfile, EveryTruncationIsSafe) {
    std::string full = doorSys({{10, "Jane Doe"}, {17, "12/24/96"}, {36, "JD"}});
    // Cuts the file at every byte, from nothing up to and including the whole, so it ends in the
    // middle of names, dates and CR LF pairs.
    for (size_t n = 0; n <= full.size(); ++n) {
        Dropfile d;
        // The result is ignored on purpose, as a cut file may be refused or accepted; what must
        // hold either way is that the name ends inside its array.
        parseDropfile("DOOR.SYS", full.data(), n, &d);
        EXPECT_LT(std::strlen(d.caller.name), sizeof d.caller.name);
    }
}

TEST(Dropfile, Dates) {
    // Years keep two digits, so 1996 gives 96 and 2000 gives 0. A three-digit year, a missing
    // part, month 13 or a date without separators is refused.
    struct Case {
        const char* text;
        bool ok;
        int month, day, year;
    } cases[] = {
        {"12/24/96", true, 12, 24, 96}, {"12-24-1996", true, 12, 24, 96},
        {"1/2/03", true, 1, 2, 3},      {"02/29/2000", true, 2, 29, 0},
        {"00/00/00", false, 0, 0, 0},   {"13/01/99", false, 0, 0, 0},
        {"19710401", false, 0, 0, 0},   {"", false, 0, 0, 0},
        {"12/24/996", false, 0, 0, 0},  {"12/24", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        DosDate d;
        EXPECT_EQ(parseDropfileDate(c.text, &d), c.ok) << c.text;
        // Checked for refused text too: 12/24/996 must leave all zeros, not the month and day that
        // were readable before the bad year.
        EXPECT_EQ(d.field[0], c.month) << c.text;
        EXPECT_EQ(d.field[1], c.day) << c.text;
        EXPECT_EQ(d.field[2], c.year) << c.text;
    }
}

TEST(Dropfile, Times) {
    // Missing seconds count as 0. With am or pm, in either case and with or without a space, the
    // hour is on the 12-hour clock: 03:45 pm is 15:45, 12:10am is 0:10 and 12:00 PM stays 12. That
    // is why 13:00 pm is refused although 13:00 alone is a valid hour.
    struct Case {
        const char* text;
        bool ok;
        int hour, minute, second;
    } cases[] = {
        {"21:05", true, 21, 5, 0},     {"09:30:15", true, 9, 30, 15},
        {"03:45 pm", true, 15, 45, 0}, {"12:10am", true, 0, 10, 0},
        {"12:00 PM", true, 12, 0, 0},  {"25:00", false, 0, 0, 0},
        {"13:00 pm", false, 0, 0, 0},  {"", false, 0, 0, 0},
        {"noon", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        RecordTime t;
        EXPECT_EQ(parseDropfileTime(c.text, &t), c.ok) << c.text;
        EXPECT_EQ(t.field[0], c.hour) << c.text;
        EXPECT_EQ(t.field[1], c.minute) << c.text;
        EXPECT_EQ(t.field[2], c.second) << c.text;
    }
}

// Synchronet turns the door's CP437 into UTF-8 for a UTF-8 caller itself:
// it is told by its name on DOOR32.SYS line 4 or by SBBSNODE, and nothing
// else counts as Synchronet.
TEST(Dropfile, TheBbsThatTranslatesTheDoorsOutput) {
    struct Case {
        const char* name;
        const char* software;  // DOOR32.SYS line 4
        const char* sbbsNode;  // null: not set
        bool translates;
    } cases[] = {
        {"DOOR32.SYS", "Synchronet BBS for Linux  Version 3.20a", nullptr, true},
        {"door32.sys", "SYNCHRONET 3.19", nullptr, true},
        {"DOOR32.SYS", "Mystic BBS 1.12", "/sbbs/node1/", true},
        {"DOOR32.SYS", "Mystic BBS 1.12", nullptr, false},
        {"DOOR32.SYS", "Envy", nullptr, false},
        {"DOOR32.SYS", "", "", true},
    };
    for (const Case& c : cases) {
        std::string bytes = std::string("0\r\n-1\r\n38400\r\n") + c.software +
                            "\r\n1\r\nJane Doe\r\nJD\r\n20\r\n60\r\n1\r\n1\r\n";
        Dropfile d;
        ASSERT_TRUE(parseDropfile(c.name, bytes.data(), bytes.size(), &d)) << c.software;
        // The name is stored as written, although the match against it ignores case, as the
        // SYNCHRONET row shows.
        EXPECT_STREQ(d.bbsSoftware, c.software);
        // The node setting is passed in as an argument, so the rows can try it set and unset
        // without touching the process environment.
        EXPECT_EQ(bbsTranslatesOutput(d, c.sbbsNode), c.translates) << c.software;
    }
}

}  // namespace
