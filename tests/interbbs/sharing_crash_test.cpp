// Crashes of the exchange, as the wall's own crash tests make them: a run
// killed at its n-th system call for every n, or cut short by a power cut at
// every moment in every way the disk may keep or lose what it wrote
// (tests/support/power_cut.h). An add while the wall is shared: a stored
// line is noted for the export exactly once, a line not stored not at all.
// An import: every line is taken in exactly once. An export: every noted
// line reaches the tosser in exactly one packet.
#include <gtest/gtest.h>

#include <dirent.h>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "interbbs/ibol_export.h"
#include "interbbs/ibol_import.h"
#include "interbbs/ibol_sharing.h"
#include "interbbs/import_state.h"
#include "interbbs/outbox.h"
#include "tests/interbbs/jam_fixture.h"
#include "tests/support/crash_sweep.h"
#include "tests/support/power_cut.h"
#include "tests/support/scripted_host.h"
#include "wall/wall_add.h"

namespace {

constexpr int kWall = 5;

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// A full wall and a history of one entry, made afresh before each run, on
// a system that shares its wall; the echo's base and the tosser's directory
// in the same temporary directory.
struct SharedWall {
    ScriptedHost host;
    std::vector<StoredLine> before = sweptWallLines(kWall);
    std::string base = host.root() + "/fsx_dat";
    std::string outbound = host.root() + "/toss";

    SharedWall() { shareWallWithEcho(); }
    std::string ini(const std::string& extra = "") const {
        return "INTERBBS=Y\nIBOL_ADDRESS=21:1/100\nIBOL_SOURCE=System A\nIBOL_BASE=" + base +
               "\nIBOL_OUTBOUND=" + outbound + "\n" + extra;
    }
    void prepare(const std::string& extraIni = "") {
        resetSweptWall(host, kWall, ini(extraIni));
        for (const char* name : {kOutboxFileName, kImportStateFileName}) unlink(host.dataPath(name).c_str());
        std::string clear = "rm -rf '" + outbound + "' && mkdir '" + outbound + "'";
        ASSERT_EQ(std::system(clear.c_str()), 0);
    }
    // A host of the next program on the same wall and system.
    void loadNext(ScriptedHost* next) const {
        next->writeSystemFile("TAVI.INI", ini());
        next->load({host.dataDir(), std::to_string(kWall), "M"});
    }

    // How often text is on the wall or in the history.
    int stored(const std::string& text) const {
        int count = 0;
        for (int n = 1; n <= kWall; ++n) {
            StoredLine line;
            std::string why;
            if (parseWallRecord(readFileBytes(host.dataPath("TAVI_1LN." + std::to_string(n))), &line, &why) &&
                line.text == text) {
                ++count;
            }
        }
        std::vector<StoredLine> entries;
        std::string why;
        parseHistory(readFileBytes(host.dataPath("TAVI_HST.LOG")), &entries, &why);
        for (const StoredLine& e : entries) count += trimmed(e.text) == text;
        return count;
    }
    // How often text waits in the journal to be exported.
    int noted(const std::string& text) const {
        std::vector<NotedLine> lines(64);
        PendingLines found;
        char why[256] = "";
        EXPECT_TRUE(readPendingLines(host.dataPath(kOutboxFileName).c_str(), lines.data(), 64, &found, why,
                                     sizeof why))
            << why;
        int count = 0;
        for (int i = 0; i < found.count; ++i) count += text == lines[static_cast<size_t>(i)].text;
        return count;
    }

    // After a run killed at call n (or not killed): the wall is whole; once
    // the next add has settled what the run left, the added line is noted
    // exactly as often as it is stored, and the next add's line once.
    void checkNotes(long n, bool killed, const StoredLine& added) {
        const std::string where = "killed at call " + std::to_string(n);
        EXPECT_EQ(checkWallAfterCrash(host.dataDir(), kWall, before, {added}, !killed), "") << where;
        if (!killed) {
            EXPECT_EQ(noted(added.text), 1) << where;
            return;
        }
        ScriptedHost next;
        loadNext(&next);
        WallAddResult result = kWallAddNotStored;
        next.call([&] { result = addWallLine("Next", "the next caller's line"); });
        ASSERT_EQ(result, kWallAddStored) << where;
        EXPECT_EQ(noted(added.text), stored(added.text)) << where;
        EXPECT_LE(noted(added.text), 1) << where;
        EXPECT_EQ(noted("the next caller's line"), 1) << where;
    }
};

// Sweeps the add of kind on the shared wall.
void sweepAdd(SweptAddKind kind) {
    SharedWall wall;
    const SweptAdd& add = sweptAdd(kind);
    long runs = sweepKills([&] { wall.prepare(add.ini); }, [&] { runSweptAdd(kind, wall.host, kWall); },
                           [&](long n, bool killed) { wall.checkNotes(n, killed, add.added); });
    EXPECT_GT(runs, add.leastRuns);
}

TEST(SharingCrash, ACallersLineIsNotedOnceWhenStored) { sweepAdd(kSweptCallerName); }

TEST(SharingCrash, AFreeAliasLineIsNotedOnceWhenStored) { sweepAdd(kSweptFreeAlias); }

TEST(SharingCrash, TheToolsLineIsNotedOnceWhenStored) { sweepAdd(kSweptKnownName); }

// The echo's base for the import: three lines of other systems, one of this
// system's own, a message of another kind.
void writeEchoBase(const std::string& base) {
    JamFixtureMessage other = onelinerJamMessage("Nobody", "Nowhere", "not for the wall", "21:1/101 00000009");
    other.subfields[1].data = "All";
    writeJamBase(base, buildJamBase({onelinerJamMessage("Ann", "Far BBS", "first from afar", "21:1/101 00000001"),
                                     onelinerJamMessage("Me", "System A", "sent from here", "21:1/100 6a000001"),
                                     other,
                                     onelinerJamMessage("Bo", "Far BBS", "second from afar", "21:1/101 00000002"),
                                     onelinerJamMessage("Cy", "Near BBS", "third from afar", "")}));
}

void runImport(ScriptedHost& host) {
    host.call([] {
        IbolConfig config;
        IbolImportReport report;
        if (readWallIbolConfig(&config, nullptr, 0) == kIbolOn) importOneliners(config, &report);
    });
}

// Sweeps an import of the base that write makes, whose lines from other
// systems are foreign.
void sweepImport(const std::function<void(const std::string& base)>& write, const std::vector<StoredLine>& foreign,
                 long leastRuns) {
    SharedWall wall;
    long runs = sweepKills(
        [&] {
            wall.prepare();
            write(wall.base);
        },
        [&] {
            wall.host.load({"DATA", std::to_string(kWall), "M"});
            runImport(wall.host);
        },
        [&](long n, bool killed) {
            const std::string where = "killed at call " + std::to_string(n);
            EXPECT_EQ(checkWallAfterCrash(wall.host.dataDir(), kWall, wall.before, foreign, !killed), "") << where;
            // The next import takes in what this one did not, and no more.
            ScriptedHost next;
            wall.loadNext(&next);
            runImport(next);
            EXPECT_EQ(checkWallAfterCrash(wall.host.dataDir(), kWall, wall.before, foreign, true), "")
                << where << ", then the next import";
            EXPECT_EQ(wall.host.readDataFile("TAVI.LCK"), "") << where << ": the note is settled";
            EXPECT_EQ(wall.noted("first from afar"), 0) << where << ": an imported line is never sent out";
            // The file of what came in holds each line's key once, whatever
            // the kill left to settle.
            EXPECT_LE(wall.host.readDataFile(kImportStateFileName).size(),
                      static_cast<size_t>(kImportStateHeaderSize) + 8 * foreign.size())
                << where;
        });
    EXPECT_GT(runs, leastRuns);
}

TEST(SharingCrash, AnImportTakesEveryLineInOnce) {
    sweepImport(writeEchoBase,
                {{"Ann@Far BBS", "first from afar"}, {"Bo@Far BBS", "second from afar"}, {"Cy@Near BBS", "third from afar"}},
                30);
}

TEST(SharingCrash, AnImportOfMoreLinesThanTheWallTakesEveryLineInOnce) {
    // Eight lines onto a wall of five: three of them only pass through it.
    std::vector<StoredLine> foreign;
    std::vector<JamFixtureMessage> messages;
    for (int i = 1; i <= 8; ++i) {
        const std::string text = i == 1 ? "first from afar" : "line " + std::to_string(i) + " from afar";
        foreign.push_back({"Ann@Far BBS", text});
        messages.push_back(onelinerJamMessage("Ann", "Far BBS", text, "21:1/101 0000000" + std::to_string(i)));
    }
    sweepImport([&](const std::string& base) { writeJamBase(base, buildJamBase(messages)); }, foreign, 30);
}

// The MSGID serials in the .pkt files of dir, each as often as it is there,
// and whether a temporary packet is left.
std::multiset<std::string> publishedMsgids(const std::string& dir, bool* tempLeft) {
    std::multiset<std::string> found;
    *tempLeft = false;
    DIR* d = opendir(dir.c_str());
    while (struct dirent* e = d != nullptr ? readdir(d) : nullptr) {
        std::string name = e->d_name;
        if (name.size() > 4 && name.substr(name.size() - 4) == ".tmp") *tempLeft = true;
        if (name.size() <= 4 || name.substr(name.size() - 4) != ".pkt") continue;
        std::string bytes = readFileBytes(dir + "/" + name);
        const std::string kludge = "\001MSGID: 21:1/100 ";
        for (size_t at = bytes.find(kludge); at != std::string::npos; at = bytes.find(kludge, at + 1)) {
            found.insert(bytes.substr(at + kludge.size(), 8));
        }
    }
    if (d != nullptr) closedir(d);
    return found;
}

// The export's three noted lines, and the checks after a run of it.
struct ExportedWall : SharedWall {
    const char* texts[3] = {"one to send", "two to send", "three to send"};
    std::vector<std::string> serials;  // their MSGID serials

    // The wall with the three lines noted for the export.
    void prepareNoted() {
        prepare();
        host.load({"DATA", std::to_string(kWall), "M"});
        host.call([&] {
            for (const char* text : texts) addWallLine("Anna", text);
        });
        std::vector<NotedLine> lines(8);
        PendingLines found;
        readPendingLines(host.dataPath(kOutboxFileName).c_str(), lines.data(), 8, &found, nullptr, 0);
        serials.clear();
        for (int i = 0; i < found.count; ++i) {
            char hex[9];
            std::snprintf(hex, sizeof hex, "%08x", lines[static_cast<size_t>(i)].serial);
            serials.push_back(hex);
        }
        ASSERT_EQ(serials.size(), 3u);
    }
    static void exportAll(ScriptedHost& on) {
        on.call([] {
            IbolConfig config;
            IbolExportReport report;
            if (readWallIbolConfig(&config, nullptr, 0) == kIbolOn) exportNotedLines(config, &report);
        });
    }
    // After a run that may have been cut short, and the next export: every
    // line is in exactly one packet, none waits, no packet is half made.
    void checkHandedOver(const std::string& where) {
        ScriptedHost next;
        loadNext(&next);
        exportAll(next);
        bool tempLeft = false;
        std::multiset<std::string> published = publishedMsgids(outbound, &tempLeft);
        for (const std::string& serial : serials) EXPECT_EQ(published.count(serial), 1u) << where << " " << serial;
        EXPECT_EQ(published.size(), serials.size()) << where;
        EXPECT_FALSE(tempLeft) << where;
        for (const char* text : texts) EXPECT_EQ(noted(text), 0) << where;
    }
};

TEST(SharingCrash, AnExportHandsEveryLineOverOnce) {
    ExportedWall wall;
    long runs = sweepKills([&] { wall.prepareNoted(); },
                           [&] {
                               wall.host.load({"DATA", std::to_string(kWall), "M"});
                               ExportedWall::exportAll(wall.host);
                           },
                           [&](long n, bool) { wall.checkHandedOver("killed at call " + std::to_string(n)); });
    EXPECT_GT(runs, 10);
}

// The same three runs of the exchange cut by a power cut in every way.
TEST(SharingPowerCut, ACallersLineIsNotedOnceWhenStored) {
    SharedWall wall;
    const SweptAdd& add = sweptAdd(kSweptCallerName);
    wall.prepare(add.ini);
    PowerCutSweep sweep = sweepPowerCuts(
        {wall.host.dataDir()}, [&] { runSweptAdd(kSweptCallerName, wall.host, kWall); },
        [&](const std::string& where, bool ended) {
            ScriptedHost next;
            wall.loadNext(&next);
            WallAddResult result = kWallAddNotStored;
            next.call([&] { result = addWallLine("Next", "the next caller's line"); });
            ASSERT_EQ(result, kWallAddStored) << where;
            EXPECT_EQ(checkWallAfterCrash(wall.host.dataDir(), kWall, wall.before, {add.added}, ended), "")
                << where << ", then the next add";
            EXPECT_EQ(wall.noted(add.added.text), wall.stored(add.added.text)) << where << ", then the next add";
            EXPECT_EQ(wall.noted("the next caller's line"), 1) << where << ", then the next add";
        });
    EXPECT_GT(sweep.states, 10);
}

TEST(SharingPowerCut, AnImportTakesEveryLineInOnce) {
    SharedWall wall;
    const std::vector<StoredLine> foreign = {
        {"Ann@Far BBS", "first from afar"}, {"Bo@Far BBS", "second from afar"}, {"Cy@Near BBS", "third from afar"}};
    wall.prepare();
    writeEchoBase(wall.base);
    PowerCutSweep sweep = sweepPowerCuts(
        {wall.host.dataDir()},
        [&] {
            wall.host.load({"DATA", std::to_string(kWall), "M"});
            runImport(wall.host);
        },
        [&](const std::string& where, bool) {
            // The next import takes in what this one did not, and no more.
            ScriptedHost next;
            wall.loadNext(&next);
            runImport(next);
            EXPECT_EQ(checkWallAfterCrash(wall.host.dataDir(), kWall, wall.before, foreign, true), "")
                << where << ", then the next import";
        });
    EXPECT_GT(sweep.states, 30);
}

TEST(SharingPowerCut, AnExportHandsEveryLineOverOnce) {
    ExportedWall wall;
    wall.prepareNoted();
    PowerCutSweep sweep = sweepPowerCuts({wall.host.dataDir(), wall.outbound},
                                         [&] {
                                             wall.host.load({"DATA", std::to_string(kWall), "M"});
                                             ExportedWall::exportAll(wall.host);
                                         },
                                         [&](const std::string& where, bool) { wall.checkHandedOver(where); });
    EXPECT_GT(sweep.states, 5);
}

}  // namespace
