// A caller may hang up wherever the door waits. At every such point, through
// the real binary, the door ends within a second (bounded here at 2 s), puts
// the terminal back, and leaves the data directory untouched, byte for byte:
// the alias prompt too, where the line is typed but not yet signed.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include "tests/support/door_screen.h"
#include "tests/support/pty_screen.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wall_files.h"

namespace {

constexpr int kWallSize = 15;
constexpr int kLogEntries = 20;  // more than one page of the history viewer

std::string padded(const std::string& text) { return (text + std::string(60, ' ')).substr(0, 60); }

std::string writerOf(int line) { return "Writer " + std::to_string(line); }
std::string textOf(int line) { return "Wall line " + std::to_string(line) + "."; }

// The history as the door writes it: 80-byte entries of 60-column texts.
std::string fixtureLog() {
    std::string log;
    for (int i = 1; i <= kLogEntries; ++i) {
        log += historyEntry("Past " + std::to_string(i), padded("History entry " + std::to_string(i)));
    }
    return log;
}

// Keys sent, then text awaited on the screen.
struct Step {
    const char* send;
    const char* waitFor;
};

struct Point {
    const char* where;
    const char* ini;             // TAVI.INI
    std::vector<Step> steps;     // to reach the point
    const char* lastBytes;       // sent just before the hang-up, not awaited
};

const char kRight[] = "\x1b[C";
const std::string kToAlias = std::string(kRight) + kRight + "\r";
const std::string kToHelp = std::string(kRight) + kRight + kRight + "\r";

const std::vector<Point>& points() {
    static const std::vector<Point> table = {
        {"at the menu", "", {{"", "View History"}}, ""},
        {"in an escape sequence at the menu", "", {{"", "View History"}}, "\x1b["},
        {"at the yes/no question", "USE_CURSKEYS=N\r\n", {{"", "Would you like to enter a OneLiner"}},
         ""},
        {"at the entry prompt, nothing typed", "",
         {{"", "View History"}, {"\x1b[C\r", "Maximum 60 Chars"}}, ""},
        {"in the middle of a line", "",
         {{"", "View History"}, {"\x1b[C\r", "Maximum 60 Chars"}, {"half a li", "half a li"}}, ""},
        {"in an escape sequence in the middle of a line", "",
         {{"", "View History"}, {"\x1b[C\r", "Maximum 60 Chars"}, {"half", "half"}}, "\x1b["},
        {"at the entry prompt after the yes/no question", "USE_CURSKEYS=N\r\n",
         {{"", "Would you like"}, {"y", "Maximum 60 Chars"}}, ""},
        {"at the free alias prompt", "FREE_ALIAS=Y\r\n",
         {{"", "View History"}, {kToAlias.c_str(), "Maximum 60 Chars"},
          {"A line nobody signs\r", "ALIAS you want to use"}},
         ""},
        {"in the middle of an alias", "FREE_ALIAS=Y\r\n",
         {{"", "View History"}, {kToAlias.c_str(), "Maximum 60 Chars"},
          {"A line nobody signs\r", "ALIAS you want to use"}, {"Ja", "use : Ja"}},
         ""},
        {"at the history viewer's page prompt", "",
         {{"", "View History"}, {"\x1b[D\r", "to return to Main"}}, ""},
        {"at the history viewer's closing prompt", "",
         {{"", "View History"}, {"\x1b[D\r", "to return to Main"}, {"\r", "To Continue."}}, ""},
        {"at the help text's page pause", "", {{"", "View History"}, {kToHelp.c_str(), "-- more --"}},
         ""},
        {"at the end of the help text", "",
         {{"", "View History"}, {kToHelp.c_str(), "-- more --"}, {"\r", "-- end --"}}, ""},
    };
    return table;
}

// How the caller goes.
enum Way {
    kCloseTerminal,  // the pseudo-terminal's master closes (carrier lost)
    kSighup,         // the BBS sends SIGHUP; the terminal stays to be checked
    kCloseSocket,    // the caller's telnet connection closes
};

std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct Caller {
    TempDir tmp;
    std::string data = tmp.path() + "/data";
    std::string system = tmp.path() + "/system";
    PtyScreen screen;

    explicit Caller(const char* ini) {
        mkdir(data.c_str(), 0755);
        mkdir(system.c_str(), 0755);
        for (int n = 1; n <= kWallSize; ++n) {
            writeFileBytes(data + "/TAVI_1LN." + std::to_string(n), wallRecord(writerOf(n), textOf(n)));
        }
        writeFileBytes(data + "/TAVI_HST.LOG", fixtureLog());
        if (*ini != '\0') writeFileBytes(system + "/TAVI.INI", ini);
    }

    // Starts the door for Jane Doe, handle JD, in a pseudo-terminal or on a
    // socket.
    bool start(bool onSocket) {
        std::string dropfile = tmp.path() + "/DOOR32.SYS";
        writeFileBytes(dropfile, std::string(onSocket ? "2" : "0") +
                                     "\r\n0\r\n38400\r\nTest BBS\r\n1\r\nJane Doe\r\nJD\r\n20\r\n"
                                     "60\r\n1\r\n1\r\n");
        PtyScreen::Environment env = {{"WEX", system}};
        std::vector<std::string> args = {"--utf8", "-D", dropfile, "--system-dir", system, data};
        return onSocket ? screen.startOnSocket(args, true, env) : screen.start(args, env);
    }

    // The wall is exactly as it was: no file added, none changed.
    void expectWallUntouched() {
        std::vector<std::string> files;
        for (int n = 1; n <= kWallSize; ++n) files.push_back("TAVI_1LN." + std::to_string(n));
        files.push_back("TAVI_HST.LOG");
        std::sort(files.begin(), files.end());
        EXPECT_EQ(listing(data), files);
        for (int n = 1; n <= kWallSize; ++n) {
            EXPECT_EQ(readFileBytes(data + "/TAVI_1LN." + std::to_string(n)), wallRecord(writerOf(n), textOf(n)))
                << "line " << n;
        }
        EXPECT_EQ(readFileBytes(data + "/TAVI_HST.LOG"), fixtureLog());
        EXPECT_EQ(readFileBytes(system + "/TAVI.LOG").find("TAVI ALIAS"), std::string::npos);
    }
};

// Takes the caller to every point in turn and hangs up there the given way.
void hangUpAtEveryPoint(Way way) {
    // All doors start at once; each has its own data directory.
    std::vector<std::unique_ptr<Caller>> callers;
    for (const Point& p : points()) {
        callers.push_back(std::make_unique<Caller>(p.ini));
        ASSERT_TRUE(callers.back()->start(way == kCloseSocket)) << p.where;
    }
    for (size_t i = 0; i < points().size(); ++i) {
        const Point& p = points()[i];
        SCOPED_TRACE(p.where);
        Caller& c = *callers[i];
        bool reached = true;
        for (const Step& step : p.steps) {
            c.screen.send(step.send);
            if (!c.screen.waitFor(step.waitFor)) {
                ADD_FAILURE() << "never showed \"" << step.waitFor << "\"\n" << c.screen.screenText();
                reached = false;
                break;
            }
        }
        if (!reached) continue;
        // Let the door settle into its wait, then go.
        c.screen.pump(100);
        c.screen.send(p.lastBytes);
        c.screen.pump(*p.lastBytes != '\0' ? 50 : 0);
        ASSERT_FALSE(c.screen.waitExit(0)) << "ended before the hang-up\n" << c.screen.screenText();
        if (way == kSighup) {
            c.screen.signal(SIGHUP);
        } else {
            c.screen.hangUp();
        }
        if (!c.screen.waitExit(2000)) {
            ADD_FAILURE() << "still running 2 s after the hang-up";
            continue;
        }
        EXPECT_TRUE(WIFEXITED(c.screen.exitStatus()) && WEXITSTATUS(c.screen.exitStatus()) == 0)
            << "status " << c.screen.exitStatus();
        // A closed master takes the terminal with it; after SIGHUP it stays.
        if (way == kSighup) expectRestored(c.screen);
        c.expectWallUntouched();
    }
}

TEST(HangUpPoints, ClosingTheTerminal) { hangUpAtEveryPoint(kCloseTerminal); }

TEST(HangUpPoints, SighupFromTheBbs) { hangUpAtEveryPoint(kSighup); }

TEST(HangUpPoints, ClosingTheSocket) { hangUpAtEveryPoint(kCloseSocket); }

}  // namespace
