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
        {"WILL NAWS refused", {bytes({IAC, WILL, 31, 'x'})}, "x", bytes({IAC, DONT, 31})},
        {"DO TTYPE refused", {bytes({IAC, DO, 24})}, "", bytes({IAC, WONT, 24})},
        {"DO ECHO already offered", {bytes({IAC, DO, 1})}, "", ""},
        {"WILL SGA accepted once", {bytes({IAC, WILL, 3, IAC, WILL, 3})}, "", bytes({IAC, DO, 3})},
        {"DO BINARY accepted", {bytes({IAC, DO, 0})}, "", bytes({IAC, WILL, 0})},
        {"refusals are not answered", {bytes({IAC, WONT, 31, IAC, DONT, 24})}, "", ""},
        {"option byte in the next read", {bytes({IAC, WILL}), bytes({31, 'y'})}, "y", bytes({IAC, DONT, 31})},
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

TEST(Telnet, GreetingOffersEchoAndSuppressGoAhead) {
    TelnetFilter filter;
    telnetReset(&filter);
    EXPECT_EQ(telnetGreeting(&filter), bytes({IAC, WILL, 1, IAC, WILL, 3}));
}

TEST(Telnet, OutputDoublesIac) {
    std::string out;
    std::string in = bytes({'a', IAC, 'b', IAC, IAC});
    telnetEscapeOutput(in.data(), in.size(), &out);
    EXPECT_EQ(out, bytes({'a', IAC, IAC, 'b', IAC, IAC, IAC, IAC}));
}

}  // namespace
