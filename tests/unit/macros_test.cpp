#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "door/door_main.h"
#include "door/door_options.h"
#include "macros/expand.h"
#include "screens/wall_screen.h"
#include "tests/support/scripted_host.h"
#include "wall/history.h"
#include "wall/wall_place.h"
#include "wall/wall_store.h"

namespace {

void setText(char* field, const std::string& s) { std::snprintf(field, kRecordTextSize, "%s", s.c_str()); }
void setName(char* field, const std::string& s) { std::snprintf(field, kNameSize, "%s", s.c_str()); }

// A caller and a system with a distinct value behind every code.
void fillRecords(ScriptedHost& host) {
    CallerRecord& c = host.caller;
    setName(c.name, "Anna Lee");
    setName(c.handle, "Annie");
    c.securityLevel = 50;
    setText(c.country, "Norway");
    setText(c.city, "Oslo");
    c.birthDate = {{3, 14, 70}};
    setText(c.voicePhone, "555-1234");
    setText(c.dataPhone, "555-9876");
    c.calls = 42;
    c.filesDownloaded = 7;
    c.kbDownloaded = 1234;
    c.filesUploaded = 3;
    c.kbUploaded = 567;
    c.messagesWritten = 12;
    c.lastCallDate = {{1, 2, 96}};
    c.lastCallTime = {{23, 5, 9}};
    c.expiryDate = {{12, 31, 99}};
    c.firstCallDate = {{6, 1, 90}};
    setText(host.system.sysopName, "Sam Sysop");
    setText(host.system.systemName, "Tavi Test BBS");
    setText(host.system.location, "Bergen, Norway");
    host.date = {{5, 6, 96}};
    host.time = {9, 5};
}

// Expands text on host in a buffer of exactly the size the door promises.
std::string expand(ScriptedHost& host, const std::string& text) {
    std::vector<char> buffer(macroBufferSize(text.size()));
    std::memcpy(buffer.data(), text.c_str(), text.size() + 1);
    char* result = nullptr;
    host.call([&] { result = expandMacroCodes(buffer.data()); });
    EXPECT_EQ(result, buffer.data());
    return buffer.data();
}

struct ExpandCase {
    const char* what;
    std::function<void(ScriptedHost&)> change;  // on top of fillRecords, or null
    const char* text;
    const char* expanded;
};

TEST(ExpandMacroCodes, Cases) {
    const ExpandCase cases[] = {
        // every code on its own
        {"sysop", nullptr, "%SYSOP", "Sam Sysop"},
        {"first sysop", nullptr, "%FIRSTSYSOP", "Sam"},
        {"last sysop", nullptr, "%LASTSYSOP", "Sysop"},
        {"system", nullptr, "%SYSTEM", "Tavi Test BBS"},
        {"system location alone", nullptr, "%SYSTEMLOCATION", "Bergen, Norway"},
        {"time at five past nine", nullptr, "%TIME", "09:05"},
        {"date in stored order", nullptr, "%DATE", "05/06/96"},
        {"name", nullptr, "%NAME", "Anna Lee"},
        {"first name", nullptr, "%FIRSTNAME", "Anna"},
        {"last name", nullptr, "%LASTNAME", "Lee"},
        {"handle", nullptr, "%HANDLE", "Annie"},
        {"city", nullptr, "%CITY", "Oslo"},
        {"country", nullptr, "%COUNTRY", "Norway"},
        {"voice number", nullptr, "%VOICENUMBER", "555-1234"},
        {"data number", nullptr, "%DATANUMBER", "555-9876"},
        {"level", nullptr, "%LEVEL", "50"},
        {"birth date", nullptr, "%BIRTHDATE", "03/14/70"},
        {"age 96 - 70", nullptr, "%AGE", "26"},
        {"expiry date", nullptr, "%EXPDATE", "12/31/99"},
        {"first call date", nullptr, "%FIRSTDATE", "06/01/90"},
        {"last call date", nullptr, "%LASTDATE", "01/02/96"},
        {"last call time with slashes", nullptr, "%LASTTIME", "23/05/09"},
        {"calls", nullptr, "%CALLS", "42"},
        {"messages", nullptr, "%MESSAGES", "12"},
        {"uploads", nullptr, "%UPL", "3"},
        {"upload kilobytes, not uploads and KB", nullptr, "%UPLKB", "567"},
        {"downloads", nullptr, "%DWNL", "7"},
        {"download kilobytes, not downloads and KB", nullptr, "%DWNLKB", "1234"},
        {"file codes vanish", nullptr, "[%FILENAME%FILEAREA%FILEDATE%FILETIME%FILEDESCRIPTION]", "[]"},

        // search rules
        {"no codes", nullptr, "Hello world, 100% sure", "Hello world, 100% sure"},
        {"empty text", nullptr, "", ""},
        {"a code used twice: only the first", nullptr, "%NAME and %NAME", "Anna Lee and %NAME"},
        {"lower and mixed case stay", nullptr, "%name %Name %nAME %Sysop", "%name %Name %nAME %Sysop"},
        {"unknown word and lone % stay", nullptr, "%FOO % %", "%FOO % %"},
        {"system before system location", nullptr, "%SYSTEM at %SYSTEMLOCATION", "Tavi Test BBS at Bergen, Norway"},
        {"system after system location", nullptr, "%SYSTEMLOCATION: %SYSTEM", "Bergen, Norway: Tavi Test BBS"},
        {"system location twice, no system", nullptr, "%SYSTEMLOCATION %SYSTEMLOCATION", "Bergen, Norway %SYSTEMLOCATION"},
        {"uploads beside upload kilobytes", nullptr, "%UPLKB KB in %UPL", "567 KB in 3"},
        {"downloads beside download kilobytes", nullptr, "%DWNLKB KB in %DWNL", "1234 KB in 7"},
        {"file name between two spaces", nullptr, "a %FILENAME b", "a  b"},
        {"a % before a code", nullptr, "%%NAME!", "%Anna Lee!"},
        {"codes run together", nullptr, "%NAME%CITY", "Anna LeeOslo"},

        // parts of names
        {"three-word caller", [](ScriptedHost& h) { setName(h.caller.name, "Anna Maria Lee"); },
         "%FIRSTNAME|%LASTNAME", "Anna|Maria Lee"},
        {"one-word caller", [](ScriptedHost& h) { setName(h.caller.name, "Cher"); }, "%FIRSTNAME|%LASTNAME", "Cher|Cher"},
        {"three-word sysop", [](ScriptedHost& h) { setText(h.system.sysopName, "Sam T Sysop"); },
         "%FIRSTSYSOP|%LASTSYSOP", "Sam|T Sysop"},
        {"one-word sysop", [](ScriptedHost& h) { setText(h.system.sysopName, "Root"); }, "%FIRSTSYSOP|%LASTSYSOP",
         "Root|Root"},
        {"split at a space only, not a tab", [](ScriptedHost& h) { setName(h.caller.name, "Anna\tB C"); },
         "%FIRSTNAME|%LASTNAME", "Anna\tB|C"},
        {"name ending in its space", [](ScriptedHost& h) { setName(h.caller.name, "Anna "); }, "%FIRSTNAME|%LASTNAME",
         "Anna|"},
        {"empty name", [](ScriptedHost& h) { setName(h.caller.name, ""); }, "<%NAME|%FIRSTNAME|%LASTNAME>", "<||>"},

        // ages from the year fields alone
        {"age whatever the months", [](ScriptedHost& h) { h.date = {{1, 1, 96}}; h.caller.birthDate = {{12, 31, 70}}; },
         "%AGE", "26"},
        {"born this year", [](ScriptedHost& h) { h.caller.birthDate = {{1, 1, 96}}; }, "%AGE", "0"},
        {"birth year above the current one: the century before",
         [](ScriptedHost& h) { h.date = {{5, 6, 26}}; }, "%AGE", "56"},

        // values searched by later codes
        {"sysop named with a later code", [](ScriptedHost& h) { setText(h.system.sysopName, "%NAME"); }, "%SYSOP",
         "Anna Lee"},
        {"caller named with an earlier code stays", [](ScriptedHost& h) { setName(h.caller.name, "%SYSOP"); },
         "%NAME", "%SYSOP"},
        {"system name holding the location code", [](ScriptedHost& h) { setText(h.system.systemName, "%SYSTEMLOCATION"); },
         "%SYSTEM", "Bergen, Norway"},
        {"handle holding a file code", [](ScriptedHost& h) { setName(h.caller.handle, "x%FILEDATEy"); }, "%HANDLE", "xy"},

        // numbers at their edges
        {"negative and extreme counts", [](ScriptedHost& h) { h.caller.calls = -1; h.caller.kbUploaded = INT32_MIN; },
         "%CALLS %UPLKB", "-1 -2147483648"},
        {"highest level", [](ScriptedHost& h) { h.caller.securityLevel = 65535; }, "%LEVEL", "65535"},
        {"date fields of three digits", [](ScriptedHost& h) { h.caller.expiryDate = {{255, 0, 100}}; }, "%EXPDATE",
         "255/00/100"},
    };
    for (const auto& c : cases) {
        ScriptedHost host;
        fillRecords(host);
        if (c.change) c.change(host);
        EXPECT_EQ(expand(host, c.text), c.expanded) << c.what;
    }
}

TEST(ExpandMacroCodes, ReadsTheRecordsAtEachExpansion) {
    ScriptedHost host;
    fillRecords(host);
    EXPECT_EQ(expand(host, "%TIME %NAME"), "09:05 Anna Lee");
    host.time = {23, 59};
    setName(host.caller.name, "Bob");
    EXPECT_EQ(expand(host, "%TIME %NAME"), "23:59 Bob");
}

// Every code in one text, every host string filling its whole array with no
// NUL, so that record strings end only at their array's end and system
// strings exceed a value's 99 characters.
TEST(ExpandMacroCodes, WorstCase) {
    ScriptedHost host;
    CallerRecord& c = host.caller;
    auto fill = [](char* field, size_t size, const std::string& s) {
        ASSERT_EQ(s.size(), size);
        std::memcpy(field, s.data(), size);
    };
    const std::string s99 = std::string(99, 's');
    fill(host.system.sysopName, kRecordTextSize, std::string(10, 'a') + " " + std::string(117, 'b'));
    fill(host.system.systemName, kRecordTextSize, std::string(128, 'S'));
    fill(host.system.location, kRecordTextSize, std::string(128, 'L'));
    fill(c.name, kNameSize, std::string(5, 'n') + " " + std::string(30, 'm'));
    fill(c.handle, kNameSize, std::string(36, 'h'));
    fill(c.country, kRecordTextSize, std::string(128, 'C'));
    fill(c.city, kRecordTextSize, std::string(128, 'T'));
    fill(c.voicePhone, kRecordTextSize, std::string(128, 'V'));
    fill(c.dataPhone, kRecordTextSize, std::string(128, 'D'));
    c.securityLevel = 65535;
    c.birthDate = c.expiryDate = c.firstCallDate = c.lastCallDate = {{255, 255, 255}};
    c.lastCallTime = {{255, 255, 255}};
    c.calls = c.messagesWritten = c.filesUploaded = c.kbUploaded = c.filesDownloaded = c.kbDownloaded = INT32_MIN;
    host.date = {{-128, -128, -128}};
    host.time = {-128, -128};

    const char* codes[] = {"%SYSOP", "%FIRSTSYSOP", "%LASTSYSOP", "%SYSTEM", "%SYSTEMLOCATION", "%TIME", "%DATE",
                           "%NAME", "%FIRSTNAME", "%LASTNAME", "%HANDLE", "%CITY", "%COUNTRY", "%VOICENUMBER",
                           "%DATANUMBER", "%LEVEL", "%BIRTHDATE", "%AGE", "%EXPDATE", "%FIRSTDATE", "%LASTDATE",
                           "%LASTTIME", "%CALLS", "%MESSAGES", "%UPL", "%UPLKB", "%DWNL", "%DWNLKB", "%FILENAME",
                           "%FILEAREA", "%FILEDATE", "%FILETIME", "%FILEDESCRIPTION"};
    const std::string date = "255/255/255";
    const std::string count = "-2147483648";
    const std::string values[] = {
        std::string(10, 'a') + " " + std::string(88, 'b'),  // cut at 99
        std::string(10, 'a'),
        std::string(99, 'b'),
        std::string(99, 'S'),
        std::string(99, 'L'),
        "-128:-128",
        "-128/-128/-128",
        std::string(5, 'n') + " " + std::string(30, 'm'),  // the whole 36 bytes, nothing beyond
        std::string(5, 'n'),
        std::string(30, 'm'),
        std::string(36, 'h'),
        std::string(99, 'T'),
        std::string(99, 'C'),
        std::string(99, 'V'),
        std::string(99, 'D'),
        "65535",
        date,
        "-283",  // -128 - 255, moved up one century
        date, date, date, date,
        count, count, count, count, count, count,
        "", "", "", "", "",
    };
    std::string text, expected;
    for (size_t i = 0; i < 33; ++i) {
        text += std::string("|") + codes[i];
        expected += "|" + values[i];
    }
    std::string got = expand(host, text);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_EQ(got, expected);
}

// Values full of codes at every length of text before them: the result stays
// inside the working buffer (the sanitizer build watches the bound).
TEST(ExpandMacroCodes, CodesInsideValuesStayInTheBuffer) {
    ScriptedHost host;
    std::string codes = "%FIRSTSYSOP%LASTSYSOP%SYSTEM%SYSTEMLOCATION%NAME%CITY%COUNTRY%DWNLKB%FILEDESCRIPTION";
    for (char* field : {host.system.sysopName, host.system.systemName, host.system.location, host.caller.country,
                        host.caller.city, host.caller.voicePhone, host.caller.dataPhone}) {
        std::memset(field, '%', kRecordTextSize);
        std::memcpy(field, codes.data(), codes.size());
    }
    std::memset(host.caller.name, '%', kNameSize);
    std::memcpy(host.caller.name, "%SYSOP %HANDLE", 14);
    std::memset(host.caller.handle, '%', kNameSize);
    std::memcpy(host.caller.handle, "%VOICENUMBER %DATANUMBER", 24);
    for (const std::string& text : {std::string("%SYSOP"), std::string("%SYSOP%NAME"), std::string("%%%%SYSOP%")}) {
        std::string got = expand(host, text);
        EXPECT_LT(got.size(), macroBufferSize(text.size())) << text;
    }
}

// ---- on the wall ----

std::string padded(const std::string& s, size_t n) { return (s + std::string(n, ' ')).substr(0, n); }

void prepareWall(ScriptedHost& host, int wallSize, bool macros) {
    host.load({"DATA", std::to_string(wallSize), macros ? "" : "M"});
}

TEST(ExpandMacroCodes, WallShowsExpansionCutAfter60AndKeepsTheEntryAsTyped) {
    for (bool macros : {true, false}) {
        ScriptedHost host;
        fillRecords(host);
        setText(host.system.systemName, std::string(50, 'S'));
        prepareWall(host, 5, macros);
        host.writeWallLine(1, "Newest", "Hi %FIRSTNAME");
        host.writeWallLine(5, "Oldest", "%SYSTEM greets %NAME at %TIME");
        host.output.clear();
        host.call([] { showWall(options.expandMacros, false); });

        // The record pads its text to 60 columns: a line that expansion
        // shortens keeps that padding, one that it lengthens is cut.
        std::string newest = macros ? "Hi Anna" + std::string(47, ' ') : padded("Hi %FIRSTNAME", 60);
        std::string oldest = macros ? std::string(50, 'S') + " greets An" : padded("%SYSTEM greets %NAME at %TIME", 60);
        auto line = [](const std::string& name, const std::string& text) {
            return "\x02" + padded(name, 17) + "\x03: \x07" + text + "\n";
        };
        EXPECT_EQ(host.output, line("Newest", newest) + line("Oldest", oldest)) << "macros " << macros;
        // The oldest line's entry keeps its codes, for each reader of the
        // history to expand for themselves.
        std::string record = host.readDataFile("TAVI_1LN.5");
        char entry[kHistoryEntrySize + 1];
        storedHistoryEntry(record.data(), record.size(), entry);
        EXPECT_EQ(std::string(entry), padded("Oldest", 17) + ": " + padded("%SYSTEM greets %NAME at %TIME", 60) + "\r")
            << "macros " << macros;
        // The stored line keeps its codes.
        EXPECT_EQ(host.readDataFile("TAVI_1LN.5"), wallRecord("Oldest", "%SYSTEM greets %NAME at %TIME"));
    }
}

}  // namespace
