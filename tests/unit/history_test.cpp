#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "door/door_options.h"
#include "platform/bbs_host.h"
#include "platform/dos_file.h"
#include "platform/dos_syscalls.h"
#include "screens/history_viewer.h"
#include "tests/support/scripted_host.h"
#include "wall/history.h"
#include "wall/wall_add.h"
#include "wall/wall_place.h"
#include "wall/wall_remove.h"

namespace {

const char kPagePrompt[] =
    "\n\x07Press \x03[\x01<\xc4\xd9\x03] \x07To Continue                            "
    "or \x03[\x01" "ESC\x03]\x07 to return to Main \n";
const char kClosingPrompt[] = "\n\x07Press \x03[\x01<\xc4\xd9\x03] \x07To Continue. \t";

std::string padRight(const std::string& s, size_t width) {
    return s.size() >= width ? s.substr(0, width) : s + std::string(width - s.size(), ' ');
}

// The usual entry of a full wall line: 80 bytes ending in CR, no LF.
std::string fullEntryOf(const std::string& name, const std::string& text) {
    return padRight(name, 17) + ": " + padRight(text, 60) + "\r";
}

std::string fullEntry(int i) { return fullEntryOf("Writer " + std::to_string(i), "Text of line " + std::to_string(i)); }

// Appends entry to the log as the wall's changes do: the log opened (made
// when it is missing, waited for while another node holds it), the entry
// written at its end. Whether it was appended whole.
bool appendToLog(const std::string& entry) {
    int log = openHistoryLog();
    if (log < 0) return false;
    int64_t before;
    bool appended = appendHistoryEntry(log, entry.c_str(), &before) == kHistoryAppended;
    dosClose(log);
    return appended;
}

// How the viewer shows a full entry: the name column, the first 58
// characters of the text, a blank and the line end.
std::string shownFullEntry(int i) {
    return "\x01" + padRight("Writer " + std::to_string(i), 17) + "\x07: \x06" +
           padRight("Text of line " + std::to_string(i), 58) + " \n";
}

std::string logOf(int entries) {
    std::string log;
    for (int i = 1; i <= entries; ++i) log += fullEntry(i);
    return log;
}

// The screens of one viewing of a log of full entries in which every page
// prompt is answered with Enter.
std::string viewingOf(int entries) {
    // The title box clears the screen: nothing else clears it again.
    std::string out = titleBoxBytes();
    for (int i = 1; i <= entries; ++i) {
        out += shownFullEntry(i);
        if (i % 16 == 0) out += std::string(kPagePrompt) + titleBoxBytes();
    }
    return out + kClosingPrompt;
}

// A caller whose record holds what no other caller may read.
void privateCaller(ScriptedHost& host, const char* name, const char* city, const char* voice, const char* data,
                   DosDate birth) {
    std::snprintf(host.caller.name, sizeof host.caller.name, "%s", name);
    std::snprintf(host.caller.city, sizeof host.caller.city, "%s", city);
    std::snprintf(host.caller.voicePhone, sizeof host.caller.voicePhone, "%s", voice);
    std::snprintf(host.caller.dataPhone, sizeof host.caller.dataPhone, "%s", data);
    host.caller.birthDate = birth;
}

const char kPrivateCodes[] = "%VOICENUMBER %DATANUMBER %CITY %BIRTHDATE";

std::string logDoorPath(const ScriptedHost& host) { return host.dataDir() + "\\TAVI_HST.LOG"; }

// Whether the file layer refuses a second deny-write open of a file while
// the first is held; the layer without sharing modes lets both through.
bool denyWriteEnforced(const std::string& path) {
    int first = dosOpen(path.c_str(), kDosWrite, kDosDenyWrite);
    int second = dosOpen(path.c_str(), kDosWrite, kDosDenyWrite);
    bool enforced = first >= 0 && second < 0 && dosLastError() == kDosSharingViolation;
    if (first >= 0) dosClose(first);
    if (second >= 0) dosClose(second);
    return enforced;
}

void realSleepMs(int32_t ms) {
    timespec t{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {
    }
}

}  // namespace

TEST(HistoryViewer, PagesThroughLogsOfManySizes) {
    struct Case {
        int entries;
        std::string keys;  // answers to the page prompts
    } cases[] = {{0, ""}, {3, ""}, {16, "\r"}, {17, "\r"}, {40, "\r\r"}};
    for (const Case& c : cases) {
        ScriptedHost host;
        host.writeDataFile("TAVI_HST.LOG", logOf(c.entries));
        host.keys(c.keys);
        host.load({"DATA"});
        EXPECT_TRUE(host.call([] { viewHistory(options.expandMacros, false); })) << c.entries << " entries";

        EXPECT_EQ(host.output, viewingOf(c.entries)) << c.entries << " entries";
        std::vector<HostEvent> waits = host.eventsNamed("wait_for_keys");
        EXPECT_EQ(waits.size(), static_cast<size_t>(c.entries / 16)) << c.entries << " entries";
        for (const HostEvent& w : waits) EXPECT_EQ(w.detail, "\x1b\r") << c.entries << " entries";
        // The pause comes before the closing prompt, which ends the viewing.
        ASSERT_GE(host.events.size(), 2u);
        const HostEvent& pause = host.events[host.events.size() - 2];
        const HostEvent& closing = host.events.back();
        EXPECT_EQ(pause.what + " " + pause.detail, "sleep_ms 500") << c.entries << " entries";
        EXPECT_EQ(closing.what + " " + closing.detail, std::string("caller_printf ") + kClosingPrompt)
            << c.entries << " entries";
        EXPECT_EQ(host.eventsNamed("sleep_ms").size(), 1u) << c.entries << " entries";
    }
}

TEST(HistoryViewer, EscapeLeavesWithoutClosingPromptOnlyThatOnce) {
    ScriptedHost host;
    host.writeDataFile("TAVI_HST.LOG", logOf(17));
    host.keys("\x1b");
    host.keys("\r");
    host.load({"DATA"});
    EXPECT_TRUE(host.call([] {
        viewHistory(options.expandMacros, false);
        viewHistory(options.expandMacros, false);
    }));

    std::string first = titleBoxBytes();
    for (int i = 1; i <= 16; ++i) first += shownFullEntry(i);
    first += std::string(kPagePrompt) + "\f";
    EXPECT_EQ(host.output, first + viewingOf(17));

    // The first viewing pauses and returns; the second one starts at once.
    std::vector<std::string> afterEscape;
    size_t i = 0;
    while (i < host.events.size() && host.events[i].what != "wait_for_keys") ++i;
    for (++i; i < host.events.size() && afterEscape.size() < 3; ++i) {
        afterEscape.push_back(host.events[i].what + " " + host.events[i].detail);
    }
    EXPECT_EQ(afterEscape, (std::vector<std::string>{"caller_printf \f", "sleep_ms 500", "caller_printf " + titleBoxBytes()}));
}

TEST(HistoryViewer, ShortEntriesKeepTheirLineEndInsideTheField) {
    ScriptedHost host;
    const std::string name = padRight("Bob", 17);
    const std::string text57(57, 'x');
    host.writeDataFile("TAVI_HST.LOG", name + ": short\r\n" + name + ": " + text57 + "\r\n" + fullEntry(3));
    host.load({"DATA"});
    EXPECT_TRUE(host.call([] { viewHistory(options.expandMacros, false); }));

    EXPECT_EQ(host.output, titleBoxBytes() +
                               "\x01" + name + "\x07: \x06" + std::string(51, ' ') + "short\r\n \n" +
                               "\x01" + name + "\x07: \x06" + text57 + "\r \n" +
                               shownFullEntry(3) + kClosingPrompt);
}

TEST(HistoryViewer, MissingLogIsReported) {
    ScriptedHost host;
    host.load({"DATA"});
    EXPECT_TRUE(host.call([] { viewHistory(options.expandMacros, false); }));

    // The path as this machine spells it, not the door's own backslash form.
    EXPECT_EQ(host.output, "\f\n\x01" "ERROR:\x03 while opening Datafile " + host.dataDir() + "/TAVI_HST.LOG !!\n");
    ASSERT_EQ(host.eventsNamed("sleep_seconds").size(), 1u);
    EXPECT_EQ(host.eventsNamed("sleep_seconds")[0].detail, "2");
    EXPECT_TRUE(host.eventsNamed("sleep_ms").empty());
    EXPECT_FALSE(host.dataFileExists("TAVI_HST.LOG"));
}

TEST(HistoryLog, AppendsAtTheEndAndCreatesWhenMissing) {
    struct Case {
        const char* label;
        bool exists;
        std::string before;
        std::string entry;
        std::string after;
        size_t creationPauses;  // sleep_ms 1 after a creation
    } cases[] = {
        {"missing log", false, "", fullEntry(1), fullEntry(1), 1},
        {"missing log, empty entry", false, "", "", "", 1},
        {"existing log", true, fullEntry(1), fullEntry(2), fullEntry(1) + fullEntry(2), 0},
        {"existing empty log", true, "", "Ann              : hi\r\n", "Ann              : hi\r\n", 0},
    };
    for (const Case& c : cases) {
        ScriptedHost host;
        if (c.exists) host.writeDataFile("TAVI_HST.LOG", c.before);
        host.load({"DATA"});
        EXPECT_TRUE(host.call([&] { appendToLog(c.entry); })) << c.label;

        EXPECT_TRUE(host.dataFileExists("TAVI_HST.LOG")) << c.label;
        EXPECT_EQ(host.readDataFile("TAVI_HST.LOG"), c.after) << c.label;
        std::vector<HostEvent> pauses = host.eventsNamed("sleep_ms");
        EXPECT_EQ(pauses.size(), c.creationPauses) << c.label;
        for (const HostEvent& p : pauses) EXPECT_EQ(p.detail, "1") << c.label;
    }
}

// A write that stops halfway, as on a disk that fills up.
ssize_t writeHalfThenFail(int fd, const void* buffer, size_t count) {
    static bool failNext = false;
    if (failNext || count < 2) {
        failNext = false;
        errno = ENOSPC;
        return -1;
    }
    failNext = true;
    return write(fd, buffer, count / 2);
}

TEST(HistoryLog, HalfWrittenEntryIsCutOffAgain) {
    ScriptedHost host;
    host.writeDataFile("TAVI_HST.LOG", fullEntry(1));
    host.load({"DATA"});
    bool appended = true;
    host.call([&] {
        dosSetSyscall("write", reinterpret_cast<DosSyscallPtr>(writeHalfThenFail));
        appended = appendToLog(fullEntry(2));
        dosSetSyscall("write", nullptr);
    });
    EXPECT_FALSE(appended);
    EXPECT_EQ(host.readDataFile("TAVI_HST.LOG"), fullEntry(1)) << "no torn entry is left";
}

TEST(HistoryLog, EntryOfAWallLine) {
    struct Case {
        const char* label;
        const char* name;
        std::string text;
        std::string entry;
    } cases[] = {
        {"full text ends in CR alone", "Anna", std::string(60, 't'),
         "Anna             : " + std::string(60, 't') + "\r"},
        {"59 characters keep CR LF", "Anna", std::string(59, 't'),
         "Anna             : " + std::string(59, 't') + "\r\n"},
        {"short text", "Anna", "hi", "Anna             : hi\r\n"},
        {"long name cut after 17", "Abcdefghijklmnopqrstuvwxyz", "hi", "Abcdefghijklmnopq: hi\r\n"},
    };
    for (const Case& c : cases) {
        char out[kHistoryEntrySize + 1];
        makeHistoryEntry(c.name, c.text.c_str(), out);
        EXPECT_EQ(std::string(out), c.entry) << c.label;
    }
}

TEST(HistoryLog, BusyLogIsGivenUpAfterABoundedWait) {
    ScriptedHost host;
    host.writeDataFile("TAVI_HST.LOG", fullEntry(1));
    host.load({"DATA"});
    const std::string path = logDoorPath(host);
    if (!denyWriteEnforced(path)) GTEST_SKIP() << "the file layer does not enforce deny-write yet";

    int holder = dosOpen(path.c_str(), kDosWrite, kDosDenyWrite);
    ASSERT_GE(holder, 0);
    EXPECT_TRUE(host.call([&] { appendToLog(fullEntry(2)); }));
    dosClose(holder);

    EXPECT_EQ(host.readDataFile("TAVI_HST.LOG"), fullEntry(1));
    std::vector<HostEvent> pauses = host.eventsNamed("sleep_ms");
    EXPECT_FALSE(pauses.empty());
    for (const HostEvent& p : pauses) EXPECT_EQ(p.detail, "20");
    EXPECT_LE(host.clockMs, 2100u);
}

TEST(HistoryLog, AppendWaitsForAnotherNodeHoldingTheLog) {
    ScriptedHost host;
    host.writeDataFile("TAVI_HST.LOG", fullEntry(1));
    host.load({"DATA"});
    const std::string path = logDoorPath(host);
    if (!denyWriteEnforced(path)) GTEST_SKIP() << "the file layer does not enforce deny-write yet";

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other node: holds the log for a while, as an append does.
        int handle = dosOpen(path.c_str(), kDosWrite, kDosDenyWrite);
        char held = handle >= 0 ? 'H' : 'F';
        ssize_t sent = write(ready[1], &held, 1);
        realSleepMs(300);
        if (handle >= 0) dosClose(handle);
        _exit(sent == 1 && handle >= 0 ? 0 : 1);
    }
    close(ready[1]);
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    close(ready[0]);
    ASSERT_EQ(held, 'H');

    bbs = BbsHost{};
    bbs.sleep_ms = realSleepMs;
    appendToLog(fullEntry(2));

    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(host.readDataFile("TAVI_HST.LOG"), fullEntry(1) + fullEntry(2));
}

// Whichever way a line reaches the history, its entry keeps the codes as
// they were typed: expanded, it would keep for every later reader the phone
// numbers, city and birth date of the caller whose add pushed it off.
TEST(HistoryLog, NoEntryKeepsWhatAMacroShowedOneCaller) {
    const std::string stored = padRight(kPrivateCodes, 60);
    struct Case {
        const char* path;
        const char* writer;  // the name the entry carries
        std::function<void(ScriptedHost&)> run;
    } cases[] = {
        {"a caller's add pushes the line off", "Prankster",
         [](ScriptedHost& host) {
             host.writeSystemFile("TAVI.INI", "USE_CURSKEYS=N\n");
             host.yesNo(true);
             host.line("hello all");
             host.run({"DATA", "5"});
         }},
        {"a line signed with a free alias falls off in its turn", "Mine",
         [](ScriptedHost& host) {
             std::snprintf(host.caller.handle, sizeof host.caller.handle, "%s", "Anna");
             host.writeSystemFile("TAVI.INI", "FREE_ALIAS=Y\n");
             host.keys("\x1b[C\x1b[C\r");  // Use Alias
             host.line(kPrivateCodes);
             host.whenAsked([] {
                 for (int i = 0; i < 3; ++i) ASSERT_EQ(addWallLine("Other", "pushing"), kWallAddStored);
             });
             host.line("Mine");
             host.run({"DATA", "5"});
             host.load({"DATA", "5"});
             host.call([] {
                 for (int i = 0; i < 5; ++i) ASSERT_EQ(addWallLine("Other", "pushing"), kWallAddStored);
             });
         }},
        {"the sysop removes the line to the history", "Prankster",
         [](ScriptedHost& host) {
             host.load({"DATA", "5"});
             host.call([] {
                 RemovedLine removed;
                 EXPECT_EQ(removeWallLine(5, true, nullptr, &removed), kWallRemoved);
             });
         }},
        {"a line from another system pushes it off", "Prankster",
         [](ScriptedHost& host) {
             host.load({"DATA", "5"});
             host.call([] { EXPECT_EQ(addImportedWallLine("Remote", "hi from afar", 7), kWallAddStored); });
         }},
    };
    for (const Case& c : cases) {
        ScriptedHost host;
        privateCaller(host, "Anna Lee", "Oslo", "555-1234", "555-9876", {{3, 14, 70}});
        for (int n = 1; n <= 4; ++n) host.writeWallLine(n, "W" + std::to_string(n), "line " + std::to_string(n));
        host.writeWallLine(5, "Prankster", kPrivateCodes);
        c.run(host);

        std::string log = host.readDataFile("TAVI_HST.LOG");
        EXPECT_NE(log.find(fullEntryOf(c.writer, stored)), std::string::npos) << c.path << ":\n" << log;
        for (const char* secret : {"555-1234", "555-9876", "Oslo", "03/14/70"}) {
            EXPECT_EQ(log.find(secret), std::string::npos) << c.path << ": " << secret << " in\n" << log;
        }
    }
}

// The history reads for each caller as the wall does: the codes in an
// entry's text are expanded for the one reading it, in the entry's own
// columns; with macros off they show as typed. Entries without codes (those
// an older door logged expanded among them) show as they are.
TEST(HistoryViewer, EachReaderSeesTheCodesExpandedForThemselves) {
    const std::string zed = padRight("Zed", 17);
    const std::string log = fullEntryOf("Prankster", "%NAME from %CITY") + "Old Timer        : Hi Bob\r\n" +
                            zed + ": %FIRSTNAME!\r\n" + fullEntryOf("Far", "%SYSTEMLOCATION greets %NAME");
    auto shown = [](const std::string& name, const std::string& field) {
        return "\x01" + padRight(name, 17) + "\x07: \x06" + field + " \n";
    };
    auto rightAligned = [](const std::string& bytes) { return std::string(58 - bytes.size(), ' ') + bytes; };
    const std::string location(50, 'L');
    struct Case {
        const char* reader;
        const char* city;
        bool macros;
        std::string first, third, fourth;  // what the entries with codes show
    } cases[] = {
        {"Anna Lee", "Oslo", true, padRight("Anna Lee from Oslo", 58), rightAligned("Anna!      \r\n"),
         location + " greets "},
        {"Bob Miller", "Bergen", true, padRight("Bob Miller from Bergen", 58), rightAligned("Bob!       \r\n"),
         location + " greets "},
        {"Anna Lee", "Oslo", false, padRight("%NAME from %CITY", 58), rightAligned("%FIRSTNAME!\r\n"),
         padRight("%SYSTEMLOCATION greets %NAME", 58)},
    };
    for (const Case& c : cases) {
        ScriptedHost host;
        privateCaller(host, c.reader, c.city, "555-1234", "555-9876", {{3, 14, 70}});
        std::snprintf(host.system.location, sizeof host.system.location, "%s", location.c_str());
        host.writeDataFile("TAVI_HST.LOG", log);
        host.load({"DATA", c.macros ? "" : "M"});
        EXPECT_TRUE(host.call([] { viewHistory(options.expandMacros, false); }));

        EXPECT_EQ(host.output, titleBoxBytes() + shown("Prankster", c.first) + shown("Old Timer", rightAligned("Hi Bob\r\n")) +
                                   shown("Zed", c.third) + shown("Far", c.fourth) + kClosingPrompt)
            << c.reader << (c.macros ? "" : ", macros off");
        EXPECT_EQ(host.readDataFile("TAVI_HST.LOG"), log) << "the log keeps its codes";
    }
}

// The screen rows the viewer's line of an entry takes on an 80-column
// screen: the format's own line end, and the entry's LF when it falls inside
// a field the format shows.
TEST(HistoryViewer, ScreenRowsOfEachFormOfEntry) {
    const std::string name = padRight("Bob", 17) + ": ";
    struct Case {
        const char* form;
        std::string piece;
        int rows;
    } cases[] = {
        {"80 bytes ending in CR", fullEntry(1), 1},
        {"59 characters and CR LF: the LF is past the field", name + std::string(59, 'x') + "\r\n", 1},
        {"58 characters and CR LF", name + std::string(58, 'x') + "\r\n", 1},
        {"57 characters: the field ends with the CR", name + std::string(57, 'x') + "\r\n", 1},
        {"56 characters: CR LF inside the field", name + std::string(56, 'x') + "\r\n", 2},
        {"a short text and CR LF", name + "hi\r\n", 2},
        {"a short text and LF alone", name + "hi\n", 2},
        {"a short text and CR alone", name + "hi\r", 1},
        {"no line end (the end of a log)", name + "hi", 1},
        {"80 bytes of a log without line ends", std::string(80, 'y'), 1},
        {"a CR inside the text", name + "one\rtwo\r\n", 2},
        {"shorter than the name column, CR LF", "hi\r\n", 2},
        {"a line feed alone", "\n", 2},
        {"an empty name and text", padRight("", 17) + ": \r\n", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(historyEntryRows(c.piece.c_str(), false), c.rows) << c.form;
    }
}

// A page ends before an entry that would take it past row 25 with its page
// prompt, or after its 16th entry: on the caller's 80x25 screen the title box
// stays on top and nothing scrolls away unread.
TEST(HistoryViewer, PagesEndBeforeTheScreenWouldScroll) {
    const std::string name = padRight("Bob", 17) + ": ";
    auto shortEntry = [&](int i) { return name + "short " + std::to_string(i) + "\r\n"; };
    std::string twoRows, mix;
    for (int i = 1; i <= 20; ++i) twoRows += shortEntry(i);
    for (int i = 1; i <= 15; ++i) mix += fullEntry(i) + shortEntry(i);
    struct Case {
        const char* log;
        std::string bytes;
        std::vector<int> pages;  // entries on each page
    } cases[] = {
        // 4 rows of title box and 2 of page prompt leave 18 rows for entries.
        {"entries of two rows", twoRows, {9, 9, 2}},
        {"one row and two rows in turn", mix, {12, 12, 6}},
        {"entries of one row", logOf(20), {16, 4}},
    };
    for (const Case& c : cases) {
        ScriptedHost host;
        host.writeDataFile("TAVI_HST.LOG", c.bytes);
        host.keys(std::string(c.pages.size() - 1, '\r'));
        host.load({"DATA"});
        EXPECT_TRUE(host.call([] { viewHistory(options.expandMacros, false); })) << c.log;

        std::vector<int> pages;
        size_t from = 0;
        for (;;) {
            size_t prompt = host.output.find(kPagePrompt, from);
            std::string page = host.output.substr(from, prompt == std::string::npos ? std::string::npos : prompt - from);
            int entries = 0;
            for (size_t at = page.find("\x07: \x06"); at != std::string::npos; at = page.find("\x07: \x06", at + 1)) {
                ++entries;
            }
            pages.push_back(entries);
            if (prompt == std::string::npos) break;
            from = prompt + std::strlen(kPagePrompt);
        }
        EXPECT_EQ(pages, c.pages) << c.log;
        EXPECT_EQ(host.output.substr(host.output.size() - std::strlen(kClosingPrompt)), kClosingPrompt) << c.log;
    }
}
