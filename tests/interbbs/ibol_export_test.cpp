// The export's MSGIDs: never one this board has sent already, whatever
// became of the journal and its serial file, as long as the echo's base or
// the outbound still shows what was sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "interbbs/ibol_export.h"
#include "interbbs/ibol_sharing.h"
#include "interbbs/outbox.h"
#include "interbbs/sent_lines.h"
#include "tests/interbbs/jam_fixture.h"
#include "tests/support/scripted_host.h"
#include "tests/support/temp_dir.h"

namespace {

// A message this board sent, as a packet holds it.
struct SentMessage {
    std::string serial;  // the MSGID's, 8 hex digits
    std::string author;
    std::string text;
};

// The value of the line of text after "prefix", up to its CR.
std::string field(const std::string& text, const std::string& prefix) {
    size_t at = text.find(prefix);
    if (at == std::string::npos) return "";
    at += prefix.size();
    return text.substr(at, text.find('\r', at) - at);
}

struct Board {
    ScriptedHost host;
    std::string base = host.root() + "/fsx_dat";
    std::string outbound = host.root() + "/toss";
    std::string journal = host.dataPath(kOutboxFileName);
    std::string serials = host.dataPath("TAVI_IBO.SER");
    std::vector<SentMessage> tossed;  // what the tosser took into the base, in order
    int noted = 0;

    Board() {
        shareWallWithEcho();
        mkdir(outbound.c_str(), 0755);
        host.writeSystemFile("TAVI.INI", "INTERBBS=Y\nIBOL_ADDRESS=21:1/100\nIBOL_SOURCE=System A\nIBOL_BASE=" + base +
                                             "\nIBOL_OUTBOUND=" + outbound + "\n");
        host.load({"DATA", "5", "M"});
    }
    // A burst of count lines noted in the same second.
    void burst(int count) {
        const FtnTime now = ftnTimeNow();
        host.call([&] {
            for (int i = 0; i < count; ++i, ++noted) {
                char why[256] = "";
                const std::string text = "line " + std::to_string(noted);
                ASSERT_TRUE(noteOutgoingLine(journal.c_str(), "Anna", text.c_str(), now, 0, nullptr, why, sizeof why))
                    << why;
            }
        });
    }
    void exportAll() {
        IbolExportReport report;
        host.call([&] {
            IbolConfig config;
            ASSERT_EQ(readWallIbolConfig(&config, nullptr, 0), kIbolOn);
            EXPECT_EQ(exportNotedLines(config, &report), kIbolRunDone) << report.why;
        });
    }
    // The messages of the packets in the outbound, packet by packet.
    std::vector<SentMessage> outboundMessages() const {
        std::vector<std::string> names;
        DIR* d = opendir(outbound.c_str());
        while (struct dirent* e = d != nullptr ? readdir(d) : nullptr) {
            std::string name = e->d_name;
            if (name.size() > 4 && name.substr(name.size() - 4) == ".pkt") names.push_back(name);
        }
        if (d != nullptr) closedir(d);
        std::sort(names.begin(), names.end());
        std::vector<SentMessage> found;
        const std::string kludge = "\001MSGID: 21:1/100 ";
        for (const std::string& name : names) {
            std::string bytes = readFileBytes(outbound + "/" + name);
            for (size_t at = bytes.find(kludge); at != std::string::npos; at = bytes.find(kludge, at + 1)) {
                std::string message = bytes.substr(at, bytes.find('\0', at) - at);
                found.push_back({message.substr(kludge.size(), 8), field(message, "Author: "),
                                 field(message, "Oneliner: ")});
            }
        }
        return found;
    }
    // The tosser takes every packet of the outbound into the base.
    void toss() {
        for (const SentMessage& m : outboundMessages()) tossed.push_back(m);
        std::vector<JamFixtureMessage> messages;
        for (const SentMessage& m : tossed) {
            messages.push_back(onelinerJamMessage(m.author, "System A", m.text, "21:1/100 " + m.serial));
        }
        writeJamBase(base, buildJamBase(messages, 1));
        std::string clear = "rm -f '" + outbound + "'/*.pkt";
        ASSERT_EQ(std::system(clear.c_str()), 0);
    }
    // Every message sent: in the base and still in the outbound.
    std::vector<SentMessage> sent() const {
        std::vector<SentMessage> all = tossed;
        for (const SentMessage& m : outboundMessages()) all.push_back(m);
        return all;
    }
};

TEST(IbolExport, AMsgidIsNeverSentTwiceWhateverBecameOfTheJournal) {
    struct Case {
        const char* what;
        bool tossed;         // the first burst was tossed before the files went
        int backupAfter;     // -1: the files deleted; else put back as they were after this many lines
    };
    const Case cases[] = {
        {"both files deleted, the packets still in the outbound", false, -1},
        {"both files deleted, the packets tossed into the base", true, -1},
        {"both put back from a backup taken before the burst", true, 0},
        {"both put back from a backup taken in the middle of the burst", true, 20},
        {"the same, the packets still in the outbound", false, 20},
    };
    for (const Case& c : cases) {
        Board b;
        std::string journalBackup, serialsBackup;
        b.burst(5);
        b.exportAll();
        if (c.backupAfter == 0) {
            journalBackup = readFileBytes(b.journal);
            serialsBackup = readFileBytes(b.serials);
        }
        // A burst of 40: its serials run ahead of the clock.
        b.burst(20);
        if (c.backupAfter == 20) {
            journalBackup = readFileBytes(b.journal);
            serialsBackup = readFileBytes(b.serials);
        }
        b.burst(20);
        b.exportAll();
        if (c.tossed) b.toss();
        ASSERT_EQ(b.sent().size(), 45u) << c.what;
        unlink(b.journal.c_str());
        unlink(b.serials.c_str());
        if (c.backupAfter >= 0) {
            writeFileBytes(b.journal, journalBackup);
            writeFileBytes(b.serials, serialsBackup);
        }
        b.burst(40);
        b.exportAll();
        // Every line once, every MSGID once.
        std::multiset<std::string> serials, texts;
        for (const SentMessage& m : b.sent()) {
            serials.insert(m.serial);
            texts.insert(m.text);
        }
        for (const std::string& s : serials) EXPECT_EQ(serials.count(s), 1u) << c.what << ": MSGID serial " << s;
        for (const std::string& t : texts) EXPECT_EQ(texts.count(t), 1u) << c.what << ": " << t;
        EXPECT_EQ(texts.size(), 85u) << c.what;
        // And the lines noted from now on go on above every one of them.
        b.exportAll();
        if (c.tossed) b.toss();
        b.burst(1);
        b.exportAll();
        std::vector<SentMessage> after = b.sent();
        ASSERT_EQ(after.size(), 86u) << c.what;
        for (size_t i = 0; i + 1 < after.size(); ++i) EXPECT_LT(after[i].serial, after.back().serial) << c.what;
    }
}

TEST(SentLines, TheBaseIsLookedAtFromWhereTheLastLookStopped) {
    Board b;
    const int64_t now = ftnTimeNow().utcSeconds;
    char serial[16];
    std::vector<JamFixtureMessage> messages;
    for (int i = 0; i < 4; ++i) {
        std::snprintf(serial, sizeof serial, "%08x", static_cast<uint32_t>(now) + static_cast<uint32_t>(i));
        messages.push_back(onelinerJamMessage("Anna", "System A", "mine " + std::to_string(i), std::string("21:1/100 ") + serial));
        messages.push_back(onelinerJamMessage("Bo", "Far BBS", "theirs", std::string("21:1/101 ") + serial));
    }
    // A stranger's message under this board's address, far ahead of the
    // clock: no serial of this board's.
    messages.push_back(onelinerJamMessage("Eve", "System A", "forged", "21:1/100 fffffff0"));
    writeJamBase(b.base, buildJamBase(messages, 1));
    IbolConfig config;
    b.host.call([&] { ASSERT_EQ(readWallIbolConfig(&config, nullptr, 0), kIbolOn); });
    struct Look {
        const char* what;
        std::function<void(SentLinesLook*)> before;  // where the last look stopped
        size_t found;                                // serials found
    };
    SentLinesLook end = {0, 0};
    const Look looks[] = {
        {"never looked", [](SentLinesLook* l) { *l = {0, 0}; }, 4},
        {"looked to the end", [&](SentLinesLook* l) { *l = end; }, 0},
        {"a check that fails", [&](SentLinesLook* l) { *l = {end.next, end.check ^ 1}; }, 4},
        {"past the base's end", [&](SentLinesLook* l) { *l = {end.next + 5, end.check}; }, 4},
    };
    for (const Look& l : looks) {
        SentLinesLook look;
        l.before(&look);
        SentLines sent;
        char why[256] = "";
        b.host.call([&] { ASSERT_TRUE(findSentLines(config, now, &look, &sent, why, sizeof why)) << why; });
        EXPECT_EQ(sent.bySerial.size(), l.found) << l.what;
        EXPECT_EQ(look.next, 10u) << l.what << ": the message after the last";
        EXPECT_EQ(sent.highest, l.found > 0 ? static_cast<uint32_t>(now) + 3 : 0u) << l.what;
        if (end.next == 0) end = look;
    }
}

}  // namespace
