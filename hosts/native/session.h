// The session's limits and its end: the caller hanging up, a signal, the
// inactivity limit, the caller's time running out. Every wait asks here.
#pragma once

#include <cstdint>

// Starts the clocks: idleSeconds without a key ends the session (0: never),
// and so does reaching secondsLeft (negative: no limit).
void sessionStart(int idleSeconds, long secondsLeft);

// How many of the time-left warnings (3, 2 and 1 minutes, 10 seconds) have
// fallen due with nsLeft nanoseconds of the caller's time to go.
int timeWarningsDue(int64_t nsLeft);

// A key came from the caller: the inactivity clock starts again.
void sessionNoteKey();

// Ends the session when it must end now; returns otherwise, after telling
// the caller of a time-left warning that has fallen due. With input
// still queued a hang-up waits until the queue is read.
void sessionCheck(bool inputQueued);

// Nanoseconds until the next limit falls due (at most a second), so that a
// wait can wake for it.
int64_t sessionWaitLimitNs();

// Ends the door through the host at once, with the screen flushed.
[[noreturn]] void sessionLeave();
