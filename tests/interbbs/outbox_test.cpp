// The journal of noted lines: every line noted once, read back in order,
// marked exported once, whatever moment a run dies at.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <set>
#include <string>
#include <vector>

#include "interbbs/crc32.h"
#include "interbbs/outbox.h"
#include "platform/dos_syscalls.h"
#include "tests/support/scripted_host.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int64_t kNow = 1767225600;

// Random bits of none: a serial is then the clock's seconds, or the last
// one and 1, as the known bytes below hold them.
ssize_t noRandomBits(void* buffer, size_t count, unsigned) {
    std::memset(buffer, 0, count);
    return static_cast<ssize_t>(count);
}

struct Journal {
    ScriptedHost host;  // for the BBS log
    TempDir tmp;
    std::string path = tmp.path() + "/" + kOutboxFileName;

    // The clock is the test's (kNow), and so are a serial's random bits,
    // unless the kernel's are asked for.
    explicit Journal(bool kernelsRandomBits = false) {
        host.install();
        dosSetSyscall("getrandom", kernelsRandomBits ? nullptr : reinterpret_cast<DosSyscallPtr>(noRandomBits));
    }
    ~Journal() { dosSetSyscall("getrandom", nullptr); }

    uint32_t note(const std::string& name, const std::string& text, int64_t when = kNow, uint64_t id = 0) {
        uint32_t serial = 0;
        char why[256] = "";
        EXPECT_TRUE(noteOutgoingLine(path.c_str(), name.c_str(), text.c_str(), FtnTime{when, 60}, id, &serial,
                                     why, sizeof why))
            << why;
        return serial;
    }
    std::vector<NotedLine> pending(PendingLines* found = nullptr, int max = 100) {
        std::vector<NotedLine> lines(static_cast<size_t>(max));
        PendingLines ignored;
        if (found == nullptr) found = &ignored;
        char why[256] = "";
        EXPECT_TRUE(readPendingLines(path.c_str(), lines.data(), max, found, why, sizeof why)) << why;
        lines.resize(static_cast<size_t>(found->count));
        return lines;
    }
    void mark(uint32_t serial) {
        char why[256] = "";
        EXPECT_TRUE(markLinesExported(path.c_str(), serial, why, sizeof why)) << why;
    }
    uint32_t exported() {
        uint32_t serial = 99;
        EXPECT_TRUE(readExportedMark(path.c_str(), &serial, nullptr, 0));
        return serial;
    }
};

// ---- the files' bytes, as a known version writes them ----

// The journal's header: the signature "TAVIIBO" and ^Z, version 1, the last
// serial given out (1767225601), the serial up to which lines are exported,
// where the export's last look for the board's own lines stopped (8 zeros:
// none yet; see TheHeaderKeepsWhereTheLookForSentLinesStopped) and the
// CRC-32 of the 28 bytes before it.
const char kHeaderNoneExported[] =
    "54 41 56 49 49 42 4f 1a  01 00 00 00  01 b9 55 69  00 00 00 00  00 00 00 00 00 00 00 00  f2 0d 6e 4b";
const char kHeaderFirstExported[] =  // exported up to 1767225600
    "54 41 56 49 49 42 4f 1a  01 00 00 00  01 b9 55 69  00 b9 55 69  00 00 00 00 00 00 00 00  07 37 55 c0";

// Two records of 128 bytes: the serial, the UTC seconds in 64 bits, the UTC
// offset in minutes in 16, 2 zeros, the name in 36 bytes and the text in 60
// (NUL-filled), the wall's id of the line in 64 bits, 4 zeros and the CRC-32
// of the 124 bytes before it.
const char kRecords[] =
    // Anna Lee's "Hello there", serial 1767225600 (the clock), added at that
    // second at UTC+1, the wall's id 0x0123456789abcdef.
    "00 b9 55 69  00 b9 55 69 00 00 00 00  3c 00  00 00"
    "41 6e 6e 61 20 4c 65 65"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00 00 00 00 00"
    "48 65 6c 6c 6f 20 74 68 65 72 65"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  00"
    "ef cd ab 89 67 45 23 01  00 00 00 00  f5 4f 22 9d"
    // Bob's "Same second", serial 1767225601 (ahead of the clock), at UTC-5,
    // without an id (as every line noted before ids were kept).
    "01 b9 55 69  00 b9 55 69 00 00 00 00  d4 fe  00 00"
    "42 6f 62"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  00"
    "53 61 6d 65 20 73 65 63 6f 6e 64"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  00"
    "00 00 00 00 00 00 00 00  00 00 00 00  bd 9c 59 e0";

// TAVI_IBO.SER: the signature "TAVISER" and ^Z, the serial given out ahead
// of the clock, the CRC-32 of the 12 bytes before it.
const char kSerialAheadOfTheClock[] = "54 41 56 49 53 45 52 1a  01 b9 55 69  53 78 48 b2";  // 1767225601
const char kSerialFarAhead[] = "54 41 56 49 53 45 52 1a  e8 bc 55 69  0a b4 f4 1f";         // 1767226600

std::string serialPath(const Journal& j) { return j.tmp.path() + "/TAVI_IBO.SER"; }

TEST(OutboxBytes, Crc32OfKnownTexts) {
    const struct {
        const char* text;
        uint32_t crc;
    } cases[] = {
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"123456789", 0xCBF43926u},  // the check value of CRC-32
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const auto& c : cases) EXPECT_EQ(crc32(c.text, std::strlen(c.text)), c.crc) << c.text;
    // A sum goes on from where it stopped.
    EXPECT_EQ(crc32("56789", 5, crc32("1234", 4)), 0xCBF43926u);
}

TEST(OutboxBytes, NotesAndAMarkWriteTheKnownBytes) {
    Journal j;
    EXPECT_EQ(j.note("Anna Lee", "Hello there", kNow, 0x0123456789abcdefu), static_cast<uint32_t>(kNow));
    EXPECT_FALSE(fileExists(serialPath(j)));  // a serial of the clock's needs no keeping
    uint32_t serial = 0;
    ASSERT_TRUE(noteOutgoingLine(j.path.c_str(), "Bob", "Same second", FtnTime{kNow, -300}, 0, &serial, nullptr, 0));
    EXPECT_EQ(serial, static_cast<uint32_t>(kNow + 1));
    EXPECT_EQ(readFileBytes(j.path), bytesOfHex(kHeaderNoneExported) + bytesOfHex(kRecords));
    EXPECT_EQ(readFileBytes(serialPath(j)), bytesOfHex(kSerialAheadOfTheClock));

    j.mark(static_cast<uint32_t>(kNow));
    EXPECT_EQ(readFileBytes(j.path), bytesOfHex(kHeaderFirstExported) + bytesOfHex(kRecords));
}

TEST(OutboxBytes, ReadsTheKnownBytes) {
    Journal j;
    writeFileBytes(j.path, bytesOfHex(kHeaderNoneExported) + bytesOfHex(kRecords));
    EXPECT_EQ(j.exported(), 0u);
    PendingLines found;
    std::vector<NotedLine> lines = j.pending(&found);
    EXPECT_EQ(found.damaged, 0);
    EXPECT_FALSE(found.headerDamaged);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].serial, static_cast<uint32_t>(kNow));
    EXPECT_EQ(lines[0].written.utcSeconds, kNow);
    EXPECT_EQ(lines[0].written.utcOffsetMinutes, 60);
    EXPECT_STREQ(lines[0].name, "Anna Lee");
    EXPECT_STREQ(lines[0].text, "Hello there");
    EXPECT_EQ(lines[0].lineId, 0x0123456789abcdefu);
    EXPECT_EQ(lines[1].serial, static_cast<uint32_t>(kNow + 1));
    EXPECT_EQ(lines[1].written.utcSeconds, kNow);
    EXPECT_EQ(lines[1].written.utcOffsetMinutes, -300);
    EXPECT_STREQ(lines[1].name, "Bob");
    EXPECT_STREQ(lines[1].text, "Same second");
    EXPECT_EQ(lines[1].lineId, 0u);

    writeFileBytes(j.path, bytesOfHex(kHeaderFirstExported) + bytesOfHex(kRecords));
    EXPECT_EQ(j.exported(), static_cast<uint32_t>(kNow));
    lines = j.pending(&found);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_STREQ(lines[0].name, "Bob");
    // The header's last serial is where the next one goes on from.
    EXPECT_EQ(j.note("Carl", "next", kNow), static_cast<uint32_t>(kNow + 2));
}

TEST(OutboxBytes, ReadsTheKnownSerialFile) {
    // Without a journal, or with its header damaged, the serial kept beside
    // it is what the next one goes on above.
    for (bool damagedHeader : {false, true}) {
        Journal j;
        writeFileBytes(serialPath(j), bytesOfHex(kSerialFarAhead));
        if (damagedHeader) writeFileBytes(j.path, std::string(kOutboxHeaderSize, 'x'));
        EXPECT_EQ(j.note("Anna", "after the loss", kNow), static_cast<uint32_t>(kNow + 1001)) << damagedHeader;
    }
}

TEST(Outbox, NoteReadMark) {
    Journal j;
    EXPECT_TRUE(j.pending().empty());  // no journal yet: nothing pending
    EXPECT_EQ(j.exported(), 0u);

    uint32_t a = j.note("Anna", "first line", kNow);
    uint32_t b = j.note("Bob", "second line", kNow);
    uint32_t c = j.note("Carl", "third line", kNow - 100);  // the clock went back
    EXPECT_GE(a, static_cast<uint32_t>(kNow));
    EXPECT_GT(b, a);
    EXPECT_GT(c, b);

    std::vector<NotedLine> lines = j.pending();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].serial, a);
    EXPECT_STREQ(lines[0].name, "Anna");
    EXPECT_STREQ(lines[0].text, "first line");
    EXPECT_EQ(lines[0].written.utcSeconds, kNow);
    EXPECT_EQ(lines[0].written.utcOffsetMinutes, 60);
    EXPECT_STREQ(lines[2].name, "Carl");
    EXPECT_EQ(lines[2].written.utcSeconds, kNow - 100);

    PendingLines found;
    EXPECT_EQ(j.pending(&found, 2).size(), 2u);
    EXPECT_TRUE(found.more);

    j.mark(b);
    EXPECT_EQ(j.exported(), b);
    lines = j.pending();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].serial, c);
    j.mark(a);  // a mark never moves back
    EXPECT_EQ(j.exported(), b);
    EXPECT_EQ(j.pending().size(), 1u);

    // Once every line is exported the records go, the serials stay.
    j.mark(c);
    EXPECT_TRUE(j.pending().empty());
    EXPECT_EQ(readFileBytes(j.path).size(), static_cast<size_t>(kOutboxHeaderSize));
    EXPECT_GT(j.note("Dora", "after the export", 5), c);
}

TEST(Outbox, NamesAndTextsAsTheWallHoldsThem) {
    Journal j;
    j.note(std::string(40, 'N') + "\x01", "tab\there\r\x1b[2J" + std::string(70, 't'));
    std::vector<NotedLine> lines = j.pending();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(std::string(lines[0].name), std::string(36, 'N'));
    EXPECT_EQ(std::string(lines[0].text), "tabhere[2J" + std::string(50, 't'));
}

TEST(Outbox, DamageIsSkippedNeverLost) {
    Journal j;
    uint32_t a = j.note("Anna", "one");
    uint32_t b = j.note("Bob", "two");
    uint32_t c = j.note("Carl", "three");

    // A record whose bytes changed is skipped and counted.
    std::string bytes = readFileBytes(j.path);
    bytes[kOutboxHeaderSize + kOutboxRecordSize + 20] ^= 0x40;
    writeFileBytes(j.path, bytes);
    PendingLines found;
    std::vector<NotedLine> lines = j.pending(&found);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].serial, a);
    EXPECT_EQ(lines[1].serial, c);
    EXPECT_EQ(found.damaged, 1);

    // A record cut short (a copy cut off, say) is cut off by the next note,
    // and the BBS log says which line that loses.
    bytes = readFileBytes(j.path);
    std::string cut = bytes.substr(kOutboxHeaderSize, 60);
    writeFileBytes(j.path, bytes + cut);
    EXPECT_EQ(j.pending().size(), 2u);
    uint32_t d = j.note("Dora", "four");
    ASSERT_EQ(j.host.log.size(), 1u);
    EXPECT_NE(j.host.log[0].find("ended in a noted line cut short (60 of its 128 bytes), which is cut off and not "
                                 "sent to the other BBSes: \"Anna\" \"one\""),
              std::string::npos)
        << j.host.log[0];
    EXPECT_GT(d, c);
    EXPECT_EQ(readFileBytes(j.path).size(), static_cast<size_t>(kOutboxHeaderSize + 4 * kOutboxRecordSize));
    EXPECT_EQ(j.pending().size(), 3u);

    // A damaged header: no line is lost to it, every record counts as
    // pending again, and serials go on above the last one.
    j.mark(c);
    EXPECT_EQ(j.pending().size(), 1u);
    bytes = readFileBytes(j.path);
    bytes[16] ^= 0x01;
    writeFileBytes(j.path, bytes);
    lines = j.pending(&found);
    EXPECT_TRUE(found.headerDamaged);
    EXPECT_EQ(lines.size(), 3u);
    EXPECT_GT(j.note("Emil", "five", 0), d);
    (void)b;
}

TEST(Outbox, ALineNotedAgainAfterACrashCutItsRecordShortIsNotLogged) {
    // The line being noted when a run died, its record cut short at a
    // length that holds some of its name: noted again, nothing said.
    for (int cut : {17, 60, 120, 127}) {
        Journal j;
        j.note("Anna", "one", kNow, 7);
        j.note("Bob", "two", kNow, 8);
        std::string bytes = readFileBytes(j.path);
        writeFileBytes(j.path, bytes.substr(0, kOutboxHeaderSize + kOutboxRecordSize + static_cast<size_t>(cut)));
        j.note("Bob", "two", kNow + 1, 8);
        std::vector<NotedLine> lines = j.pending();
        ASSERT_EQ(lines.size(), 2u) << cut;
        EXPECT_STREQ(lines[1].text, "two") << cut;
        EXPECT_TRUE(j.host.log.empty()) << cut << ": " << j.host.log[0];
    }
}

TEST(Outbox, SerialsNeverRepeatWhenTheJournalLosesItsHeaderAfterABurst) {
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> damage;
    };
    const Case cases[] = {
        {"the journal deleted", [](const std::string& path) { unlink(path.c_str()); }},
        {"its header zeroed", [](const std::string& path) {
             std::string bytes = readFileBytes(path);
             bytes.replace(0, kOutboxHeaderSize, std::string(kOutboxHeaderSize, '\0'));
             writeFileBytes(path, bytes);
         }},
        {"its header's CRC broken", [](const std::string& path) {
             std::string bytes = readFileBytes(path);
             bytes[13] ^= 0x10;
             writeFileBytes(path, bytes);
         }},
        {"cut to nothing", [](const std::string& path) { writeFileBytes(path, ""); }},
    };
    for (const Case& c : cases) {
        Journal j;
        // A burst: 50 lines in one second run the serials ahead of the clock;
        // all exported, the journal keeps only its header.
        std::set<uint32_t> given;
        uint32_t last = 0;
        for (int i = 0; i < 50; ++i) given.insert(last = j.note("Anna", "burst " + std::to_string(i), kNow));
        j.mark(last);
        ASSERT_EQ(readFileBytes(j.path).size(), static_cast<size_t>(kOutboxHeaderSize)) << c.what;
        c.damage(j.path);
        uint32_t next = j.note("Bob", "after the damage", kNow + 2);
        EXPECT_EQ(given.count(next), 0u) << c.what << ": serial " << next << " given out again";
        EXPECT_GT(next, last) << c.what;
    }
}

// The directories an fsync of the DOS layer committed.
std::vector<ino_t> directoriesCommitted;
int recordDirectoryCommit(int fd) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) directoriesCommitted.push_back(st.st_ino);
    return fsync(fd);
}

// Each file of the outbox has its name committed to the disk when it is
// made, and only then: the journal with the first line, TAVI_IBO.SER with the
// first serial given out ahead of the clock.
TEST(Outbox, EachFileItMakesHasItsNameCommittedOnce) {
    Journal j;
    struct stat dir;
    ASSERT_EQ(stat(j.tmp.path().c_str(), &dir), 0);
    directoriesCommitted.clear();
    ASSERT_TRUE(dosSetSyscall("fsync", reinterpret_cast<DosSyscallPtr>(recordDirectoryCommit)));
    j.note("Anna", "one", kNow);
    EXPECT_EQ(directoriesCommitted, std::vector<ino_t>{dir.st_ino}) << "the journal made";
    j.note("Anna", "two", kNow);
    EXPECT_TRUE(fileExists(j.tmp.path() + "/TAVI_IBO.SER"));
    EXPECT_EQ(directoriesCommitted, std::vector<ino_t>(2, dir.st_ino)) << "the serial file made";
    j.note("Anna", "three", kNow);
    j.note("Anna", "four", kNow + 60);
    EXPECT_EQ(directoriesCommitted.size(), 2u) << "nothing more made";
    dosResetSyscalls();
}

TEST(Outbox, SerialsRiseButCannotBeTold) {
    // Two boards noting lines in the same seconds: each serial at least the
    // clock's seconds and above the one before, and no stranger who knows
    // the clock, or the last serial, can tell the next.
    Journal a(true), b(true);
    std::vector<uint32_t> serialsA, serialsB;
    std::set<uint32_t> steps;
    for (int i = 0; i < 40; ++i) {
        serialsA.push_back(a.note("Anna", "line " + std::to_string(i), kNow));
        serialsB.push_back(b.note("Anna", "line " + std::to_string(i), kNow));
        EXPECT_GE(serialsA.back(), static_cast<uint32_t>(kNow));
        if (i > 0) {
            EXPECT_GT(serialsA[static_cast<size_t>(i)], serialsA[static_cast<size_t>(i) - 1]);
            steps.insert(serialsA[static_cast<size_t>(i)] - serialsA[static_cast<size_t>(i) - 1]);
        }
    }
    EXPECT_NE(serialsA, serialsB);
    EXPECT_GT(steps.size(), 1u);
    // The first serial of a journal: the clock's seconds and random bits.
    std::set<uint32_t> firsts;
    for (int i = 0; i < 8; ++i) {
        Journal c(true);
        firsts.insert(c.note("Anna", "alone", kNow));
    }
    EXPECT_GT(firsts.size(), 1u);
    for (uint32_t first : firsts) EXPECT_LE(first, static_cast<uint32_t>(kNow) + 255);
    // Up to the last serial there is.
    EXPECT_EQ(nextMsgidSerial(0xFFFFFFFEu, kNow), 0xFFFFFFFFu);
    EXPECT_EQ(nextMsgidSerial(0xFFFFFFFFu, kNow), 0u);
}

TEST(Outbox, TheHeaderKeepsWhereTheLookForSentLinesStopped) {
    // A journal whose lines are all exported, as every version writes it:
    // the signature, the version (1), the last serial (69560000), the serial
    // exported up to (the same), eight bytes of zeros, the CRC-32 of the 28
    // bytes before it.
    Journal j;
    writeFileBytes(j.path, bytesOfHex("54 41 56 49 49 42 4f 1a 01 00 00 00 00 00 56 69 00 00 56 69 00 00 00 00 00 00 00 00 "
                                   "4d 3e ff 29"));
    SentLinesLook look = {9, 9};
    char why[256] = "";
    ASSERT_TRUE(readSentLinesLook(j.path.c_str(), &look, why, sizeof why)) << why;
    EXPECT_EQ(look.next, 0u);
    EXPECT_EQ(look.check, 0u);
    EXPECT_EQ(j.exported(), 0x69560000u);
    // The look (message 102 hex next, check a1b2c3d4) in the eight bytes,
    // the last serial raised, and kept beside the journal too: a signature,
    // the serial, the CRC-32 of the 12 bytes before it.
    ASSERT_TRUE(noteSentLinesLook(j.path.c_str(), SentLinesLook{0x102, 0xa1b2c3d4}, 0x69560100, why, sizeof why))
        << why;
    const std::string header = bytesOfHex("54 41 56 49 49 42 4f 1a 01 00 00 00 00 01 56 69 00 00 56 69 02 01 00 00 d4 c3 b2 a1 "
                                       "ff b0 ab 39");
    EXPECT_EQ(readFileBytes(j.path), header);
    EXPECT_EQ(readFileBytes(j.tmp.path() + "/TAVI_IBO.SER"), bytesOfHex("54 41 56 49 53 45 52 1a 00 01 56 69 5d e3 94 ea"));
    ASSERT_TRUE(readSentLinesLook(j.path.c_str(), &look, why, sizeof why)) << why;
    EXPECT_EQ(look.next, 0x102u);
    EXPECT_EQ(look.check, 0xa1b2c3d4u);
    // A note and a mark keep it; the next serial goes on above.
    uint32_t serial = j.note("Anna", "after the look", kNow);
    EXPECT_GT(serial, 0x69560100u);
    j.mark(serial);
    EXPECT_EQ(readFileBytes(j.path).substr(20, 8), header.substr(20, 8));
}

TEST(Outbox, AJournalPastTwoGibibytesStillTakesAndGivesItsLines) {
    Journal j;
    j.note("Anna", "before the hole");
    // Sparse: a hole of zeros that reads back as damaged records, then a
    // line noted past 2 GiB and read back from there.
    const off_t big = (off_t{1} << 31) + 10 * kOutboxRecordSize + kOutboxHeaderSize;
    ASSERT_EQ(truncate(j.path.c_str(), big), 0) << std::strerror(errno);
    uint32_t b = j.note("Bob", "past two gibibytes");
    PendingLines found;
    std::vector<NotedLine> lines = j.pending(&found);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_STREQ(lines[1].text, "past two gibibytes");
    EXPECT_EQ(found.damaged, (int64_t{1} << 31) / kOutboxRecordSize + 10 - 1);
    j.mark(b);
    EXPECT_EQ(readFileBytes(j.path).size(), static_cast<size_t>(kOutboxHeaderSize));
}

// What a journal holds, as sets of serials and texts.
struct Contents {
    std::vector<uint32_t> serials;  // pending, in order
    std::set<std::string> texts;
    uint32_t exported;
};

Contents contents(const std::string& path) {
    Contents c;
    std::vector<NotedLine> lines(64);
    PendingLines found;
    EXPECT_TRUE(readPendingLines(path.c_str(), lines.data(), 64, &found, nullptr, 0));
    for (int i = 0; i < found.count; ++i) {
        c.serials.push_back(lines[static_cast<size_t>(i)].serial);
        c.texts.insert(lines[static_cast<size_t>(i)].text);
    }
    EXPECT_TRUE(readExportedMark(path.c_str(), &c.exported, nullptr, 0));
    return c;
}

TEST(Outbox, TheLastLineNotedAgainUnderItsIdIsNotedOnce) {
    Journal j;
    uint32_t a = j.note("Anna", "told twice", kNow, 0x1234);
    EXPECT_EQ(j.note("Anna", "told twice", kNow, 0x1234), a);
    uint32_t b = j.note("Anna", "told twice", kNow, 0x1235);
    EXPECT_GT(b, a);
    // Lines without an id are never taken for one another.
    uint32_t c = j.note("Bob", "same words");
    EXPECT_GT(j.note("Bob", "same words"), c);
    std::vector<NotedLine> lines = j.pending();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].lineId, 0x1234u);
    EXPECT_EQ(lines[1].lineId, 0x1235u);
    EXPECT_EQ(lines[2].lineId, 0u);
}

TEST(Outbox, EveryFailingCallOfANote) {
    // Every system call of a note, and of a mark, made to fail in turn: the
    // lines already noted stay pending, the new one is there once or not at
    // all, and the next note still gets a serial above every other.
    long calls[2] = {0, 0};
    for (int op = 0; op < 2; ++op) {
        Journal j;
        j.note("Anna", "one");
        j.note("Bob", "two");
        dosResetSyscalls();
        if (op == 0) j.note("Carl", "three");
        else j.mark(j.pending()[0].serial);
        calls[op] = dosSyscallCount();
        dosResetSyscalls();
    }
    ASSERT_GT(calls[0], 5);
    ASSERT_GT(calls[1], 3);
    for (int op = 0; op < 2; ++op) {
        for (long n = 1; n <= calls[op]; ++n) {
            Journal j;
            uint32_t first = j.note("Anna", "one");
            uint32_t second = j.note("Bob", "two");
            dosResetSyscalls();
            dosFailNthCall(n, EIO);
            char why[256] = "";
            bool ok = op == 0 ? noteOutgoingLine(j.path.c_str(), "Carl", "three", FtnTime{kNow, 0}, 0, nullptr, why,
                                                 sizeof why)
                              : markLinesExported(j.path.c_str(), first, why, sizeof why);
            dosResetSyscalls();
            if (!ok) {
                EXPECT_NE(std::string(why), "") << "op " << op << " call " << n;
            }
            Contents c = contents(j.path);
            std::string at = "op " + std::to_string(op) + " call " + std::to_string(n);
            if (op == 0) {
                EXPECT_EQ(c.texts.count("one") + c.texts.count("two"), 2u) << at;
                EXPECT_EQ(c.serials.size(), c.texts.size()) << at;
                if (ok) {
                    EXPECT_EQ(c.texts.count("three"), 1u) << at;
                }
            } else {
                bool marked = c.exported == first;
                EXPECT_EQ(c.texts.count("one"), marked ? 0u : 1u) << at;
                EXPECT_EQ(c.texts.count("two"), 1u) << at;
                if (ok) {
                    EXPECT_TRUE(marked) << at;
                }
            }
            uint32_t next = j.note("Dora", "four");
            Contents after = contents(j.path);
            for (uint32_t s : after.serials) {
                if (s != next) {
                    EXPECT_LT(s, next) << at;
                }
            }
            EXPECT_GT(next, second) << at;
            std::set<uint32_t> unique(after.serials.begin(), after.serials.end());
            EXPECT_EQ(unique.size(), after.serials.size()) << at;
        }
    }
}

}  // namespace
