#include "hosts/native/session.h"

#include <csignal>

#include "hosts/native/channel.h"
#include "hosts/native/output.h"
#include "hosts/native/services.h"
#include "hosts/native/terminal.h"
#include "platform/door_exit.h"

namespace {

// The session's clocks, on the monotonic clock.
struct SessionState {
    int64_t idleNs;       // inactivity limit; 0 for none
    int64_t lastKeyAt;    // when the caller last typed
    int64_t deadline;     // when the caller's time runs out; 0 for never
    int warned;           // time-left warnings given, or already past at the start
    bool idleWarned;      // the caller was warned of the inactivity limit
    bool ending;          // the end is under way: no more checks
};
SessionState session = {0, 0, 0, 0, false, false};

constexpr int64_t kSecond = 1000000000;

// The warnings before the caller's time runs out, the earliest first.
struct TimeWarning {
    int64_t secondsLeft;  // given when this much time or less is left
    const char* text;
};
const TimeWarning kTimeWarnings[] = {
    {180, " You have 3 minutes left. "},
    {120, " You have 2 minutes left. "},
    {60, " You have 1 minute left. "},
    {10, " You have 10 seconds left. "},
};
constexpr int kTimeWarningCount = sizeof kTimeWarnings / sizeof kTimeWarnings[0];

// How long before the inactivity limit the caller is warned: 10 seconds, or
// half the limit when that is shorter.
constexpr int64_t kIdleWarningNs = 10 * kSecond;
const char kIdleWarning[] = " Press a key, or you go back to the BBS in a moment. ";

int64_t idleWarningLeadNs() {
    return session.idleNs / 2 < kIdleWarningNs ? session.idleNs / 2 : kIdleWarningNs;
}

// Tells the caller something urgent, at once. With ANSI the line goes on
// the terminal's last row (row 25, below the door's menu row, where there
// is one), and the cursor and colour go back to where the door's text left
// them, and what the line covered comes back once the caller answers, so no
// screen of the door is disturbed; without ANSI it is a line of its own.
void warnCaller(const char* text) {
    if (outputStyle().ansi) {
        outputNotice(text);
    } else {
        outputString("\n");
        outputString(text);
        outputString("\n");
    }
    outputFlush();
}

// When the session must end by its limits, for a write that makes no
// progress: the caller's time, or the inactivity limit; 0 for never.
int64_t sessionEndsAt() {
    int64_t ends = session.deadline;
    if (session.idleNs != 0) {
        int64_t idleEnd = session.lastKeyAt + session.idleNs;
        if (ends == 0 || idleEnd < ends) ends = idleEnd;
    }
    return ends;
}

// A write to the caller may make no progress for this long when there is no
// inactivity limit.
constexpr int64_t kStallWithoutIdleNs = 60 * kSecond;

// Ends the session, telling the caller message (unless null) on a line of
// its own, cleared first: a notice may have stood there.
[[noreturn]] void endWith(const char* message, const char* logLine) {
    session.ending = true;
    if (message != nullptr && !channelHungUp()) {
        outputString("\n");
        if (outputStyle().ansi) outputRaw("\x1b[K", 3);
        outputString(message);
    }
    if (logLine != nullptr) hostLog("%s", logLine);
    sessionLeave();
}

}  // namespace

void sessionStart(int idleSeconds, long secondsLeft) {
    int64_t now = monotonicNs();
    session.idleNs = idleSeconds > 0 ? idleSeconds * kSecond : 0;
    session.lastKeyAt = now;
    session.deadline = secondsLeft >= 0 ? now + secondsLeft * kSecond : 0;
    // A warning already past when the door starts is not given late.
    session.warned = secondsLeft >= 0 ? timeWarningsDue(secondsLeft * kSecond) : 0;
    session.idleWarned = false;
    session.ending = false;
    // Output that the caller does not take ends the session as a hang-up
    // does, at the latest when a key would have been due.
    channelSetWriteLimits(session.idleNs != 0 ? session.idleNs : kStallWithoutIdleNs, sessionEndsAt);
}

int timeWarningsDue(int64_t nsLeft) {
    int due = 0;
    while (due < kTimeWarningCount && nsLeft <= kTimeWarnings[due].secondsLeft * kSecond) ++due;
    return due;
}

void sessionNoteKey() {
    session.lastKeyAt = monotonicNs();
    session.idleWarned = false;
    outputNoticeAnswered();
}

void sessionCheck(bool inputQueued) {
    if (session.ending) return;
    int signal = signalPending();
    if (signal == SIGHUP) endWith(nullptr, "tavi: the caller hung up (SIGHUP)");
    if (signal != 0) endWith("\x07The door was stopped by the system.\n", "tavi: ended by a signal");
    if (channelStalled()) endWith(nullptr, "tavi: the caller took no output for too long; ended as a hang-up");
    if (channelHungUp() && !inputQueued) endWith(nullptr, "tavi: the caller hung up");
    int64_t now = monotonicNs();
    if (session.deadline != 0 && now >= session.deadline) {
        endWith("\x07Your time is up; back to the BBS.\n", "tavi: the caller's time ran out");
    }
    if (session.deadline != 0 && !channelHungUp()) {
        // Of warnings falling due together only the latest is given.
        int due = timeWarningsDue(session.deadline - now);
        if (due > session.warned) {
            session.warned = due;
            warnCaller(kTimeWarnings[due - 1].text);
        }
    }
    if (session.idleNs != 0 && now - session.lastKeyAt >= session.idleNs) {
        endWith("\x07No key for too long; back to the BBS.\n", "tavi: inactivity limit reached");
    }
    if (session.idleNs != 0 && !session.idleWarned && !channelHungUp() &&
        now - session.lastKeyAt >= session.idleNs - idleWarningLeadNs()) {
        session.idleWarned = true;
        warnCaller(kIdleWarning);
    }
}

int64_t sessionWaitLimitNs() {
    int64_t now = monotonicNs();
    int64_t wait = kSecond;
    if (session.deadline != 0 && session.deadline - now < wait) wait = session.deadline - now;
    if (session.deadline != 0 && session.warned < kTimeWarningCount) {
        int64_t warnAt = session.deadline - kTimeWarnings[session.warned].secondsLeft * kSecond;
        if (warnAt - now < wait) wait = warnAt - now;
    }
    if (session.idleNs != 0) {
        int64_t idleEnd = session.lastKeyAt + session.idleNs;
        int64_t next = session.idleWarned ? idleEnd : idleEnd - idleWarningLeadNs();
        if (next - now < wait) wait = next - now;
    }
    return wait < 0 ? 0 : wait;
}

void sessionLeave() {
    session.ending = true;
    outputFlush();
    unwindToHost();
}
