// make demo's script (demo/run-demo.sh) in a terminal: it asks the terminal
// whether it takes UTF-8 and speaks what the terminal answers, whatever the
// locale says; a terminal that answers nothing is taken as the locale says,
// and the script says afterwards what it sent and how to get the other.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/door_screen.h"
#include "tests/support/pty_screen.h"

namespace {

TEST(Demo, SpeaksWhatTheTerminalSaysItTakes) {
    struct Case {
        const char* terminal;
        bool utf8;      // the terminal's characters
        bool answers;   // whether it reports the cursor's place
        const char* lang;  // the locale; "" for none (C)
        bool sendsUtf8;
        const char* hint;  // in what the script prints after the door
    };
    const Case cases[] = {
        {"UTF-8 terminal, no locale", true, true, "", true, "that was UTF-8 for this terminal"},
        {"PC-font terminal, UTF-8 locale", false, true, "C.UTF-8", false, "that was CP437 for this terminal"},
        {"silent terminal, no locale", true, false, "", false, "DEMO_ARGS=--utf8 (or set a UTF-8 locale, LANG=C.UTF-8)"},
        {"silent terminal, UTF-8 locale", true, false, "C.UTF-8", true, "for CP437 bytes: make demo DEMO_ARGS=--cp437"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.terminal);
        PtyScreen screen;
        if (!c.utf8) screen.singleByteTerminal();
        if (c.answers) screen.answerQueries();
        screen.useProgram(std::string(TAVI_SOURCE_DIR) + "/demo/run-demo.sh");
        PtyScreen::Environment env;
        if (*c.lang) env.push_back({"LANG", c.lang});
        ASSERT_TRUE(screen.start({TAVI_BINARY}, env));
        ASSERT_TRUE(waitForBar(screen, 1, 5000)) << screen.screenText();
        if (c.utf8 && c.sendsUtf8) {
            EXPECT_EQ(screen.rowText(0).substr(0, 6), "\u2554\u2550") << screen.screenText();
        }
        const std::string& raw = screen.rawOutput();
        EXPECT_EQ(raw.find("\xe2\x95\x94") != std::string::npos, c.sendsUtf8) << "the title box in UTF-8";
        EXPECT_EQ(raw.find("\xc9\xcd\xcd") != std::string::npos, !c.sendsUtf8) << "the title box in CP437";
        screen.send("\r");  // Quit
        ASSERT_TRUE(screen.waitExit(5000));
        EXPECT_NE(raw.find(c.hint), std::string::npos) << raw.substr(raw.size() > 300 ? raw.size() - 300 : 0);
    }
}

}  // namespace
