// The board's own art in place of the title box: what of an art file
// reaches the caller, and when the box is shown instead.
#include "screens/title_art.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/scripted_host.h"

namespace {

// Runs the sanitizer on art expected to fit, in a buffer of 4096 bytes, and checks that a NUL
// stands right after the reported length. The string is built from that length, so a stray NUL
// inside the text would show up in the comparison instead of cutting it short.
std::string sanitized(const std::string& bytes, bool ansi, int* rows = nullptr) {
    char out[4096];
    ArtText t = sanitizeArt(bytes.data(), bytes.size(), ansi, out, sizeof out);
    EXPECT_TRUE(t.fits);
    EXPECT_EQ(out[t.length], '\0');
    if (rows != nullptr) *rows = t.rows;
    return std::string(out, t.length);
}

// Pipe colours as the door's text carries them: fg then bg.
std::string colour(int fg, int bg) {
    // Each half is the byte 0x0E and one letter counted from '@', with backgrounds 16 further on:
    // colour(7, 0) is 0x0E 'G' 0x0E 'P', since '@' + 7 is 'G' and '@' + 16 is 'P'.
    return std::string{'\x0e', static_cast<char>('@' + fg), '\x0e', static_cast<char>('@' + 16 + bg)};
}
// One half alone, for places where only the foreground or only the background changes: after
// "0;44" a bare reset leaves the foreground at 7, so just bg(0) is expected.
std::string fg(int code) { return std::string{'\x0e', static_cast<char>('@' + code)}; }
std::string bg(int code) { return std::string{'\x0e', static_cast<char>('@' + 16 + code)}; }

// With ANSI on, text starts with both colours and ends with 0x07, while empty art gives no bytes
// at all. Colour numbers are the DOS ones, not SGR's: bold 33 is 14 and background 44 is 1.
TEST(TitleArt, Sanitized) {
    struct Case {
        const char* what;
        std::string art;
        std::string out;
        // Rows as they fall on an 80-column screen, not line ends: 81 characters before one line
        // end are 2 rows, 80 are 1.
        int rows;
    } cases[] = {
        {"plain text, a row each", "Night\r\nOwl\r\n", colour(7, 0) + "Night\nOwl\n\x07", 2},
        {"a last row without its line end gets one", "Owl", colour(7, 0) + "Owl\n\x07", 1},
        {"SGR colours", "\x1b[1;33mA\x1b[0;44mB\x1b[mC\n",
         colour(14, 0) + "A" + fg(7) + bg(1) + "B" + bg(0) + "C\n\x07", 1},
        {"bright by 90s, then not", "\x1b[91mA\x1b[22mB\n", colour(12, 0) + "A" + fg(4) + "B\n\x07", 1},
        {"the default foreground keeps bold", "\x1b[1;31mA\x1b[39mB\n", colour(12, 0) + "A" + fg(15) + "B\n\x07", 1},
        {"extended colours skipped", "\x1b[38;5;200;1mA\n", colour(15, 0) + "A\n\x07", 1},
        {"cursor forward is blanks on black", "\x1b[44mA\x1b[3CB\n",
         colour(7, 1) + "A" + bg(0) + "   " + bg(1) + "B\n\x07", 1},
        {"cursor forward stops at the row's end", std::string(78, 'x') + "\x1b[9Cy\n",
         colour(7, 0) + std::string(78, 'x') + "  y\n\x07", 2},
        {"a clear screen and a home left out", "\x1b[2J\x1b[HA\x1b[1;1fB\n", colour(7, 0) + "AB\n\x07", 1},
        {"moves up, down and back left out", "A\x1b[5A\x1b[B\x1b[2DB\x1b[10;10HC\n", colour(7, 0) + "ABC\n\x07", 1},
        {"modes and private sequences left out", "\x1b[?25l\x1b[=7h\x1b[?7lA\x1b" "cB\x1b(0C\n",
         colour(7, 0) + "ABC\n\x07", 1},
        {"a private SGR is no colour", "\x1b[?1mA\n", colour(7, 0) + "A\n\x07", 1},
        {"strings left out to their end", "\x1b]0;title\x07" "A\x1bPq#0\x1b\\B\n", colour(7, 0) + "AB\n\x07", 1},
        {"control bytes left out", "A\x0c\x08\x07\x01\x02\x0e" "B\n", colour(7, 0) + "AB\n\x07", 1},
        {"a tab is blanks to the next stop", "ab\tc\n", colour(7, 0) + "ab      c\n\x07", 1},
        {"a lone CR stays on its row", "ab\rc\n", colour(7, 0) + "ab\rc\n\x07", 1},
        {"CP437 characters as they are", "\xc9\xcd\xbb\n", colour(7, 0) + "\xc9\xcd\xbb\n\x07", 1},
        {"the end-of-file byte ends it, SAUCE after", "A\n\x1aSAUCE00\x1b[2J", colour(7, 0) + "A\n\x07", 1},
        {"81 characters wrap to a second row", std::string(81, 'w') + "\n", colour(7, 0) + std::string(81, 'w') + "\n\x07", 2},
        {"80 characters and a line end are one row", std::string(80, 'w') + "\r\n", colour(7, 0) + std::string(80, 'w') + "\n\x07", 1},
        {"a cut sequence at the end is left out", "A\n\x1b[1;3", colour(7, 0) + "A\n\x07", 1},
        {"nothing", "", "", 0},
    };
    for (const Case& c : cases) {
        // No case expects -1, so a count that was never filled in cannot pass for the 0 rows of
        // empty art.
        int rows = -1;
        EXPECT_EQ(sanitized(c.art, true, &rows), c.out) << c.what;
        EXPECT_EQ(rows, c.rows) << c.what;
    }
}

TEST(TitleArt, WithoutAnsiNoColourAndNoEscapes) {
    int rows = -1;
    // Cursor forward still becomes three blanks here, as it moves text rather than colours it;
    // neither the opening colours nor the closing 0x07 appear.
    EXPECT_EQ(sanitized("\x1b[1;31mNight\x1b[2J\r\n\x1b[3COwl\r\n", false, &rows), "Night\n   Owl\n");
    EXPECT_EQ(rows, 2);
}

// Art larger than its room is cut within it and said not to fit.
TEST(TitleArt, ArtBeyondItsRoomDoesNotFit) {
    std::string big;
    // Each pass adds 5 bytes of colour and 80 of text, 3400 in all against a room of 512, with no
    // line end anywhere.
    for (int i = 0; i < 40; ++i) big += "\x1b[3" + std::to_string(i % 8) + "m" + std::string(80, 'x');
    char out[512];
    ArtText t = sanitizeArt(big.data(), big.size(), true, out, sizeof out);
    EXPECT_FALSE(t.fits);
    // Strictly less, because the closing NUL needs a byte of the room too.
    EXPECT_LT(t.length, sizeof out);
    EXPECT_EQ(out[t.length], '\0');
}

// The art a sysop put in the system directory heads the wall; art too tall
// for the wall beside it is not shown, and the log says so once a run.
TEST(TitleArt, InPlaceOfTheTitleBox) {
    struct Case {
        const char* what;
        std::string file;     // name in the system directory; "" for none
        // Art and wall share 23 rows: 8 beside a wall of 15 fits, as does 4 beside 19, but 9
        // beside 15 makes 24.
        int artRows;
        const char* wallSize;
        bool asciiOnly;
        bool shown;
        const char* logged;  // a part of the one log line; "" for none
    } cases[] = {
        {"no art", "", 0, "15", false, false, ""},
        {"art that fits", "TAVI_TOP.ANS", 8, "15", false, true, ""},
        {"in lower case", "tavi_top.ans", 8, "15", false, true, ""},
        {"art that fits exactly", "TAVI_TOP.ANS", 4, "19", false, true, ""},
        {"art one row too tall", "TAVI_TOP.ANS", 9, "15", false, false, "takes 9 rows, and a wall of 15 lines leaves it 8"},
        {"ANSI art for a caller without ANSI", "TAVI_TOP.ANS", 3, "15", true, false, ""},
        {"plain art for a caller without ANSI", "TAVI_TOP.ASC", 3, "15", true, true, ""},
        {"plain art is not for ANSI callers", "TAVI_TOP.ASC", 3, "15", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedHost host;
        host.caller.asciiOnly = c.asciiOnly;
        std::string art;
        // Every row carries a colour sequence, in the plain files too, so an escape that slipped
        // through would be seen below. No sequence falls inside "Row 0", which keeps it
        // searchable.
        for (int i = 0; i < c.artRows; ++i) art += "\x1b[1;3" + std::to_string(i % 8) + "mRow " + std::to_string(i) + "\r\n";
        // The end-of-file byte and what follows must not count as a row, or the art that fits
        // exactly would be refused.
        if (!c.file.empty()) host.writeSystemFile(c.file, art + "\x1a" "SAUCE00");
        host.writeWallLine(1, "Anna", "Hello");
        host.keys("\x1b[D\r");  // View History: a second pass follows
        host.keys("\x1b[C\r");  // Quit
        host.run({"DATA", c.wallSize});
        bool box = host.output.find(titleBoxBytes()) != std::string::npos;
        // Exactly one of box and art is expected, also where the art is passed over without a log
        // line.
        EXPECT_EQ(box, !c.shown) << host.output;
        EXPECT_EQ(host.output.find("Row 0") != std::string::npos, c.shown);
        if (c.shown) {
            EXPECT_EQ(host.output.find('\x1b'), std::string::npos) << "an escape reached the host";
            // The last form feed at or before the first row must be the output's very first byte,
            // so nothing is written ahead of the clear and no second clear comes between.
            EXPECT_EQ(host.output.rfind("\f", host.output.find("Row 0")), 0u) << "the art clears the screen first";
        }
        // Counted over the whole run, in which the screen is drawn twice: a message logged on each
        // pass would give 2.
        int logged = 0;
        for (const std::string& line : host.log) logged += line.find("TAVI_TOP") != std::string::npos ? 1 : 0;
        EXPECT_EQ(logged, c.logged[0] != '\0' ? 1 : 0);
        if (c.logged[0] != '\0') {
            // Stops the test before log[0] is read from an empty log.
            ASSERT_FALSE(host.log.empty());
            EXPECT_NE(host.log[0].find(c.logged), std::string::npos) << host.log[0];
        }
    }
}

}  // namespace
