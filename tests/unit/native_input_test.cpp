// The native host's input: line editing, Enter in its forms, key sequences
// and the key hook, over a real socket pair in this process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "host/native/channel.h"
#include "host/native/input.h"
#include "host/native/line_edit.h"
#include "host/native/output.h"
#include "host/native/session.h"

namespace {

TEST(LineEdit, EditsAndRefuses) {
    struct Case {
        const char* what;
        std::string typed;
        int maxLength;
        bool noLeadingBlank;
        bool utf8;
        std::string line;   // CP437
        std::string echo;
    } cases[] = {
        {"plain", "abc\r", 10, false, false, "abc", "abc\n"},
        {"backspace 0x08 and 0x7F", "abx\x08" "c\x7f" "d\r", 10, false, false, "abd", "abx\b \bc\b \bd\n"},
        {"backspace on empty line", "\x08\x7f" "a\r", 10, false, false, "a", "a\n"},
        {"stops at the maximum", "abcdef\r", 3, false, false, "abc", "abc\n"},
        {"control bytes refused", "a\x01\x02\x07\x09\x1b" "b\r", 10, false, false, "ab", "ab\n"},
        {"Ctrl-U erases all", "abc\x15" "d\r", 10, false, false, "d", "abc\b \b\b \b\b \bd\n"},
        {"leading blank kept for a one-liner", " a\r", 10, false, false, " a", " a\n"},
        {"leading blank refused for a name", " a b\r", 10, true, false, "a b", "a b\n"},
        {"CP437 byte as typed", "\x82\r", 10, false, false, "\x82", "\x82\n"},
        {"UTF-8 into CP437", "caf\xc3\xa9 \xe2\x95\x94\r", 10, false, true, "caf\x82 \xC9", "caf\x82 \xC9\n"},
        {"UTF-8 that CP437 lacks refused", "a\xe2\x82\xac" "b\xf0\x9f\x98\x80" "c\r", 10, false, true, "abc", "abc\n"},
        {"broken UTF-8 refused", "a\x80\xc3" "b\r", 10, false, true, "ab", "ab\n"},
        {"UTF-8 house sign is no backspace", "ab\xe2\x8c\x82\r", 10, false, true, "ab", "ab\n"},
        {"zero length takes nothing", "abc\r", 0, false, false, "", "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<char> buffer(static_cast<size_t>(c.maxLength) + 1, 'X');
        LineEditor editor;
        lineEditStart(&editor, buffer.data(), c.maxLength, c.noLeadingBlank, c.utf8);
        std::string echo;
        bool done = false;
        for (char b : c.typed) {
            ASSERT_FALSE(done) << "Enter came too early";
            done = lineEditByte(&editor, static_cast<uint8_t>(b), &echo);
        }
        EXPECT_TRUE(done);
        EXPECT_EQ(std::string(buffer.data()), c.line);
        EXPECT_EQ(echo, c.echo);
    }
}

// A session whose caller is the other end of a socket pair.
class NativeInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
        channelOpen(ChannelSetup{fds_[0], fds_[0], true, false});
        outputSetStyle(OutputStyle{true, false});
        inputStart(false);
        sessionStart(0, -1);
        hooked.clear();
        inputInstallHandler(kHookKindKeys, [](uint16_t key) {
            hooked.push_back(key);
            return 1;
        });
    }
    void TearDown() override {
        outputFlush();  // nothing of this test's output is left for the next
        close(fds_[0]);
        close(fds_[1]);
    }
    void type(const std::string& bytes) {
        ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::string echoed() {
        outputFlush();
        std::string out;
        char bytes[4096];
        ssize_t n;
        while ((n = recv(fds_[1], bytes, sizeof bytes, MSG_DONTWAIT)) > 0) out.append(bytes, n);
        return out;
    }
    // poll_key until it gives n bytes; waits at most about a second.
    std::string pollKeys(size_t n) {
        std::string got;
        for (int tries = 0; got.size() < n && tries < 100; ++tries) {
            int b = inputPollKey();
            if (b != 0) {
                got.push_back(static_cast<char>(b));
            } else {
                struct timespec pause = {0, 10 * 1000000};
                nanosleep(&pause, nullptr);
            }
        }
        return got;
    }
    int fds_[2];
    static std::vector<uint16_t> hooked;
};
std::vector<uint16_t> NativeInput::hooked;

TEST_F(NativeInput, LineSwallowsKeySequencesAndCountsEnterOnce) {
    type("a\x1b[Ab\x1bOC\x1b[3~c\r\nnext\r");
    char line[61];
    inputLine(line, 60, 0x80);
    EXPECT_STREQ(line, "abc");
    EXPECT_EQ(echoed(), "abc\r\n");
    EXPECT_TRUE(hooked.empty());
    // The LF of CR LF was part of the first Enter.
    inputLine(line, 60, 0x80);
    EXPECT_STREQ(line, "next");
}

// The line editor's backspaces reach the terminal, though the door's own
// text may never send one.
TEST_F(NativeInput, LineEchoKeepsItsBackspaces) {
    type("ab\x08" "c\r");
    char line[61];
    inputLine(line, 60, 0x80);
    EXPECT_STREQ(line, "ac");
    EXPECT_EQ(echoed(), "ab\b \bc\r\n");
}

TEST_F(NativeInput, EnterFormsEachCountOnce) {
    type(std::string("a\rb\r\nc\r\0d\ne\n\r", 14));
    const char* expected[] = {"a", "b", "c", "d", "e", ""};
    for (const char* want : expected) {
        char line[11];
        inputLine(line, 10, 0);
        EXPECT_STREQ(line, want);
    }
}

TEST_F(NativeInput, PollKeyGivesTheDoorItsCursorFormAndTheHookTheRest) {
    type("\x1bOC" "x\x1b[3~\x1b[Z" "y\x1b[B");
    EXPECT_EQ(inputPollKey(), 0x1b);
    EXPECT_NE(inputEscapeSequenceExpected(), 0);
    EXPECT_EQ(pollKeys(2), "[C");
    EXPECT_EQ(pollKeys(1), "x");
    EXPECT_EQ(pollKeys(1), "y");  // Delete and Shift-Tab went to the hook on the way
    EXPECT_EQ(hooked, (std::vector<uint16_t>{0x5300, 0x0F00}));
    EXPECT_EQ(pollKeys(3), "\x1b[B");
    EXPECT_EQ(inputPollKey(), 0);
}

TEST_F(NativeInput, LoneEscArrivesAsEscAfterAShortWait) {
    type("\x1b");
    EXPECT_EQ(pollKeys(1), "\x1b");
    EXPECT_EQ(inputEscapeSequenceExpected(), 0);
    type("\x1bx");
    EXPECT_EQ(pollKeys(2), "\x1bx");
    EXPECT_EQ(inputEscapeSequenceExpected(), 0);
}

TEST_F(NativeInput, AskYesNoShowsTheChoicesAndHonoursTheDefault) {
    struct Case {
        int defaultYes;
        const char* typed;
        int answer;
        const char* shown;
    } cases[] = {
        {0, "\r", 0, " [y/N] No\r\n"},
        {1, "\r", 1, " [Y/n] Yes\r\n"},
        {0, "qY", 1, " [y/N] Yes\r\n"},
        {1, "\x1b[An", 0, " [Y/n] No\r\n"},
    };
    for (const Case& c : cases) {
        type(c.typed);
        EXPECT_EQ(inputAskYesNo(c.defaultYes), c.answer) << c.typed;
        EXPECT_EQ(echoed(), c.shown) << c.typed;
    }
}

TEST_F(NativeInput, WaitForKeysIgnoresOtherKeys) {
    type("ab\x1b[A\x1b[3~Q");
    EXPECT_EQ(inputWaitForKeys("q\r"), 'q');
    type("\r");
    EXPECT_EQ(inputWaitForKeys("\x1b\r"), '\r');
}

TEST_F(NativeInput, OutputIsWrittenOncePerWait) {
    unsigned long before = channelWriteCount();
    for (int i = 0; i < 50; ++i) outputString("\x02name\x03: \x07text\n");
    type("\r");
    inputWaitForEnter();
    EXPECT_EQ(channelWriteCount() - before, 1u);
}

}  // namespace
