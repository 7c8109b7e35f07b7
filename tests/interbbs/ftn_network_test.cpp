// The engine on real FTN software, over loopback only: a packet this system
// writes is tossed by system a's crashmail, sent by a's binkd to b's binkd,
// tossed by b's crashmail into b's JAM area and read there with every field
// as it was written; a message written the way other packages write it is
// read as one clean line; a packet written again after a crash dies in the
// tossers' dupe check; and crashmail's untrustworthy CRCs change nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "interbbs/jam_reader.h"
#include "interbbs/oneliner_message.h"
#include "interbbs/packet_writer.h"
#include "tests/admin/admin_process.h"
#include "tests/interbbs/ftn_testnet.h"
#include "tests/support/temp_dir.h"

namespace {

// ---------------------------------------------------------------------------
// The two systems
// ---------------------------------------------------------------------------

struct Found {
    JamMessage message;  // its text pointer is gone once the next is read
    std::string text;    // a copy
};

// Every message read from a JAM base, oldest first.
std::vector<Found> messagesIn(const std::string& base) {
    std::vector<Found> all;
    char why[256] = "";
    JamOpenResult r = openJamBase(base.c_str(), 2000, why, sizeof why);
    EXPECT_TRUE(r == kJamOpened || r == kJamNoBase) << why;
    for (uint32_t i = 0; r == kJamOpened && i < jamIndexCount(); ++i) {
        Found f;
        EXPECT_EQ(readJamMessage(i, &f.message, why, sizeof why), kJamMessageRead) << base << " " << i << why;
        f.text.assign(f.message.text, f.message.textLength);
        all.push_back(f);
    }
    closeJamBase();
    return all;
}

class FtnNetwork : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(net_.start()) << net_.failure(); }

    std::string dir(const char* system) const { return net_.dir(system); }
    void crashmail(const char* system, const std::vector<std::string>& args) { net_.crashmail(system, args); }
    void pollFromA() { net_.poll("a"); }

    FtnTestNet net_;
};

constexpr uint32_t kSerials[2] = {0x6a000001, 0x6a000002};

// a's packet of two one-liners, as the export writes it.
bool writeOnelinerPacket(const std::string& path) {
    static char bodies[2][kOnelinerBodySize];
    if (!formatOnelinerBody("Anna \x8e", "System A", "The first line, all sixty columns of it: 0123456789012",
                            bodies[0], sizeof bodies[0]) ||
        !formatOnelinerBody("Bob", "System A", "caf\x82 \xb0\xb1\xb2 second", bodies[1], sizeof bodies[1])) {
        return false;
    }
    const FtnTime when = {1767225600, 60};
    EchomailMessage messages[2];
    const char* authors[2] = {"Anna \x8e", "Bob"};
    for (int i = 0; i < 2; ++i) {
        messages[i] = EchomailMessage{authors[i], kOnelinerToName, kOnelinerSubject, when, kSerials[i],
                                      kOnelinerCharset, bodies[i]};
    }
    PacketOrigin origin = {{21, 1, 100, 0}, {21, 1, 100, 0}, "FSX_DAT", "System A", "TAVI 1.01", when};
    char why[256] = "";
    bool ok = writePacketFile(path.c_str(), origin, messages, 2, why, sizeof why);
    EXPECT_TRUE(ok) << why;
    return ok;
}

TEST_F(FtnNetwork, OnelinersTravelFromAToB) {
    // The export's packet, published into a's toss directory.
    std::string toss = dir("a") + "/toss";
    char temp[512], published[512], why[256] = "";
    ASSERT_TRUE(packetTempPath(toss.c_str(), kSerials[1], temp, sizeof temp));
    ASSERT_TRUE(writeOnelinerPacket(temp));
    ASSERT_TRUE(publishPacket(temp, toss.c_str(), kSerials[1], published, sizeof published, why, sizeof why))
        << why;

    crashmail("a", {"TOSSDIR", toss, "NOSECURITY"});
    EXPECT_FALSE(fileExists(dir("a") + "/toss/6a000002.pkt")) << "crashmail left the packet";
    pollFromA();
    crashmail("b", {"TOSS"});

    // Both systems hold the two lines now: a stored them, b got them.
    for (const char* system : {"a", "b"}) {
        std::vector<Found> all = messagesIn(dir(system) + "/msg/fsx_dat");
        ASSERT_EQ(all.size(), 2u) << system;
        const char* texts[2] = {"The first line, all sixty columns of it: 0123456789012",
                                "caf\x82 \xb0\xb1\xb2 second"};
        const char* authors[2] = {"Anna \x8e", "Bob"};
        for (int i = 0; i < 2; ++i) {
            const JamMessage& m = all[static_cast<size_t>(i)].message;
            const std::string& text = all[static_cast<size_t>(i)].text;
            EXPECT_STREQ(m.receiver, "IBBS1LINE") << system;
            EXPECT_STREQ(m.subject, "InterBBS Oneliner") << system;
            EXPECT_STREQ(m.sender, authors[i]) << system;
            EXPECT_EQ(std::string(m.msgid), "21:1/100 " + std::string(i == 0 ? "6a000001" : "6a000002")) << system;
            EXPECT_TRUE(m.attribute & kJamTypeEcho) << system;
            ReceivedMessage received = {m.receiver, m.charset, text.data(), text.size()};
            ReceivedOneliner line;
            const char* reason = nullptr;
            ASSERT_EQ(readOnelinerMessage(received, &line, &reason), kOnelinerRead) << system << reason;
            EXPECT_STREQ(line.author, authors[i]) << system;
            EXPECT_STREQ(line.source, "System A") << system;
            EXPECT_STREQ(line.text, texts[i]) << system;
            ASSERT_TRUE(line.hasOrigin) << system;
            EXPECT_TRUE(sameFtnAddress(line.origin, FtnAddress{21, 1, 100, 0})) << system;
        }
    }

    // A crash between publishing and marking makes the export write the
    // same lines again: the tosser's dupe check keeps them from the echo.
    ASSERT_TRUE(packetTempPath(toss.c_str(), kSerials[1], temp, sizeof temp));
    ASSERT_TRUE(writeOnelinerPacket(temp));
    ASSERT_TRUE(publishPacket(temp, toss.c_str(), kSerials[1], nullptr, 0, why, sizeof why)) << why;
    crashmail("a", {"TOSSDIR", toss, "NOSECURITY"});
    pollFromA();
    crashmail("b", {"TOSS"});
    EXPECT_EQ(messagesIn(dir("a") + "/msg/fsx_dat").size(), 2u);
    EXPECT_EQ(messagesIn(dir("b") + "/msg/fsx_dat").size(), 2u);
    EXPECT_EQ(messagesIn(dir("a") + "/msg/bad").size(), 2u);
}

TEST_F(FtnNetwork, OtherPackagesOnelinersReadClean) {
    // As other packages write one: pipe codes, CR LF, the line in two
    // Oneliner: lines, no MSGID; b's tosser stores it as it stores any.
    writeFileBytes(dir("b") + "/foreign.txt",
                   "Author: |12Zed|07\r\nSource: |09Other |10BBS\r\n"
                   "Oneliner: |14this one is written\r\nOneliner: |03in \x1b[1;32mtwo\x1b[0m parts\r\n");
    ASSERT_EQ(runLogged({"crashwrite", "DIR", dir("b") + "/toss", "FROMNAME", "Zed", "FROMADDR", "21:1/102",
                          "TONAME", "IBBS1LINE", "SUBJECT", "InterBBS Oneliner", "AREA", "FSX_DAT", "ORIGIN",
                          "Other BBS", "TEXT", dir("b") + "/foreign.txt", "NOMSGID"},
                         dir("b") + "/crashwrite.out"),
              0);
    crashmail("b", {"TOSSDIR", dir("b") + "/toss", "NOSECURITY"});

    std::vector<Found> all = messagesIn(dir("b") + "/msg/fsx_dat");
    ASSERT_EQ(all.size(), 1u);
    const JamMessage& m = all[0].message;
    EXPECT_STREQ(m.msgid, "");
    ReceivedMessage received = {m.receiver, m.charset, all[0].text.data(), all[0].text.size()};
    ReceivedOneliner line;
    const char* reason = nullptr;
    ASSERT_EQ(readOnelinerMessage(received, &line, &reason), kOnelinerRead) << reason;
    EXPECT_STREQ(line.author, "Zed");
    EXPECT_STREQ(line.source, "Other BBS");
    EXPECT_STREQ(line.text, "this one is written in two parts");
}

TEST_F(FtnNetwork, CrashmailsCrcsAreNotNeeded) {
    std::string toss = dir("a") + "/toss";
    char temp[512], why[256] = "";
    ASSERT_TRUE(packetTempPath(toss.c_str(), kSerials[1], temp, sizeof temp));
    ASSERT_TRUE(writeOnelinerPacket(temp));
    ASSERT_TRUE(publishPacket(temp, toss.c_str(), 1, nullptr, 0, why, sizeof why)) << why;
    crashmail("a", {"TOSSDIR", toss, "NOSECURITY"});
    const std::string base = dir("a") + "/msg/fsx_dat";
    std::vector<Found> before = messagesIn(base);
    ASSERT_EQ(before.size(), 2u);

    // Every CRC crashmail wrote, and its count of active messages, made
    // garbage: the same messages read the same.
    std::string jhr = readFileBytes(base + ".jhr"), jdx = readFileBytes(base + ".jdx");
    for (size_t at = 0; at + 8 <= jdx.size(); at += 8) jdx.replace(at, 4, "\x5a\xa5\x5a\xa5");
    jhr.replace(12, 4, std::string("\x77\x77\x00\x00", 4));
    for (size_t at = 0; at + 8 <= jdx.size(); at += 8) {
        size_t header = static_cast<unsigned char>(jdx[at + 4]) | static_cast<unsigned char>(jdx[at + 5]) << 8;
        jhr.replace(header + 16, 8, "\x01\x02\x03\x04\x05\x06\x07\x08");
    }
    writeFileBytes(base + ".jhr", jhr);
    writeFileBytes(base + ".jdx", jdx);
    std::vector<Found> after = messagesIn(base);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_STREQ(after[i].message.msgid, before[i].message.msgid);
        EXPECT_STREQ(after[i].message.receiver, before[i].message.receiver);
        EXPECT_EQ(after[i].text, before[i].text);
    }
}

// On an ordinary user's PATH (Debian's /usr/local/bin:/usr/bin:/bin) the
// tests still find binkd in /usr/sbin, and a program that is nowhere is
// said to be not found, not "not installed".
TEST(FtnPrograms, FoundOffAnOrdinaryUsersPath) {
    const char* was = getenv("PATH");
    std::string saved = was != nullptr ? was : "";
    setenv("PATH", "/usr/local/bin:/usr/bin:/bin", 1);
    std::string binkd = findProgram("binkd"), crashmail = findProgram("crashmail");
    std::string missing = missingPrograms({"crashmail", "tavi-no-such-program"});
    setenv("PATH", saved.c_str(), 1);
    if (fileExists("/usr/sbin/binkd")) {
        EXPECT_EQ(binkd, "/usr/sbin/binkd");
    }
    if (fileExists("/usr/bin/crashmail")) {
        EXPECT_EQ(crashmail, "/usr/bin/crashmail");
    }
    EXPECT_EQ(missing.find("tavi-no-such-program not found on PATH, nor in /usr/local/sbin, /usr/sbin or /sbin"), 0u)
        << missing;
    if (!crashmail.empty()) {
        EXPECT_EQ(missing.find("crashmail"), std::string::npos) << missing;
    }
}

}  // namespace
