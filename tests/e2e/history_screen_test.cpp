// The history viewer as a caller reads it through the real binary: every
// page fits the 80x25 screen, its title box on top, and each caller reads
// the lines that fell off the wall with the codes expanded for themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/support/door_screen.h"

namespace {

const char kLeft[] = "\x1b[D", kRight[] = "\x1b[C";
const char kPagePromptText[] = "to return to Main";
const char kClosingPromptText[] = "To Continue.";

std::string padRight(const std::string& s, size_t width) {
    return s.size() >= width ? s.substr(0, width) : s + std::string(width - s.size(), ' ');
}

// The entry of a line of the wall: 80 bytes ending in CR.
std::string fullEntry(const std::string& name, const std::string& text) {
    return padRight(name, 17) + ": " + padRight(text, 60) + "\r";
}

// What the caller reads of each entry of a log, in order: its text as far as
// the screen shows it, without its line end and its filling blanks.
std::vector<std::string> entryTexts(const std::string& log) {
    std::vector<std::string> texts;
    for (size_t at = 0; at < log.size();) {
        size_t lf = log.find('\n', at);
        size_t end = lf == std::string::npos || lf - at + 1 > 80 ? std::min(at + 80, log.size()) : lf + 1;
        std::string text = log.substr(at, end - at).substr(19, 58);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) text.pop_back();
        texts.push_back(text);
        at = end;
    }
    return texts;
}

// Opens View History from the menu's first item.
void openHistory(PtyScreen& screen) {
    ASSERT_TRUE(waitForBar(screen, 1)) << screen.screenText();
    screen.send(kLeft);
    ASSERT_TRUE(waitForBar(screen, 5)) << screen.screenText();
    screen.send("\r");
}

bool showsPrompt(const PtyScreen& screen) {
    std::string text = screen.screenText();
    return text.find(kPagePromptText) != std::string::npos || text.find(kClosingPromptText) != std::string::npos;
}

}  // namespace

TEST(HistoryScreen, EveryPageShowsItsTitleBoxAndFirstEntryAtThePrompt) {
    std::string full, mix;
    for (int i = 1; i <= 40; ++i) full += fullEntry("Writer " + std::to_string(i), "full line " + std::to_string(i));
    // Entries of one and of two rows: a short text keeps its CR LF inside the
    // field, one of 57 characters ends the field with its CR, one of 59
    // shows its first 58 characters; a line feed alone, as a hand-made log
    // may have it.
    for (int i = 1; i <= 10; ++i) {
        std::string n = std::to_string(i);
        mix += fullEntry("Full " + n, "mixed full " + n);
        mix += padRight("Short " + n, 17) + ": mixed short " + n + "\r\n";
        mix += padRight("Of57 " + n, 17) + ": " + padRight("mixed 57 " + n, 57) + "\r\n";
        mix += padRight("Of59 " + n, 17) + ": " + padRight("mixed 59 " + n, 59) + "\r\n";
        mix += padRight("Feed " + n, 17) + ": mixed feed " + n + "\n";
    }
    struct Case {
        const char* log;
        std::string bytes;
    } cases[] = {
        {"80-byte entries", full},
        {"the demo's history", readFileBytes(std::string(TAVI_SOURCE_DIR) + "/demo/data/TAVI_HST.LOG")},
        {"a mix", mix},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        ASSERT_FALSE(c.bytes.empty());
        const std::vector<std::string> texts = entryTexts(c.bytes);
        DoorDirs d;
        d.writeWallLine(1, "Anna Lee", "Hello from node 2.");
        d.writeDataFile("TAVI_HST.LOG", c.bytes);
        PtyScreen screen;
        ASSERT_TRUE(screen.start(d.localArgs()));
        openHistory(screen);

        size_t next = 0;  // the first entry not read yet
        for (int page = 1;; ++page) {
            SCOPED_TRACE("page " + std::to_string(page));
            ASSERT_LT(next, texts.size());
            const std::string& first = texts[next];
            ASSERT_TRUE(screen.waitUntil([&] {
                return showsPrompt(screen) && screen.rowText(4).find(first) != std::string::npos;
            })) << "the page's first entry is not under the title box: " << first << "\n" << screen.screenText();
            EXPECT_EQ(screen.rowText(0).substr(0, 3), "\u2554") << screen.screenText();
            EXPECT_NE(screen.rowText(1).find("TAVI v1.01"), std::string::npos) << screen.screenText();
            EXPECT_EQ(screen.rowText(2).substr(0, 3), "\u255a") << screen.screenText();
            const std::string shown = screen.screenText();
            size_t at = 0;
            while (next < texts.size() && (at = shown.find(texts[next], at)) != std::string::npos) ++next;
            if (shown.find(kPagePromptText) == std::string::npos) break;
            screen.send("\r");
        }
        EXPECT_EQ(next, texts.size()) << "every entry was read, in order";
        screen.send("\r");
        ASSERT_TRUE(waitForBar(screen, 5)) << screen.screenText();
        screen.send(kRight);
        ASSERT_TRUE(waitForBar(screen, 1)) << screen.screenText();
        screen.send("\r");
        EXPECT_TRUE(screen.waitExit(2000));
    }
}

namespace {

// A local caller's DOOR.SYS, with what the caller's record keeps private.
std::string doorSys(const std::string& name, const std::string& city, const std::string& voice,
                    const std::string& data, const std::string& birth) {
    std::vector<std::string> lines(53);
    lines[1] = "COM0:";
    lines[4] = "1";
    lines[10] = name;
    lines[11] = city;
    lines[12] = voice;
    lines[13] = data;
    lines[14] = "SECRET";
    lines[19] = "60";
    lines[20] = "GR";
    lines[32] = birth;
    std::string bytes;
    for (int i = 1; i <= 52; ++i) bytes += lines[static_cast<size_t>(i)] + "\r\n";
    return bytes;
}

std::vector<std::string> callerArgs(const DoorDirs& d, const std::string& dropfile) {
    return {"-D", dropfile, "--utf8", "--system-dir", d.system, d.data};
}

}  // namespace

// A line of codes falls off the wall when one caller adds a line: the
// history keeps the codes, and the next caller reads them filled in with
// their own record, never with the first caller's.
TEST(HistoryScreen, ALineOfCodesReadsForEachCallerAsTheirOwn) {
    const std::string codes = "%VOICENUMBER %DATANUMBER %CITY %BIRTHDATE";
    DoorDirs d;
    for (int n = 1; n <= 14; ++n) d.writeWallLine(n, "W" + std::to_string(n), "line " + std::to_string(n));
    d.writeWallLine(15, "Prankster", codes);
    const std::string anna = d.tmp.path() + "/anna/DOOR.SYS", bob = d.tmp.path() + "/bob/DOOR.SYS";
    mkdir((d.tmp.path() + "/anna").c_str(), 0755);
    mkdir((d.tmp.path() + "/bob").c_str(), 0755);
    writeFileBytes(anna, doorSys("Anna Lee", "Oslo", "555-1234", "555-9876", "03/14/70"));
    writeFileBytes(bob, doorSys("Bob Miller", "Bergen", "555-4321", "555-6789", "11/02/68"));

    {
        PtyScreen screen;
        ASSERT_TRUE(screen.start(callerArgs(d, anna)));
        ASSERT_TRUE(screen.waitFor("555-1234 555-9876 Oslo 03/14/70")) << screen.screenText();
        ASSERT_TRUE(waitForBar(screen, 1)) << screen.screenText();
        screen.send(kRight);  // Use Real Name
        ASSERT_TRUE(waitForBar(screen, 2)) << screen.screenText();
        screen.send("\r");
        ASSERT_TRUE(screen.waitFor("Maximum 60 Chars")) << screen.screenText();
        screen.send("hello all\r");
        ASSERT_TRUE(screen.waitExit(3000)) << screen.screenText();
    }
    EXPECT_EQ(readFileBytes(d.data + "/TAVI_HST.LOG"), fullEntry("Prankster", codes));

    PtyScreen screen;
    ASSERT_TRUE(screen.start(callerArgs(d, bob)));
    openHistory(screen);
    ASSERT_TRUE(screen.waitFor(kClosingPromptText)) << screen.screenText();
    EXPECT_NE(screen.rowText(4).find("Prankster        : 555-4321 555-6789 Bergen 11/02/68"), std::string::npos)
        << screen.screenText();
    EXPECT_EQ(screen.screenText().find("Oslo"), std::string::npos) << screen.screenText();
    screen.send("\r");
    ASSERT_TRUE(waitForBar(screen, 5)) << screen.screenText();
    screen.hangUp();
    EXPECT_TRUE(screen.waitExit(2000));
}
