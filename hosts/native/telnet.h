// The telnet protocol on a caller's raw telnet connection: commands, option
// negotiation and subnegotiation are taken out of the input, and the byte
// 0xFF is doubled on output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Where the filter stands between two reads; a command may be split over
// any number of reads.
struct TelnetFilter {
    uint8_t state;          // one of the states in telnet.cpp
    uint8_t verb;           // WILL, WONT, DO or DONT awaiting its option byte
    bool localOn[256];      // options this side has agreed to perform
    bool remoteOn[256];     // options the caller's side performs (or was asked to)
    uint8_t sub[8];         // the start of a subnegotiation being read
    uint8_t subLength;      // its bytes so far (counted past sub's end too)
    uint16_t columns;       // the caller's window as NAWS (RFC 1073) last
    uint16_t rows;          //   said; 0 until it says
};

// A filter at the start of a connection.
void telnetReset(TelnetFilter* filter);

// The negotiation the door opens a connection with (it echoes and does
// without go-ahead: character at a time; and it asks for the window's size),
// marked as offered in filter; append to the output.
std::string telnetGreeting(TelnetFilter* filter);

// Takes the caller's data bytes out of in[0, n) into out (room for n bytes)
// and returns how many; answers to the caller's negotiation are appended to
// reply, and the window size it reports is kept in filter.
size_t telnetFilterInput(TelnetFilter* filter, const uint8_t* in, size_t n, uint8_t* out,
                         std::string* reply);

// Appends data to out with every 0xFF doubled.
void telnetEscapeOutput(const char* data, size_t n, std::string* out);
