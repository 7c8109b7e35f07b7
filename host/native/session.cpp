#include "host/native/session.h"

#include <csignal>

#include "host/door_call.h"
#include "host/native/channel.h"
#include "host/native/output.h"
#include "host/native/services.h"
#include "host/native/terminal.h"

namespace {

// The session's clocks, on the monotonic clock.
struct SessionState {
    int64_t idleNs;       // inactivity limit; 0 for none
    int64_t lastKeyAt;    // when the caller last typed
    int64_t deadline;     // when the caller's time runs out; 0 for never
    bool ending;          // the end is under way: no more checks
};
SessionState session = {0, 0, 0, false};

constexpr int64_t kSecond = 1000000000;

[[noreturn]] void endWith(const char* message, const char* logLine) {
    session.ending = true;
    if (message != nullptr && !channelHungUp()) outputString(message);
    if (logLine != nullptr) hostLog("%s", logLine);
    sessionLeave();
}

}  // namespace

void sessionStart(int idleSeconds, long secondsLeft) {
    int64_t now = monotonicNs();
    session.idleNs = idleSeconds > 0 ? idleSeconds * kSecond : 0;
    session.lastKeyAt = now;
    session.deadline = secondsLeft >= 0 ? now + secondsLeft * kSecond : 0;
    session.ending = false;
}

void sessionNoteKey() { session.lastKeyAt = monotonicNs(); }

void sessionCheck(bool inputQueued) {
    if (session.ending) return;
    int signal = signalPending();
    if (signal == SIGHUP) endWith(nullptr, "tavi: the caller hung up (SIGHUP)");
    if (signal != 0) endWith("\n\x07The door was stopped by the system.\n", "tavi: ended by a signal");
    if (channelHungUp() && !inputQueued) endWith(nullptr, "tavi: the caller hung up");
    int64_t now = monotonicNs();
    if (session.deadline != 0 && now >= session.deadline) {
        endWith("\n\x07Your time is up; back to the BBS.\n", "tavi: the caller's time ran out");
    }
    if (session.idleNs != 0 && now - session.lastKeyAt >= session.idleNs) {
        endWith("\n\x07No key for too long; back to the BBS.\n", "tavi: inactivity limit reached");
    }
}

int64_t sessionWaitLimitNs() {
    int64_t now = monotonicNs();
    int64_t wait = kSecond;
    if (session.deadline != 0 && session.deadline - now < wait) wait = session.deadline - now;
    if (session.idleNs != 0 && session.lastKeyAt + session.idleNs - now < wait) {
        wait = session.lastKeyAt + session.idleNs - now;
    }
    return wait < 0 ? 0 : wait;
}

void sessionLeave() {
    session.ending = true;
    outputFlush();
    unwindToHost();
}
