// The host's copy of the caller's screen, which a notice puts back: what the
// door's text and moves put on each row, as a terminal of so many rows
// shows it, and what it cannot know.
#include "hosts/native/screen_copy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

int rowsNow = 25;
int terminalRows() { return rowsNow; }

// One step of what the door sends.
struct Step {
    enum Kind { kText, kMove, kBackspace, kLost } kind;
    std::string text;  // kText
    int column, row;   // kMove
};
Step text(const std::string& t) { return {Step::kText, t, 0, 0}; }
Step move(int column, int row) { return {Step::kMove, "", column, row}; }
const Step kBackspace = {Step::kBackspace, "", 0, 0};
const Step kLost = {Step::kLost, "", 0, 0};

TEST(ScreenCopy, RowsAsTheTerminalShowsThem) {
    const std::string eighty(80, 'x');
    struct Case {
        const char* what;
        int rows;                  // the terminal's
        bool utf8;                 // DEL shows (as its glyph)
        std::vector<Step> steps;
        int row;                   // the row looked at, from 1
        bool known;
        std::string doorText;      // what draws it again
    } cases[] = {
        {"the menu bar", 24, false, {text("\f\x04title\n"), move(1, 24), text("\r\x04 \x03Quit\x04 Help")}, 24, true,
         "\x04 \x03Quit\x04 Help"},
        {"redrawn in place", 25, false, {text("\f"), move(1, 24), text("\r\x03 Quit"), text("\r\x04 Qu")}, 24, true,
         "\x04 Qu\x03it"},
        {"a row not written", 25, false, {text("\f\x07one\ntwo")}, 25, true, ""},
        {"blanks between", 25, false, {text("\f"), move(5, 3), text("\x02x")}, 3, true, "    \x02x"},
        {"a full row waits to wrap", 25, false, {text("\f" + eighty + "\ny")}, 2, true, "y"},
        {"the 81st character wraps", 25, false, {text("\f" + eighty + "y")}, 2, true, "y"},
        {"a long run fills row after row", 25, false, {text("\f\x02" + std::string(200, 'z') + "\x03y")}, 3, true,
         "\x02" + std::string(40, 'z') + "\x03y"},
        {"a run from the middle of a row", 25, false, {text("\f"), move(75, 2), text(std::string(10, 'w'))}, 3, true,
         "wwww"},
        {"CP437 and control bytes", 25, false, {text("\f\xc9\x1b[2J\x08\xbb")}, 1, true, "\xc9[2J\xbb"},
        {"DEL shown in UTF-8", 25, true, {text("\fa\x7f" "b")}, 1, true, "a\x7f" "b"},
        {"DEL dropped in CP437", 25, false, {text("\fa\x7f" "b")}, 1, true, "ab"},
        {"a backspace", 25, false, {text("\fab"), kBackspace, text("c")}, 1, true, "ac"},
        {"scrolled on 24 rows", 24, false, {text("\f"), move(1, 23), text("up\ndown\nnew")}, 23, true, "down"},
        {"the bottom row after a scroll", 24, false, {text("\f"), move(1, 24), text("old\nnew")}, 24, true, "new"},
        {"below the copy on 30 rows", 30, false, {text("\f"), move(1, 30), text("\nx")}, 25, false, ""},
        {"output it cannot follow", 25, false, {text("\fmenu"), kLost, move(1, 1), text("a")}, 1, false, ""},
        {"known again after a clear", 25, false, {text("\fmenu"), kLost, text("\fnew")}, 1, true, "new"},
        {"nothing yet", 25, false, {}, 1, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rowsNow = c.rows;
        ScreenCopy copy;
        screenCopyStart(&copy, terminalRows);
        for (const Step& s : c.steps) {
            if (s.kind == Step::kText) screenCopyText(&copy, s.text.data(), s.text.size(), c.utf8);
            if (s.kind == Step::kMove) screenCopyMove(&copy, s.column, s.row);
            if (s.kind == Step::kBackspace) screenCopyBackspace(&copy);
            if (s.kind == Step::kLost) screenCopyLost(&copy);
        }
        std::string drawn;
        EXPECT_EQ(screenCopyRow(copy, c.row, &drawn), c.known);
        EXPECT_EQ(drawn, c.doorText);
    }
}

}  // namespace
