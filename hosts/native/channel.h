// The connection to the caller: standard input and output (a terminal or
// pipes) or an inherited socket, optionally speaking telnet. Every byte to
// and from the caller passes here, and so does every wait.
#pragma once

#include <cstddef>
#include <cstdint>

struct ChannelSetup {
    int inFd;     // read from the caller
    int outFd;    // write to the caller (the same as inFd for a socket)
    bool socket;  // the descriptors are a socket
    bool telnet;  // the door itself speaks telnet on it
    bool greet;   // with telnet: the door opens the negotiation (not on a
                  // socket a BBS has negotiated on already)
};

// Starts using the descriptors; a telnet connection that is to be greeted
// gets the door's offers.
void channelOpen(const ChannelSetup& setup);

// Writes all of data in as few system calls as the descriptor allows;
// returns false (and marks the caller gone) when the caller has hung up.
// A write never blocks for good: a caller who takes no byte of it for the
// stall limit, or until the session must end, counts as hung up.
bool channelWrite(const char* data, size_t n);

// Limits for writes that make no progress: stallNs without a byte taken,
// and endsAt(), the time on the monotonic clock by which the session must
// end (0 for none; endsAt may be null).
void channelSetWriteLimits(int64_t stallNs, int64_t (*endsAt)());

// Whether the caller was taken for gone because output stalled.
bool channelStalled();

// Waits at most timeoutNs (negative: no limit) for the caller's bytes or a
// signal, and reads what has come into buffer; returns the number of data
// bytes (0 on time-out, on a signal, at hang-up or when telnet commands
// were all that came).
size_t channelRead(uint8_t* buffer, size_t size, int64_t timeoutNs);

// Waits timeoutNs, also after a hang-up or a signal: the door's pauses keep
// their length, so that its bounded waits (for the wall lock, a busy history
// log) still mean time. Input that comes meanwhile stays unread.
void channelPause(int64_t timeoutNs);

// Whether the caller has hung up (end of input, an error on the line).
bool channelHungUp();

// The rows the caller's terminal reports: what telnet's window-size option
// last said, else the size of the terminal the output goes to (read once,
// and again after channelForgetRows); 0 when it reports none (pipes, a
// socket without the option).
int channelRows();

// Makes the next channelRows read the terminal's size afresh (the window
// may have been resized since).
void channelForgetRows();

// System calls that wrote to the caller since the start.
unsigned long channelWriteCount();

// Nanoseconds on the monotonic clock.
int64_t monotonicNs();
