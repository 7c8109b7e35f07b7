// Files that other programs, crashes or vandals left behind: each has a
// defined outcome, and none crashes the door or damages the wall.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/scripted_host.h"

namespace {

std::string padded(const std::string& s, size_t n) { return (s + std::string(n, ' ')).substr(0, n); }

std::string shown(const std::string& name17, const std::string& text) {
    return "\x02" + name17 + "\x03: \x07" + text + "\n";
}

// Runs the door on one wall file and quits at the question; returns the
// line the wall showed (empty when it showed none).
std::string wallLineShownFor(const std::string& bytes) {
    ScriptedHost host;
    host.writeSystemFile("TAVI.INI", "USE_CURSKEYS=N\n");
    host.writeDataFile("TAVI_1LN.1", bytes);
    host.yesNo(false);
    host.run({"DATA", "M"});
    size_t at = host.output.find('\x02');
    return at == std::string::npos ? "" : host.output.substr(at, host.output.find('\n', at) - at + 1);
}

TEST(BadInput, WallFilesOfEveryAwkwardSize) {
    // A record with a control byte in its text, then junk beyond it.
    std::string record = wallRecord("Anna", "Hi\x1b[2Jthere");
    std::string file = record + std::string(4096, '\x07');
    const std::string anna = padded("Anna", 17);
    // The escape and every other byte that moves the cursor become blanks.
    const std::string text = padded("Hi [2Jthere", 60);
    struct Case {
        size_t size;
        std::string line;
    } cases[] = {
        {0, shown(std::string(17, ' '), "")},
        {1, shown(padded("A", 17), "")},
        {38, shown(anna, "")},
        {39, shown(anna, "")},
        {101, shown(anna, text)},
        {102, shown(anna, text)},
        {103, shown(anna, text)},
        {120, shown(anna, text)},
        {4096, shown(anna, text)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wallLineShownFor(file.substr(0, c.size)), c.line) << c.size << " bytes";
    }
    // Without the record's NUL the text runs on to the 120-byte limit, and
    // the wall still shows only its 60 columns.
    std::string noNul = padded("Bob", 39) + std::string(200, 'x');
    EXPECT_EQ(wallLineShownFor(noNul), shown(padded("Bob", 17), std::string(60, 'x')));
    // Layout bytes in the name and text; colour codes stay.
    EXPECT_EQ(wallLineShownFor(padded("Ann\fa", 39) + "one\rtwo\nthree\tfour\x03" "five"),
              shown(padded("Ann a", 17), "one two three four\x03" "five"));
    // NULs everywhere: an empty name and an empty text.
    EXPECT_EQ(wallLineShownFor(std::string(102, '\0')), shown(std::string(17, ' '), ""));
}

// Views the history log holding bytes, pressing ESC at the first page
// prompt; returns the output.
std::string viewLog(ScriptedHost& host) {
    host.keys("\x1b[D\r");  // the lightbar: Left from Quit is View History
    host.keys("\x1b");      // ESC at the first page prompt
    host.keys("\x1b[C\r"); // from View History, Right wraps to Quit
    host.run({"DATA", "M"});
    return host.output;
}

TEST(BadInput, HistoryLogsWithoutLineFeedsOrWithLoneCarriageReturns) {
    struct Case {
        const char* what;
        std::string log;
        int pieces;  // entries the first viewing shows before any prompt
    } cases[] = {
        {"no LF at all: 80-byte pieces", std::string(80 * 3, 'a'), 3},
        {"lone CRs stay inside their pieces", std::string(40, 'b') + "\r" + std::string(79, 'c') + "\r", 2},
        {"an LF ends a piece early", "short\nx\n", 2},
    };
    for (const auto& c : cases) {
        ScriptedHost host;
        host.writeDataFile("TAVI_HST.LOG", c.log);
        host.keys("\x1b[D\r");  // View History
        host.keys("\x1b[C\r");  // then Quit
        host.run({"DATA", "M"});
        size_t count = 0;
        for (size_t at = host.output.find("\x07: \x06"); at != std::string::npos;
             at = host.output.find("\x07: \x06", at + 1)) {
            ++count;
        }
        EXPECT_EQ(count, static_cast<size_t>(c.pieces)) << c.what;
    }
}

TEST(BadInput, HistoryEntryWithControlBytesKeepsItsRow) {
    ScriptedHost host;
    host.writeDataFile("TAVI_HST.LOG", padded("Ann\f\x1b[2J", 17) + ": " + padded("a\tb\x08" "c", 60) + "\r");
    host.keys("\x1b[D\r");  // View History
    host.keys("\x1b[C\r");  // then Quit
    host.run({"DATA", "M"});
    EXPECT_NE(host.output.find("\x01" + padded("Ann  [2J", 17) + "\x07: \x06" + padded("a b c", 58) + " \n"),
              std::string::npos);
}

TEST(BadInput, HugeSparseHistoryLogShowsItsFirstPageAtOnce) {
    ScriptedHost host;
    std::string path = host.dataPath("TAVI_HST.LOG");
    std::string start;
    for (int i = 0; i < 20; ++i) start += padded("N" + std::to_string(i), 17) + ": " + padded("entry", 60) + "\r";
    writeFileBytes(path, start);
    ASSERT_EQ(truncate(path.c_str(), 1LL << 30), 0);  // 1 GB, nearly all a hole
    std::string out = viewLog(host);
    EXPECT_NE(out.find("\x01" + padded("N15", 17) + "\x07: "), std::string::npos);
    EXPECT_EQ(out.find(padded("N16", 17)), std::string::npos) << "only the first page is read";
}

TEST(BadInput, IniFileOfBinaryJunkChangesNothing) {
    ScriptedHost host;
    std::string junk;
    for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 7919) & 0xFF);
    host.writeSystemFile("TAVI.INI", junk + "\nFREE_ALIAS\n=Y\n" + std::string(1, '\0') + "USE_CURSKEYS=N");
    host.keys("\r");  // the menu is still on: Enter on Quit
    host.run({"DATA"});
    EXPECT_TRUE(host.exited);
    EXPECT_FALSE(host.eventsNamed("move_cursor").empty()) << "the menu ran";
}

TEST(BadInput, DataDirectoryThatIsAFileOrIsMissing) {
    for (const char* kind : {"file", "missing"}) {
        ScriptedHost host;
        std::string dir = host.root() + "/wall";
        if (std::string(kind) == "file") writeFileBytes(dir, "not a directory");
        host.writeSystemFile("TAVI.INI", "USE_CURSKEYS=N\n");
        host.yesNo(true);
        host.line("a line with nowhere to go");
        host.run({dir});
        // The wall shows no lines and the line is not stored anywhere.
        EXPECT_EQ(host.output.find('\x02'), std::string::npos) << kind;
        if (std::string(kind) == "file") {
            EXPECT_EQ(readFileBytes(dir), "not a directory") << kind;
        } else {
            EXPECT_FALSE(fileExists(dir)) << kind;
        }
    }
}

}  // namespace
