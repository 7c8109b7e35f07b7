// The wall's stored files read as they are, for the sysop's tool: names,
// record fields byte for byte, the record's layout, history entries.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/dos_syscalls.h"

#include "tests/support/scripted_host.h"
#include "tests/support/wall_files.h"
#include "wall/data_files.h"
#include "wall/history_read.h"
#include "wall/wall_place.h"
#include "wall/wall_read.h"

namespace {

struct NameCase {
    const char* name;
    WallFileKind kind;
    int line;
    bool exactCase;
};

TEST(WallRead, FileNames) {
    const NameCase cases[] = {
        {"TAVI_1LN.1", kWallLineFile, 1, true},
        {"TAVI_1LN.15", kWallLineFile, 15, true},
        {"TAVI_1LN.999", kWallLineFile, 999, true},
        {"tavi_1ln.3", kWallLineFile, 3, false},
        {"Tavi_1Ln.3", kWallLineFile, 3, false},
        {"TAVI_1LN.0", kWallLineFile, 0, true},
        {"TAVI_1LN.01", kWallLineFile, 0, true},
        {"TAVI_1LN.", kWallLineFile, 0, true},
        {"TAVI_1LN.3X", kWallLineFile, 0, true},
        {"TAVI_1LN.-3", kWallLineFile, 0, true},
        {"TAVI_1LN.99999999999999999999", kWallLineFile, 1000000, true},
        {"TAVI_HST.LOG", kHistoryFile, 0, true},
        {"tavi_hst.log", kHistoryFile, 0, false},
        {"TAVI.LCK", kLockFile, 0, true},
        {"tavi.lck", kLockFile, 0, false},
        {"TAVI_LCK.SWP", kLockSwapFile, 0, true},
        {"Tavi_Lck.Swp", kLockSwapFile, 0, false},
        {"TAVI_LCK.NEW", kLockNewFile, 0, true},
        {"tavi_lck.new", kLockNewFile, 0, false},
        {"TAVI.INI", kNotWallFile, 0, true},
        {"TAVI_HST.LOG.bak", kNotWallFile, 0, false},
        {"notes.txt", kNotWallFile, 0, false},
    };
    for (const NameCase& c : cases) {
        WallFileName is = classifyWallFileName(c.name);
        EXPECT_EQ(is.kind, c.kind) << c.name;
        EXPECT_EQ(is.line, c.line) << c.name;
        if (c.kind != kNotWallFile) {
            EXPECT_EQ(is.exactCase, c.exactCase) << c.name;
        }
    }
}

struct FieldCase {
    const char* what;
    std::string bytes;
    std::string name;
    std::string text;
    bool whole;
};

TEST(WallRead, StoredFields) {
    std::string badTail = wallRecord("Anna", "Hi");
    badTail[100] = 'x';
    std::string noBlanks = wallRecord("Anna", "Hi");
    noBlanks[37] = 'x';
    std::string nulInName = wallRecord("Anna", "Hi");
    nulInName[2] = '\0';
    const FieldCase cases[] = {
        {"a record", wallRecord("Anna Lee", "Hello there"), "Anna Lee", "Hello there", true},
        {"control bytes kept", wallRecord("A\x1b[1m", "\x01red \x1b[2J"), "A\x1b[1m", "\x01red \x1b[2J", true},
        {"macros as typed", wallRecord("Sam", "Hi %NAME"), "Sam", "Hi %NAME", true},
        {"empty file", "", "", "", false},
        {"20 bytes", "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST", "", false},
        {"text to the end of a short file", std::string(39, 'N') + "tail", std::string(36, 'N'), "tail", false},
        {"long text runs to the NUL", std::string(39, 'N') + std::string(70, 'T') + std::string(1, '\0') + "zz",
         std::string(36, 'N'), std::string(70, 'T'), false},
        {"a NUL in the name", nulInName, "An", "Hi", false},
        {"no blanks after the name", noBlanks, "Anna", "Hi", false},
        {"non-zero tail", badTail, "Anna", "Hi", false},
        {"103 bytes", wallRecord("Anna", "Hi") + "x", "Anna", "Hi", false},
    };
    for (const FieldCase& c : cases) {
        char name[kWallNameColumns + 1];
        char text[kWallReadLimit + 1];
        storedWallFields(c.bytes.data(), c.bytes.size(), name, sizeof name, text, sizeof text);
        EXPECT_EQ(std::string(name), c.name) << c.what;
        EXPECT_EQ(std::string(text), c.text) << c.what;
        EXPECT_EQ(wholeWallRecord(c.bytes.data(), c.bytes.size()), c.whole) << c.what;
    }
}

TEST(WallRead, ReadsTheFileAsStored) {
    ScriptedHost host;
    host.writeDataFile("TAVI_1LN.1", wallRecord("Anna", "\x1b[2J%NAME"));
    host.load({"DATA"});
    char record[kWallReadLimit];
    int32_t length = 1;
    EXPECT_EQ(readWallFile(1, record, &length), kWallLineRead);
    EXPECT_EQ(std::string(record, static_cast<size_t>(length)), wallRecord("Anna", "\x1b[2J%NAME"));
    EXPECT_EQ(readWallFile(2, record, &length), kWallLineMissing);
    EXPECT_EQ(length, 0);
}

struct EntryCase {
    const char* what;
    std::string piece;
    HistoryEntryShape shape;
    std::string name;
    std::string text;
};

TEST(HistoryRead, EntryShapes) {
    const std::string full = historyEntry("Anna Lee", std::string(60, 'x'));
    const EntryCase cases[] = {
        {"80 bytes ending in CR", full, kEntryWellFormed, "Anna Lee", std::string(60, 'x')},
        {"short, CR LF", historyEntry("Bob", "Hi there"), kEntryWellFormed, "Bob", "Hi there"},
        {"colour code kept", historyEntry("Bob", "\x02Hi"), kEntryWellFormed, "Bob", "\x02Hi"},
        {"empty text", historyEntry("Bob", ""), kEntryWellFormed, "Bob", ""},
        {"no separator", "junk line\r\n", kEntryNoSeparator, "", "junk line"},
        {"cut short", historyEntry("Bob", "Hi there").substr(0, 24), kEntryNoLineEnd, "Bob", "Hi th"},
        {"CR alone before 80", historyEntry("Bob", "Hi").substr(0, 22), kEntryNoLineEnd, "Bob", "Hi"},
        {"LF alone", "Bob              : Hi\n", kEntryNoLineEnd, "Bob", "Hi"},
        // The door keeps a stored line's bytes, CP437 glyphs all, but CR and LF.
        {"CP437 glyph bytes kept", historyEntry("Bob\x18", "\x10go\x7f \x1b[2J\x09\x0c"), kEntryWellFormed,
         "Bob\x18", "\x10go\x7f \x1b[2J\x09\x0c"},
        {"NUL inside", std::string("Bob\0             : Hi\r\n", 23), kEntryStrayByte,
         std::string("Bob\0", 4), "Hi"},
        {"CR inside", historyEntry("Bob", "one\rtwo"), kEntryStrayByte, "Bob", "one\rtwo"},
    };
    for (const EntryCase& c : cases) {
        EXPECT_EQ(historyEntryShape(c.piece.data(), c.piece.size()), c.shape) << c.what;
        HistoryEntryFields f = historyEntryFields(c.piece.data(), c.piece.size());
        EXPECT_EQ(c.piece.substr(0, f.nameLength), c.name) << c.what;
        EXPECT_EQ(c.piece.substr(f.textOffset, f.textLength), c.text) << c.what;
    }
}

TEST(HistoryRead, PiecesAsTheViewerReadsThem) {
    ScriptedHost host;
    const std::string a = historyEntry("Anna", std::string(60, 'a'));  // 80 bytes, CR alone
    const std::string b = historyEntry("Bob", "short");
    host.writeDataFile("TAVI_HST.LOG", a + b + "tail");
    host.load({"DATA"});
    HistoryReader* log = openHistoryForReading();
    ASSERT_NE(log, nullptr);
    char piece[kHistoryEntrySize + 1];
    std::vector<std::string> pieces;
    for (size_t got; (got = readHistoryPiece(log, piece)) > 0;) pieces.emplace_back(piece, got);
    closeHistoryReader(log);
    EXPECT_EQ(pieces, (std::vector<std::string>{a, b, "tail"}));
}

// A log of entries of every length from 0 to 99 bytes, some ending in LF
// alone, some in CR LF, some holding NUL bytes, some with no line end,
// repeated past several of the reader's large reads.
std::string entriesOfEveryLength() {
    std::string log;
    for (int round = 0; log.size() < 900 * 1024; ++round) {
        for (int length = 0; length < 100; ++length) {
            std::string e(static_cast<size_t>(length), static_cast<char>('a' + (length + round) % 26));
            if (length % 7 == 3) e[static_cast<size_t>(length) / 2] = '\0';
            if (length % 3 == 0) e += "\r\n";
            else if (length % 3 == 1) e += "\n";
            log += e;
        }
    }
    return log;
}

TEST(HistoryRead, LargeReadsCutTheViewersPieces) {
    ScriptedHost host;
    const std::string log = entriesOfEveryLength();
    host.writeDataFile("TAVI_HST.LOG", log);
    host.load({"DATA"});
    char path[kDoorPathSize];
    ASSERT_TRUE(historyPath(path, sizeof path));

    std::vector<std::string> viewer;
    DosStream* stream = dosStreamOpen(path);
    ASSERT_NE(stream, nullptr);
    char piece[kHistoryEntrySize + 1];
    for (size_t got; (got = dosStreamGets(piece, sizeof piece, stream)) > 0;) viewer.emplace_back(piece, got);
    dosStreamClose(stream);

    dosResetSyscalls();
    HistoryReader* reader = openHistoryForReading();
    ASSERT_NE(reader, nullptr);
    std::vector<std::string> tool;
    for (size_t got; (got = readHistoryPiece(reader, piece)) > 0;) {
        EXPECT_EQ(piece[got], '\0');
        tool.emplace_back(piece, got);
    }
    EXPECT_FALSE(historyReadFailed(reader));
    closeHistoryReader(reader);
    long calls = dosSyscallCount();
    ASSERT_EQ(tool.size(), viewer.size());
    for (size_t i = 0; i < tool.size(); ++i) ASSERT_EQ(tool[i], viewer[i]) << "piece " << i;
    // An open (three calls), a read for each 256 KiB and one at the end, a
    // close: not a read for each six entries.
    EXPECT_LE(calls, 3 + static_cast<long>(log.size() / (256 * 1024)) + 2 + 1) << log.size() << " bytes";
}

TEST(HistoryRead, AFailedReadIsNoEndOfTheLog) {
    ScriptedHost host;
    host.writeDataFile("TAVI_HST.LOG", historyEntry("Anna", "one") + historyEntry("Bob", "two"));
    host.load({"DATA"});
    dosResetSyscalls();
    HistoryReader* reader = openHistoryForReading();
    ASSERT_NE(reader, nullptr);
    dosFailNthCall(1, EIO);
    char piece[kHistoryEntrySize + 1];
    EXPECT_EQ(readHistoryPiece(reader, piece), 0u);
    EXPECT_TRUE(historyReadFailed(reader));
    closeHistoryReader(reader);
    dosResetSyscalls();
}

}  // namespace
