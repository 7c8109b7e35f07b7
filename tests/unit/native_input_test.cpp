// The native host's input: line editing, Enter in its forms, key sequences
// and the key hook, over a real socket pair in this process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "hosts/native/channel.h"
#include "hosts/native/input.h"
#include "hosts/native/line_edit.h"
#include "hosts/native/output.h"
#include "hosts/native/session.h"
#include "platform/cp437.h"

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
        {"UTF-8 in CP437 mode is one character", "caf\xc3\xa9 \xe2\x95\x94\r", 10, false, false, "caf\x82 \xC9", "caf\x82 \xC9\n"},
        {"UTF-8 that CP437 lacks refused in CP437 mode", "a\xe2\x82\xac" "b\r", 10, false, false, "ab", "ab\n"},
        {"lone lead byte stays CP437", "\xc3" "b\xc3\r", 10, false, false, "\xC3" "b\xC3", "\xC3" "b\xC3\n"},
        {"overlong form is CP437 bytes", "\xc0\xaf\r", 10, false, false, "\xC0\xAF", "\xC0\xAF\n"},
        {"surrogate is CP437 bytes", "\xed\xa0\x80\r", 10, false, false, "\xED\xA0\x80", "\xED\xA0\x80\n"},
        {"overlong form refused in UTF-8 mode", "a\xc0\xaf\xe0\x80\x80" "b\r", 10, false, true, "ab", "ab\n"},
        {"zero length takes nothing", "abc\r", 0, false, false, "", "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<char> buffer(static_cast<size_t>(c.maxLength) + 1, 'X');
        LineEditor editor;
        lineEditStart(&editor, buffer.data(), c.maxLength, c.noLeadingBlank);
        std::string echo;
        bool done = false;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(c.typed.data());
        for (size_t i = 0, n = c.typed.size(); i < n;) {
            ASSERT_FALSE(done) << "Enter came too early";
            // The host decodes typed characters before the editor sees them.
            TypedCharacter typed = decodeTypedCharacter(bytes + i, n - i, c.utf8, false);
            if (typed.status == kTypedNone) {
                done = lineEditByte(&editor, bytes[i++], &echo);
                continue;
            }
            if (typed.cp437 >= 0) done = lineEditByte(&editor, static_cast<uint8_t>(typed.cp437), &echo);
            i += typed.length;
        }
        EXPECT_TRUE(done);
        EXPECT_EQ(std::string(buffer.data()), c.line);
        EXPECT_EQ(echo, c.echo);
    }
}

TEST(TypedCharacter, DecodesUtf8AndKeepsLoneBytes) {
    struct Case {
        const char* what;
        std::string bytes;
        bool utf8;
        bool more;
        TypedStatus status;
        size_t length;
        int cp437;
    } cases[] = {
        {"ASCII is none", "a", false, true, kTypedNone, 0, -1},
        {"two bytes", "\xc3\xa9", false, true, kTypedComplete, 2, 0x82},
        {"three bytes", "\xe2\x95\x94", true, true, kTypedComplete, 3, 0xC9},
        {"four bytes CP437 lacks", "\xf0\x9f\x98\x80", false, true, kTypedComplete, 4, -1},
        {"highest character", "\xf4\x8f\xbf\xbf", false, true, kTypedComplete, 4, -1},
        {"above U+10FFFF", "\xf4\x90\x80\x80", false, true, kTypedComplete, 1, 0xF4},
        {"C1 control refused", "\xc2\x85", false, true, kTypedComplete, 2, -1},
        {"no-break space", "\xc2\xa0", true, true, kTypedComplete, 2, 0xFF},
        {"house sign refused", "\xe2\x8c\x82", false, true, kTypedComplete, 3, -1},
        {"cut short, more may come", "\xe2\x95", false, true, kTypedPartial, 0, -1},
        {"cut short, nothing more", "\xe2\x95", false, false, kTypedComplete, 1, 0xE2},
        {"cut short in UTF-8 mode", "\xe2\x95", true, false, kTypedComplete, 1, -1},
        {"continuation byte alone", "\x82", false, true, kTypedComplete, 1, 0x82},
        {"continuation byte alone in UTF-8 mode", "\x82", true, true, kTypedComplete, 1, -1},
        {"lead byte before ASCII", "\xc3" "a", false, true, kTypedComplete, 1, 0xC3},
        {"overlong two bytes", "\xc1\x81", false, true, kTypedComplete, 1, 0xC1},
        {"overlong three bytes", "\xe0\x9f\xbf", false, true, kTypedComplete, 1, 0xE0},
        {"surrogate", "\xed\xb0\x80", false, true, kTypedComplete, 1, 0xED},
        {"never a lead byte", "\xff", false, true, kTypedComplete, 1, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TypedCharacter t = decodeTypedCharacter(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                                c.bytes.size(), c.utf8, c.more);
        EXPECT_EQ(t.status, c.status);
        EXPECT_EQ(t.length, c.length);
        EXPECT_EQ(t.cp437, c.cp437);
    }
}

// A session whose caller is the other end of a socket pair.
class NativeInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
        channelOpen(ChannelSetup{fds_[0], fds_[0], true, false, false});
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

// What waits before the door starts is dropped, the LF of a dropped CR LF
// that comes later with it.
TEST_F(NativeInput, InputWaitingAtTheStartIsDropped) {
    type("\x1b[C\r");
    inputDiscardWaiting();
    type("\nab\r");
    char line[61];
    inputLine(line, 60, 0x80);
    EXPECT_STREQ(line, "ab");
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

// A UTF-8 character is one key, in CP437 mode too: its CP437 byte, or '?'
// for one that CP437 lacks; a byte that starts no character stays CP437.
TEST_F(NativeInput, PollKeyGivesATypedCharacterAsOneKey) {
    type("\xc3\xa9\xe2\x82\xac" "x\x82");
    EXPECT_EQ(pollKeys(4), "\x82?x\x82");
    EXPECT_EQ(inputPollKey(), 0);
    // A character split over two reads.
    type("\xe2\x95");
    EXPECT_EQ(inputPollKey(), 0);
    type("\x94");
    EXPECT_EQ(pollKeys(1), "\xC9");
    // A lead byte that nothing follows stands alone after the short wait.
    type("\xc3");
    EXPECT_EQ(pollKeys(1), "\xC3");
}

TEST_F(NativeInput, LineTakesTypedUtf8AsCp437) {
    type("caf\xc3\xa9 \xe2\x82\xac!\r");
    char line[61];
    inputLine(line, 60, 0x80);
    EXPECT_STREQ(line, "caf\x82 !");
    EXPECT_EQ(echoed(), "caf\x82 !\r\n");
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
