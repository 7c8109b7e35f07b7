// tavi-admin export: the wall as plain text, as the ANSI screen a caller
// sees (the same screen the door draws), as JSON, and as a web page that a
// real browser renders with every stored byte as text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <string>
#include <unistd.h>

#include "tests/admin/admin_process.h"
#include "tests/support/door_screen.h"
#include "tests/support/pty_screen.h"

namespace {

// Lines a stranger could have stored: markup, escape sequences, CP437.
void writeHostileWall(const DoorDirs& dirs) {
    dirs.writeWallLine(1, "Anna <b>Lee</b>", "<script>alert('x')</script> & \"more\"");
    dirs.writeWallLine(2, "Evil\x1b[5m", "\x1b[2J\x1b]0;title\x07gone? \xC9\xCD\xBB \x82t\x82");
    dirs.writeWallLine(3, "Bob", "<img src=x onerror=alert(1)> %SYSTEM\xff!");
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The title box as text: 79 columns of CP437 double lines in UTF-8.
const std::string kTitleRows[3] = {
    "\u2554" + repeat("\u2550", 77) + "\u2557",
    "\u2551  WeX's  TAVI v1.01" + std::string(58, ' ') + "\u2551",
    "\u255a" + repeat("\u2550", 77) + "\u255d",
};

// The wall's rows as the door shows them: 17 columns of name, ": ", the text
// with control bytes blanked, trailing blanks cut. Bytes 1 to 7 are the
// door's colour codes: they colour the text and take no column.
const std::string kWallRows[3] = {
    "Anna <b>Lee</b>  : <script>alert('x')</script> & \"more\"",
    "Evil [5m         :  [2J ]0;titlegone? \u2554\u2550\u2557 \u00e9t\u00e9",
    "Bob              : <img src=x onerror=alert(1)> %SYSTEM\u00a0!",
};

TEST(AdminExport, PlainText) {
    DoorDirs dirs;
    writeHostileWall(dirs);
    ProgramResult r = runAdmin({dirs.data, "export", "--format", "text"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string expected;
    for (const std::string& row : kTitleRows) expected += row + "\n";
    expected += "\n";
    for (const std::string& row : kWallRows) expected += row + "\n";
    EXPECT_EQ(r.out, expected);
}

TEST(AdminExport, Json) {
    DoorDirs dirs;
    writeHostileWall(dirs);
    ProgramResult r = runAdmin({dirs.data, "export", "--format", "json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "[\n"
              "  {\"position\": 1, \"name\": \"Anna <b>Lee</b>\", \"text\": "
              "\"<script>alert('x')</script> & \\\"more\\\"\"},\n"
              "  {\"position\": 2, \"name\": \"Evil [5m\", \"text\": "
              "\" [2J ]0;title\\u0007gone? \u2554\u2550\u2557 \u00e9t\u00e9\"},\n"
              "  {\"position\": 3, \"name\": \"Bob\", \"text\": "
              "\"<img src=x onerror=alert(1)> %SYSTEM\u00a0!\"}\n"
              "]\n");
    ProgramResult expanded = runAdmin({dirs.data, "export", "--format", "json", "--expand"});
    EXPECT_NE(expanded.out.find("onerror=alert(1)> BBS\u00a0!"), std::string::npos) << expanded.out;
}

// Whether every escape sequence in bytes is a colour, a clear screen or
// the cursor's way home, as the door's host sends them.
bool onlyDoorSequences(const std::string& bytes, std::string* bad) {
    for (size_t at = bytes.find('\x1b'); at != std::string::npos; at = bytes.find('\x1b', at + 1)) {
        size_t end = at + 1;
        if (end >= bytes.size() || bytes[end] != '[') {
            *bad = bytes.substr(at, 8);
            return false;
        }
        ++end;
        while (end < bytes.size() && (isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == ';')) ++end;
        if (end >= bytes.size() || std::string("mJH").find(bytes[end]) == std::string::npos) {
            *bad = bytes.substr(at, 8);
            return false;
        }
    }
    return true;
}

TEST(AdminExport, AnsiFileIsCp437WithTheDoorsSequencesOnly) {
    DoorDirs dirs;
    writeHostileWall(dirs);
    const std::string file = dirs.tmp.path() + "/wall.ans";
    ProgramResult r = runAdmin({dirs.data, "export", "--format", "ansi", "--output", file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    std::string bytes = readFileBytes(file);
    EXPECT_EQ(bytes.rfind("\x1b[2J\x1b[H", 0), 0u);
    EXPECT_EQ(bytes.substr(bytes.size() - 4), "\x1b[0m");
    EXPECT_NE(bytes.find("\xC9\xCD\xCD"), std::string::npos);   // the box in CP437
    EXPECT_EQ(bytes.find("\xE2\x95"), std::string::npos);       // and not in UTF-8
    EXPECT_NE(bytes.find("gone? \xC9\xCD\xBB \x82t\x82"), std::string::npos);
    std::string bad;
    EXPECT_TRUE(onlyDoorSequences(bytes, &bad)) << bad;
    EXPECT_EQ(bytes.find('\x07'), std::string::npos);
}

TEST(AdminExport, AnsiOnATerminalIsTheDoorsScreen) {
    DoorDirs dirs;
    writeHostileWall(dirs);
    PtyScreen door;
    // The door with macros off ("M"), as the export shows them.
    std::vector<std::string> args = dirs.localArgs();
    args.push_back("M");
    ASSERT_TRUE(door.start(args));
    ASSERT_TRUE(door.waitUntil([&] { return highlightedItem(door) != 0; }, 5000)) << door.screenText();

    PtyScreen exported;
    exported.useProgram(TAVI_ADMIN_BINARY);
    ASSERT_TRUE(exported.start({dirs.data, "export", "--format", "ansi"}));
    ASSERT_TRUE(exported.waitExit(10000));
    EXPECT_EQ(exported.exitStatus(), 0);

    // The title box, a blank row and the three lines, cell by cell.
    expectSameRows(exported, door, 7);
    EXPECT_EQ(door.rowText(4), kWallRows[0]);
    EXPECT_EQ(exported.rowText(5), kWallRows[1]);
    door.hangUp();
    door.waitExit(5000);
}

TEST(AdminExport, HtmlPageEscapesEveryStoredByte) {
    DoorDirs dirs;
    writeHostileWall(dirs);
    ProgramResult r = runAdmin({dirs.data, "export", "--format", "html"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string& page = r.out;
    EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
    EXPECT_NE(page.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'"),
              std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_EQ(page.find('\x1b'), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;more&quot;"),
              std::string::npos);
    // The door's colours: names yellow, separators green, text grey.
    EXPECT_NE(page.find("<span class=\"c2\">Bob              </span><span class=\"c3\">: </span>"
                        "<span class=\"c7\">&lt;img"),
              std::string::npos);
    EXPECT_NE(page.find(".c2 { color: #ffff55; }"), std::string::npos);
}

// Seconds since the epoch of "2026-01-01T12:00:00+01:00"; -1 when it is no
// such time.
long long epochOf(const std::string& when) {
    struct tm t = {};
    int offsetHours = 0;
    int offsetMinutes = 0;
    char sign = 0;
    if (std::sscanf(when.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%2d:%2d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
                    &t.tm_min, &t.tm_sec, &sign, &offsetHours, &offsetMinutes) != 9 ||
        (sign != '+' && sign != '-')) {
        return -1;
    }
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    long long offset = (offsetHours * 60LL + offsetMinutes) * 60 * (sign == '-' ? -1 : 1);
    return static_cast<long long>(timegm(&t)) - offset;
}

TEST(AdminExport, HtmlPageNamesTheBoardAndWhenItWasMade) {
    const struct {
        const char* ini;
        const char* board;  // as the page must hold it
    } cases[] = {
        {"BBS_NAME=The <Night> Owl & \x82t\x82\n", "The &lt;Night&gt; Owl &amp; \u00e9t\u00e9"},
        {nullptr, "BBS"},
    };
    for (const auto& c : cases) {
        DoorDirs dirs;
        dirs.writeWallLine(1, "Anna", "Hello");
        if (c.ini != nullptr) writeFileBytes(dirs.system + "/TAVI.INI", c.ini);
        long long before = static_cast<long long>(time(nullptr));
        ProgramResult r = runAdmin({"--system-dir", dirs.system, dirs.data, "export", "--format", "html"});
        long long after = static_cast<long long>(time(nullptr));
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string& page = r.out;
        EXPECT_NE(page.find(std::string("<title>One-liners of ") + c.board + "</title>"), std::string::npos) << page;
        EXPECT_NE(page.find(std::string("<h1>") + c.board + "</h1>\n<pre class=\"wall\">"), std::string::npos) << page;
        const std::string mark = "<p class=\"made\">The one-liners as of <time datetime=\"";
        size_t at = page.find(mark);
        ASSERT_NE(at, std::string::npos) << page;
        long long made = epochOf(page.substr(at + mark.size(), 25));
        EXPECT_GE(made, before) << page.substr(at);
        EXPECT_LE(made, after) << page.substr(at);
    }
}

// With --time the JSON carries when each line was written, and the web page
// ends each line's row with it; the caller's screens take no --time.
TEST(AdminExport, TimeOfWritingInTheJsonAndOnThePage) {
    DoorDirs dirs;
    dirs.writeWallLine(1, "Anna", "Hello");
    dirs.writeWallLine(2, "Bob", "from a DOS copy");
    dirs.writeDataFile("TAVI_1LN.3", "");  // a placeholder, shown as an empty row
    const time_t written[] = {1700000000, 762878520};
    for (int n = 1; n <= 2; ++n) {
        ASSERT_TRUE(setWrittenTime(dirs.data + "/TAVI_1LN." + std::to_string(n), written[n - 1]));
    }
    ProgramResult json = runAdmin({dirs.data, "export", "--format", "json", "--time"});
    ASSERT_EQ(json.status, 0) << json.err;
    std::vector<std::string> lines = splitLines(json.out);
    ASSERT_EQ(lines.size(), 5u) << json.out;
    const std::string mark = "\"time\": \"";
    for (int i = 0; i < 2; ++i) {
        size_t at = lines[1 + i].find(mark);
        ASSERT_NE(at, std::string::npos) << lines[1 + i];
        EXPECT_EQ(epochOf(lines[1 + i].substr(at + mark.size(), 25)), written[i]) << lines[1 + i];
    }

    ProgramResult html = runAdmin({dirs.data, "export", "--format", "html", "--time"});
    ASSERT_EQ(html.status, 0) << html.err;
    std::vector<std::string> rows;
    for (const std::string& row : splitLines(html.out)) {
        if (row.find("class=\"c2\"") != std::string::npos) rows.push_back(row);
    }
    ASSERT_EQ(rows.size(), 3u) << html.out;
    const std::string datetime = "<time datetime=\"";
    for (int i = 0; i < 2; ++i) {
        size_t at = rows[static_cast<size_t>(i)].find(datetime);
        ASSERT_NE(at, std::string::npos) << rows[static_cast<size_t>(i)];
        EXPECT_EQ(epochOf(rows[static_cast<size_t>(i)].substr(at + datetime.size(), 25)), written[i]);
        EXPECT_EQ(rows[static_cast<size_t>(i)].substr(rows[static_cast<size_t>(i)].size() - 7), "</time>");
    }
    EXPECT_EQ(rows[2].find("<time"), std::string::npos) << "an empty placeholder holds no line: " << rows[2];
    EXPECT_EQ(runAdmin({dirs.data, "export", "--format", "html"}).out.find("<time datetime=\"1"), std::string::npos);

    for (const char* format : {"text", "ansi"}) {
        ProgramResult refused = runAdmin({dirs.data, "export", "--format", format, "--time"});
        EXPECT_EQ(refused.status, 2) << format;
        EXPECT_EQ(refused.out, "") << format;
        EXPECT_NE(refused.err.find("--time is for json and html"), std::string::npos) << refused.err;
    }
}

// Undoes the character references a browser writes when it serialises text.
std::string unescapeHtml(const std::string& html) {
    std::string out;
    for (size_t i = 0; i < html.size(); ++i) {
        if (html[i] == '<') {  // a tag: left out
            i = html.find('>', i);
            if (i == std::string::npos) break;
            continue;
        }
        if (html[i] != '&') {
            out.push_back(html[i]);
            continue;
        }
        const std::pair<const char*, const char*> entities[] = {
            {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"},
            {"&nbsp;", "\u00a0"}};
        bool known = false;
        for (const auto& [entity, text] : entities) {
            if (html.compare(i, std::strlen(entity), entity) == 0) {
                out += text;
                i += std::strlen(entity) - 1;
                known = true;
                break;
            }
        }
        if (!known) out.push_back('&');
    }
    return out;
}

TEST(AdminExport, HtmlPageInARealBrowser) {
    std::string chromium = findOnPath("chromium");
    if (chromium.empty()) GTEST_SKIP() << "chromium not found on PATH: the page is not rendered";
    DoorDirs dirs;
    writeHostileWall(dirs);
    writeFileBytes(dirs.system + "/TAVI.INI", "BBS_NAME=<i>Night</i> Owl\n");
    const std::string page = dirs.tmp.path() + "/wall.html";
    ASSERT_EQ(runAdmin({"--system-dir", dirs.system, dirs.data, "export", "--format", "html", "--output", page}).status, 0);
    TempDir profile;
    std::vector<std::string> args = {"--headless", "--disable-gpu", "--no-first-run",
                                     "--disable-background-networking", "--disable-component-update",
                                     "--disable-sync", "--user-data-dir=" + profile.path()};
    if (geteuid() == 0) args.push_back("--no-sandbox");
    args.push_back("--dump-dom");
    args.push_back("file://" + page);
    ProgramResult r = runProgram(chromium, args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string& dom = r.out;
    // Nothing stored became an element: no script, no image, no bold.
    EXPECT_EQ(dom.find("<script"), std::string::npos) << dom;
    EXPECT_EQ(dom.find("<img"), std::string::npos) << dom;
    EXPECT_EQ(dom.find("<b>"), std::string::npos) << dom;
    EXPECT_EQ(dom.find("<i>"), std::string::npos) << dom;
    EXPECT_NE(dom.find("<title>One-liners of &lt;i&gt;Night&lt;/i&gt; Owl</title>"), std::string::npos) << dom;
    EXPECT_NE(dom.find("<h1>&lt;i&gt;Night&lt;/i&gt; Owl</h1>"), std::string::npos) << dom;

    size_t start = dom.find("<pre class=\"wall\">");
    size_t end = dom.find("</pre>", start);
    ASSERT_NE(start, std::string::npos) << dom;
    ASSERT_NE(end, std::string::npos) << dom;
    std::vector<std::string> rows = splitLines(unescapeHtml(dom.substr(start, end - start)));
    for (std::string& row : rows) {
        while (!row.empty() && row.back() == ' ') row.pop_back();
    }
    ASSERT_EQ(rows.size(), 7u) << dom;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rows[i], kTitleRows[i]) << "title row " << i;
    EXPECT_EQ(rows[3], "");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rows[4 + i], kWallRows[i]) << "wall line " << i + 1;
}

// The names in a directory.
std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (struct dirent* e = d != nullptr ? readdir(d) : nullptr) {
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    if (d != nullptr) closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AdminExport, OutputFileIsReplacedWhole) {
    DoorDirs dirs;
    dirs.writeWallLine(1, "Anna", "Hello");
    TempDir web;
    const std::string file = web.path() + "/wall.txt";
    writeFileBytes(file, "the old page");
    ProgramResult r = runAdmin({dirs.data, "export", "--format", "text", "--output", file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFileBytes(file).find("the old page"), std::string::npos);
    EXPECT_NE(readFileBytes(file).find("Anna             : Hello\n"), std::string::npos);
    EXPECT_EQ(listing(web.path()), std::vector<std::string>{"wall.txt"});

    // A file that cannot be written leaves nothing behind and says so.
    ProgramResult bad = runAdmin({dirs.data, "export", "--format", "html", "--output",
                                  web.path() + "/missing/wall.html"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err.rfind("tavi-admin: cannot create a file beside '" + web.path() +
                                "/missing/wall.html': No such file or directory\n", 0),
              0u)
        << bad.err;
    EXPECT_EQ(listing(web.path()), std::vector<std::string>{"wall.txt"});
}

}  // namespace
