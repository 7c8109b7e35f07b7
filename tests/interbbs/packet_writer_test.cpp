// Packets as a tosser reads them: the FTS-0001 / FSC-0048 header field by
// field, the packed messages and their echomail text, a temporary file that
// becomes a .pkt under a name nobody else holds, and nothing left behind
// when a write fails.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>

#include "interbbs/packet_writer.h"
#include "platform/dos_file.h"
#include "platform/dos_syscalls.h"
#include "tests/support/temp_dir.h"

namespace {

unsigned u16At(const std::string& b, size_t at) {
    return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}

// 2026-01-01 12:34:56 UTC.
constexpr int64_t kWhen = 1767225600 + 45296;

PacketOrigin origin(FtnAddress from) {
    PacketOrigin o;
    o.from = from;
    o.to = from;
    o.area = "FSX_DAT";
    o.originText = "The Test Board";
    o.program = "TAVI 1.01";
    o.created = FtnTime{kWhen, 60};
    return o;
}

EchomailMessage message(const char* from, const char* body, uint32_t serial) {
    EchomailMessage m;
    m.fromName = from;
    m.toName = "IBBS1LINE";
    m.subject = "InterBBS Oneliner";
    m.written = FtnTime{kWhen - 3600, 60};
    m.msgidSerial = serial;
    m.charset = "CP437 2";
    m.body = body;
    return m;
}

TEST(PacketWriter, HeaderFields) {
    struct Case {
        const char* what;
        FtnAddress from;
        size_t offset;
        unsigned value;
    };
    const FtnAddress node = {21, 1, 100, 0};
    const FtnAddress point = {21, 3, 400, 7};
    const Case cases[] = {
        {"origin node", node, 0, 100},
        {"destination node", node, 2, 100},
        {"year", node, 4, 2026},
        {"month from 0", node, 6, 0},
        {"day", node, 8, 1},
        {"hour, local", node, 10, 13},
        {"minute", node, 12, 34},
        {"second", node, 14, 56},
        {"baud", node, 16, 0},
        {"packet type", node, 18, 2},
        {"origin net", node, 20, 1},
        {"destination net", node, 22, 1},
        {"product code low, revision", node, 24, 0x01FE},
        {"no password", node, 26, 0},
        {"origin zone (FTS-0001)", node, 34, 21},
        {"destination zone (FTS-0001)", node, 36, 21},
        {"no auxiliary net for a node", node, 38, 0},
        {"capability word copy", node, 40, 0x0100},
        {"capability word: 2+", node, 44, 0x0001},
        {"origin zone", node, 46, 21},
        {"destination zone", node, 48, 21},
        {"origin point", node, 50, 0},
        {"destination point", node, 52, 0},
        {"a point's net is -1", point, 20, 0xFFFF},
        {"and its boss's net the auxiliary one", point, 38, 3},
        {"its point", point, 50, 7},
    };
    for (const Case& c : cases) {
        TempDir tmp;
        std::string path = tmp.path() + "/p.tmp";
        EchomailMessage m = message("Anna", "Oneliner: x\r", 1);
        ASSERT_TRUE(writePacketFile(path.c_str(), origin(c.from), &m, 1, nullptr, 0)) << c.what;
        std::string bytes = readFileBytes(path);
        ASSERT_GT(bytes.size(), static_cast<size_t>(kPacketHeaderSize)) << c.what;
        EXPECT_EQ(u16At(bytes, c.offset), c.value) << c.what;
    }
}

TEST(PacketWriter, PackedMessages) {
    TempDir tmp;
    std::string path = tmp.path() + "/p.tmp";
    const std::string longName(50, 'N');
    EchomailMessage messages[2] = {message("Anna", "Author: Anna\rSource: TB\rOneliner: Hi\r", 0x6a5b4c3d),
                                   message(longName.c_str(), "no CR at the end", 7)};
    ASSERT_TRUE(writePacketFile(path.c_str(), origin({21, 1, 100, 0}), messages, 2, nullptr, 0));
    std::string b = readFileBytes(path);

    std::string first;
    first += std::string("\x02\x00\x64\x00\x64\x00\x01\x00\x01\x00\x00\x00\x00\x00", 14);
    first += std::string("01 Jan 26  12:34:56") + '\0';
    first += std::string("IBBS1LINE") + '\0';
    first += std::string("Anna") + '\0';
    first += std::string("InterBBS Oneliner") + '\0';
    first +=
        "AREA:FSX_DAT\r"
        "\001MSGID: 21:1/100 6a5b4c3d\r"
        "\001PID: TAVI 1.01\r"
        "\001TZUTC: 0100\r"
        "\001CHRS: CP437 2\r"
        "Author: Anna\rSource: TB\rOneliner: Hi\r"
        "--- TAVI 1.01\r"
        " * Origin: The Test Board (21:1/100)\r"
        "SEEN-BY: 1/100\r"
        "\001PATH: 1/100\r";
    first += '\0';
    ASSERT_GE(b.size(), kPacketHeaderSize + first.size());
    EXPECT_EQ(b.substr(kPacketHeaderSize, first.size()), first);

    std::string second = b.substr(kPacketHeaderSize + first.size());
    // The name is cut to the 35 characters a 36-byte field holds.
    EXPECT_EQ(second.substr(14 + 20 + 10, 36), std::string(35, 'N') + '\0');
    EXPECT_NE(second.find("\001MSGID: 21:1/100 00000007\r"), std::string::npos);
    EXPECT_NE(second.find("no CR at the end\r--- TAVI"), std::string::npos);
    // The packet ends in a message type of 0.
    EXPECT_EQ(b.substr(b.size() - 3), std::string("\0\0\0", 3));
}

TEST(PacketWriter, OriginLineAndPoints) {
    TempDir tmp;
    std::string path = tmp.path() + "/p.tmp";
    PacketOrigin o = origin({21, 3, 400, 7});
    std::string longName(100, 'B');
    o.originText = longName.c_str();
    EchomailMessage m = message("Anna", "Oneliner: x\r", 1);
    ASSERT_TRUE(writePacketFile(path.c_str(), o, &m, 1, nullptr, 0));
    std::string b = readFileBytes(path);
    size_t at = b.find(" * Origin: ");
    ASSERT_NE(at, std::string::npos);
    std::string line = b.substr(at, b.find('\r', at) - at);
    EXPECT_EQ(line.size(), 79u);
    EXPECT_EQ(line.substr(line.size() - 14), "B (21:3/400.7)");
    // A point leaves SEEN-BY and PATH to its boss.
    EXPECT_EQ(b.find("SEEN-BY"), std::string::npos);
    EXPECT_EQ(b.find("\001PATH"), std::string::npos);
}

TEST(PacketWriter, PublishTakesAFreeName) {
    TempDir tmp;
    const std::string dir = tmp.path();
    char temp[256];
    ASSERT_TRUE(packetTempPath(dir.c_str(), 0xabc, temp, sizeof temp));
    EXPECT_EQ(std::string(temp), dir + "/00000abc.tmp");
    EchomailMessage m = message("Anna", "Oneliner: x\r", 1);
    ASSERT_TRUE(writePacketFile(temp, origin({21, 1, 100, 0}), &m, 1, nullptr, 0));
    std::string content = readFileBytes(dir + "/00000abc.tmp");

    // Names already taken, by another run or another program, are passed by.
    writeFileBytes(dir + "/00000100.pkt", "theirs");
    writeFileBytes(dir + "/00000101.pkt", "theirs too");
    char final[256];
    ASSERT_TRUE(publishPacket(temp, dir.c_str(), 0x100, final, sizeof final, nullptr, 0));
    EXPECT_EQ(std::string(final), dir + "/00000102.pkt");
    EXPECT_EQ(readFileBytes(dir + "/00000102.pkt"), content);
    EXPECT_EQ(readFileBytes(dir + "/00000100.pkt"), "theirs");
    EXPECT_EQ(readFileBytes(dir + "/00000101.pkt"), "theirs too");
    EXPECT_FALSE(fileExists(dir + "/00000abc.tmp"));

    // A temporary file left by a run that died before it was published is
    // written anew.
    writeFileBytes(dir + "/00000abc.tmp", "stale");
    EXPECT_TRUE(writePacketFile(temp, origin({21, 1, 100, 0}), &m, 1, nullptr, 0));
    EXPECT_EQ(readFileBytes(dir + "/00000abc.tmp"), content);
}

TEST(PacketWriter, FailuresLeaveNothingBehind) {
    // Every system call of writing and publishing made to fail in turn: the
    // outbound directory then holds either the whole packet under a .pkt
    // name or no packet at all, and the reason is given.
    EchomailMessage m = message("Anna", "Oneliner: x\r", 1);
    std::string whole;
    long calls = 0;
    {
        TempDir tmp;
        std::string temp = tmp.path() + "/1.tmp";
        dosResetSyscalls();
        ASSERT_TRUE(writePacketFile(temp.c_str(), origin({21, 1, 100, 0}), &m, 1, nullptr, 0));
        ASSERT_TRUE(publishPacket(temp.c_str(), tmp.path().c_str(), 5, nullptr, 0, nullptr, 0));
        calls = dosSyscallCount();
        whole = readFileBytes(tmp.path() + "/00000005.pkt");
    }
    ASSERT_GT(calls, 3);
    for (long n = 1; n <= calls; ++n) {
        TempDir tmp;
        std::string temp = tmp.path() + "/1.tmp";
        dosResetSyscalls();
        dosFailNthCall(n, EIO);
        char why[256] = "";
        bool ok = writePacketFile(temp.c_str(), origin({21, 1, 100, 0}), &m, 1, why, sizeof why) &&
                  publishPacket(temp.c_str(), tmp.path().c_str(), 5, nullptr, 0, why, sizeof why);
        dosResetSyscalls();
        std::string published = readFileBytes(tmp.path() + "/00000005.pkt");
        if (ok) {
            EXPECT_EQ(published, whole) << "call " << n;
        } else {
            EXPECT_TRUE(published.empty()) << "call " << n;
            EXPECT_NE(std::string(why), "") << "call " << n;
            // What is left is the finished packet, still to be published, or
            // the file a failed create leaves, which the next write replaces.
            if (fileExists(temp) && !readFileBytes(temp).empty()) {
                EXPECT_EQ(readFileBytes(temp), whole) << "call " << n;
            }
        }
    }
}

}  // namespace
