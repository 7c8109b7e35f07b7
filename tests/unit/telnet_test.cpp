// The telnet filter: commands out of the caller's input, answers to the
// caller's negotiation, 0xFF doubled on output.
#include "hosts/native/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string bytes(std::initializer_list<int> list) {
    std::string out;
    for (int b : list) out.push_back(static_cast<char>(b));
    return out;
}

const int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240, NOP = 241;

TEST(Telnet, FiltersInputSplitAnywhere) {
    struct Case {
        const char* what;
        std::vector<std::string> reads;  // what each read brought
        std::string data;                // what the door gets
        std::string reply;               // what the door answers
    } cases[] = {
        {"plain text", {"hello\r"}, "hello\r", ""},
        {"doubled IAC is one 0xFF", {bytes({'a', IAC, IAC, 'b'})}, bytes({'a', IAC, 'b'}), ""},
        {"doubled IAC split", {bytes({'a', IAC}), bytes({IAC, 'b'})}, bytes({'a', IAC, 'b'}), ""},
        {"NOP dropped", {bytes({'a', IAC, NOP, 'b'})}, "ab", ""},
        {"WILL NAWS as asked for: no answer", {bytes({IAC, WILL, 31, 'x'})}, "x", ""},
        {"WILL TTYPE refused", {bytes({IAC, WILL, 24, 'x'})}, "x", bytes({IAC, DONT, 24})},
        {"DO TTYPE refused", {bytes({IAC, DO, 24})}, "", bytes({IAC, WONT, 24})},
        {"DO ECHO already offered", {bytes({IAC, DO, 1})}, "", ""},
        {"WILL SGA accepted once", {bytes({IAC, WILL, 3, IAC, WILL, 3})}, "", bytes({IAC, DO, 3})},
        {"DO BINARY accepted", {bytes({IAC, DO, 0})}, "", bytes({IAC, WILL, 0})},
        {"refusals are not answered", {bytes({IAC, WONT, 31, IAC, DONT, 24})}, "", ""},
        {"option byte in the next read", {bytes({IAC, WILL}), bytes({24, 'y'})}, "y", bytes({IAC, DONT, 24})},
        {"subnegotiation", {bytes({'a', IAC, SB, 31, 0, 80, 0, 24, IAC, SE, 'b'})}, "ab", ""},
        {"subnegotiation split over three reads",
         {bytes({'a', IAC, SB, 31}), bytes({0, IAC, IAC, 0, IAC}), bytes({SE, 'b'})}, "ab", ""},
        {"IAC SE split from its IAC", {bytes({IAC, SB, 24, 0, 'v', 't', IAC}), bytes({SE, 'z'})}, "z", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TelnetFilter filter;
        telnetReset(&filter);
        telnetGreeting(&filter);
        std::string data, reply;
        for (const std::string& read : c.reads) {
            std::vector<uint8_t> out(read.size());
            size_t n = telnetFilterInput(&filter, reinterpret_cast<const uint8_t*>(read.data()),
                                         read.size(), out.data(), &reply);
            data.append(reinterpret_cast<const char*>(out.data()), n);
        }
        EXPECT_EQ(data, c.data);
        EXPECT_EQ(reply, c.reply);
    }
}

TEST(Telnet, GreetingOffersEchoAndSuppressGoAheadAndAsksForTheWindowSize) {
    TelnetFilter filter;
    telnetReset(&filter);
    EXPECT_EQ(telnetGreeting(&filter), bytes({IAC, WILL, 1, IAC, WILL, 3, IAC, DO, 31}));
}

// The window's size as NAWS says it, however the reads split it; a
// connection the door did not greet gets DO NAWS for the caller's WILL.
TEST(Telnet, TheWindowSizeIsKept) {
    struct Case {
        const char* what;
        bool greeted;
        std::vector<std::string> reads;
        int columns, rows;
        std::string reply;
    } cases[] = {
        {"80 by 24", true, {bytes({IAC, SB, 31, 0, 80, 0, 24, IAC, SE})}, 80, 24, ""},
        {"split, a doubled IAC in it", true, {bytes({IAC, SB, 31, 0, IAC}), bytes({IAC, 0}), bytes({25, IAC, SE})}, 255, 25, ""},
        {"the last of two", true, {bytes({IAC, SB, 31, 0, 80, 0, 24, IAC, SE, IAC, SB, 31, 0, 132, 0, 50, IAC, SE})}, 132, 50, ""},
        {"too short: none", true, {bytes({IAC, SB, 31, 0, 80, 0, IAC, SE})}, 0, 0, ""},
        {"another option's: none", true, {bytes({IAC, SB, 24, 0, 80, 0, 24, IAC, SE})}, 0, 0, ""},
        {"offered on a socket the BBS handed over", false, {bytes({IAC, WILL, 31, IAC, SB, 31, 0, 80, 0, 24, IAC, SE})}, 80, 24,
         bytes({IAC, DO, 31})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TelnetFilter filter;
        telnetReset(&filter);
        if (c.greeted) telnetGreeting(&filter);
        std::string reply;
        for (const std::string& read : c.reads) {
            std::vector<uint8_t> out(read.size());
            EXPECT_EQ(telnetFilterInput(&filter, reinterpret_cast<const uint8_t*>(read.data()), read.size(), out.data(), &reply), 0u);
        }
        EXPECT_EQ(filter.columns, c.columns);
        EXPECT_EQ(filter.rows, c.rows);
        EXPECT_EQ(reply, c.reply);
    }
}

TEST(Telnet, OutputDoublesIac) {
    std::string out;
    std::string in = bytes({'a', IAC, 'b', IAC, IAC});
    telnetEscapeOutput(in.data(), in.size(), &out);
    EXPECT_EQ(out, bytes({'a', IAC, IAC, 'b', IAC, IAC, IAC, IAC}));
}

}  // namespace
