#include "hosts/native/channel.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "hosts/native/telnet.h"
#include "hosts/native/terminal.h"

namespace {

// The caller's connection.
struct ChannelState {
    ChannelSetup setup;      // descriptors and protocol
    bool blockingWrites;     // output goes to a terminal or a pipe, whose
                             // writes block (see writeSome)
    bool hungUp;             // the caller is gone
    bool stalled;            // ... because the caller stopped taking output
    unsigned long writes;    // write system calls made
    int64_t stallNs;         // the longest a write may make no progress
    int64_t (*endsAt)();     // when the session must end; null for never
    TelnetFilter telnet;     // telnet state of the input
    std::string escaped;     // output with 0xFF doubled, reused
    bool rowsAsked;          // the terminal's size was read
    int terminalRows;        // ... and its rows then; 0 for no terminal
};
ChannelState channel = {{0, 1, false, false, false}, false, false, false, 0, 60 * 1000000000LL, nullptr, {}, {},
                        false, 0};

// With ending on a signal, the last words wait this long for the line.
constexpr int64_t kLastWordNs = 200 * 1000000LL;

// Writing to a terminal or a pipe. Its open is shared with the BBS (and with
// whatever else the BBS started on it), so the door never sets O_NONBLOCK
// there, which would hand them a descriptor that fails where they expect
// it to wait; nor does it open the terminal or pipe anew through /proc for
// a non-blocking open of its own, which cost every start-up a walk through
// /proc and a new open of the terminal. The write blocks, and an interval
// timer interrupts it: first at the moment the write must give up, then
// every kWriteAlarmRepeatUs, so that a write that was not yet under way when
// the timer first fired is interrupted all the same. A socket takes
// MSG_DONTWAIT on each send; a regular file never blocks for good.
constexpr long kWriteAlarmRepeatUs = 10 * 1000;

// Only interrupts a write; SA_RESTART is not set.
void onWriteAlarm(int) {}

// Arms the timer to interrupt a write at limit on the monotonic clock.
void armWriteAlarm(int64_t limit) {
    int64_t left = limit - monotonicNs();
    if (left < 1000) left = 1000;
    struct itimerval alarm = {};
    alarm.it_interval.tv_usec = kWriteAlarmRepeatUs;
    alarm.it_value.tv_sec = static_cast<time_t>(left / 1000000000);
    alarm.it_value.tv_usec = static_cast<suseconds_t>(left % 1000000000 / 1000);
    if (alarm.it_value.tv_sec == 0 && alarm.it_value.tv_usec == 0) alarm.it_value.tv_usec = 1;
    setitimer(ITIMER_REAL, &alarm, nullptr);
}

void disarmWriteAlarm() {
    struct itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
}

// Whether writes to fd can block: a terminal or a pipe (a socket is told
// apart by the setup).
bool writesBlock(const ChannelSetup& setup) {
    if (setup.socket) return false;
    struct stat st;
    return fstat(setup.outFd, &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode));
}

// The timer's signal, caught once for the process.
void catchWriteAlarm() {
    static bool caught = false;
    if (caught) return;
    struct sigaction action = {};
    action.sa_handler = onWriteAlarm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the write returns
    caught = sigaction(SIGALRM, &action, nullptr) == 0;
}

ssize_t writeSome(const char* data, size_t n) {
    if (channel.setup.socket) return send(channel.setup.outFd, data, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    return write(channel.setup.outFd, data, n);
}

// Waits until the caller can take output, at most until limit on the
// monotonic clock; false when it could not in time.
bool waitWritable(int64_t limit) {
    for (;;) {
        int64_t left = limit - monotonicNs();
        if (left <= 0) return false;
        struct pollfd p[2] = {
            {channel.setup.outFd, POLLOUT, 0},
            {signalWakeFd(), POLLIN, 0},
        };
        struct timespec wait = {static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
        int ready = ppoll(p, p[1].fd >= 0 && signalPending() == 0 ? 2 : 1, &wait, nullptr);
        if (ready > 0 && p[0].revents != 0) return true;
        if (ready > 0 && p[1].revents != 0) return true;  // a signal: think again
    }
}

// When a write that made its last progress at lastProgress must give up:
// at the stall limit or the session's end, and soon once a signal ends the
// session (a last word to the caller if the line takes it soon, but never
// a write that holds the end up).
int64_t writeLimit(int64_t lastProgress) {
    int64_t limit = lastProgress + channel.stallNs;
    int64_t ends = channel.endsAt != nullptr ? channel.endsAt() : 0;
    if (ends != 0 && ends < limit) limit = ends;
    if (signalPending() != 0) {
        int64_t soon = monotonicNs() + kLastWordNs;
        if (soon < limit) limit = soon;
    }
    return limit;
}

// Gives up a write that reached its limit: the caller counts as gone, unless
// the session is ending on a signal anyway. Returns false.
bool giveUpWrite() {
    if (signalPending() == 0) {
        channel.hungUp = true;
        channel.stalled = true;
    }
    return false;
}

// Writes bytes as they are, retrying short writes and interruptions, and
// giving up when the caller takes nothing for the stall limit or past the
// session's end.
bool writeAll(const char* data, size_t n) {
    int64_t lastProgress = monotonicNs();
    bool armed = false;
    bool ok = true;
    while (n > 0 && !channel.hungUp) {
        int64_t limit = writeLimit(lastProgress);
        if (channel.blockingWrites) {
            armWriteAlarm(limit);
            armed = true;
        }
        ssize_t done = writeSome(data, n);
        ++channel.writes;
        if (done > 0) {
            data += done;
            n -= static_cast<size_t>(done);
            lastProgress = monotonicNs();
            continue;
        }
        if (done < 0 && errno == EINTR) {
            if (monotonicNs() < limit) continue;
            ok = giveUpWrite();
            break;
        }
        if (done < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            channel.hungUp = true;  // EPIPE, EIO, ECONNRESET...
            break;
        }
        // A socket, or a descriptor the BBS handed over non-blocking.
        if (!waitWritable(limit) && monotonicNs() >= limit) {
            ok = giveUpWrite();
            break;
        }
    }
    if (armed) disarmWriteAlarm();
    return ok && !channel.hungUp;
}

// A poll this short wakes on time; a longer one may be late by 0.1%.
constexpr int64_t kShortWaitNs = 2 * 1000000LL;

struct timespec toTimespec(int64_t ns) {
    struct timespec t;
    t.tv_sec = static_cast<time_t>(ns / 1000000000);
    t.tv_nsec = static_cast<long>(ns % 1000000000);
    return t;
}

// Drains the signal wake-up descriptor so that the next wait blocks again.
void drainWake() {
    int fd = signalWakeFd();
    if (fd < 0) return;
    char bytes[16];
    while (read(fd, bytes, sizeof bytes) > 0) {
    }
}

}  // namespace

int64_t monotonicNs() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void channelOpen(const ChannelSetup& setup) {
    channel.setup = setup;
    channel.blockingWrites = writesBlock(setup);
    if (channel.blockingWrites) catchWriteAlarm();
    channel.hungUp = false;
    channel.stalled = false;
    channel.rowsAsked = false;
    telnetReset(&channel.telnet);
    if (setup.telnet && setup.greet) {
        std::string greeting = telnetGreeting(&channel.telnet);
        writeAll(greeting.data(), greeting.size());
    }
}

bool channelWrite(const char* data, size_t n) {
    if (n == 0) return !channel.hungUp;
    if (!channel.setup.telnet) return writeAll(data, n);
    channel.escaped.clear();
    telnetEscapeOutput(data, n, &channel.escaped);
    return writeAll(channel.escaped.data(), channel.escaped.size());
}

size_t channelRead(uint8_t* buffer, size_t size, int64_t timeoutNs) {
    if (channel.hungUp || signalPending() != 0 || size == 0) return 0;
    struct pollfd p[2] = {
        {channel.setup.inFd, POLLIN, 0},
        {signalWakeFd(), POLLIN, 0},
    };
    struct timespec limit = toTimespec(timeoutNs < 0 ? 0 : timeoutNs);
    int ready = ppoll(p, p[1].fd >= 0 ? 2 : 1, timeoutNs < 0 ? nullptr : &limit, nullptr);
    if (ready <= 0) return 0;  // time-out, or interrupted by a signal
    if (p[1].revents != 0) drainWake();
    if (p[0].revents == 0) return 0;

    // POLLHUP with bytes still buffered: read them first; the read that
    // finds nothing more reports the end.
    ssize_t got = read(channel.setup.inFd, buffer, size);
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
        channel.hungUp = true;  // end of input, EIO from a pty, a reset socket
        return 0;
    }
    if (got < 0) return 0;
    size_t n = static_cast<size_t>(got);
    if (!channel.setup.telnet) return n;
    std::string reply;
    n = telnetFilterInput(&channel.telnet, buffer, n, buffer, &reply);
    if (!reply.empty()) writeAll(reply.data(), reply.size());
    return n;
}

void channelPause(int64_t timeoutNs) {
    int64_t end = monotonicNs() + timeoutNs;
    bool lineGone = channel.hungUp;
    for (int64_t left; (left = end - monotonicNs()) > 0;) {
        if (lineGone || signalPending() != 0) {
            // Nothing left to watch for: sleep out the rest.
            struct timespec rest = toTimespec(left);
            nanosleep(&rest, nullptr);
            continue;
        }
        // Events 0: only a hang-up or an error wakes the wait, never input.
        struct pollfd p[2] = {
            {channel.setup.inFd, static_cast<short>(channel.setup.socket ? POLLRDHUP : 0), 0},
            {signalWakeFd(), POLLIN, 0},
        };
        // The kernel lets a long poll wake up to 0.1% late (half a
        // millisecond on a 500 ms pause): stop just short of the end and
        // wait the rest in a second, short step, which wakes on time.
        if (left > kShortWaitNs) left -= left / 256;
        struct timespec limit = toTimespec(left);
        int ready = ppoll(p, p[1].fd >= 0 ? 2 : 1, &limit, nullptr);
        if (ready > 0 && p[0].revents != 0) lineGone = true;
        if (ready > 0 && p[1].revents != 0) drainWake();
    }
}

bool channelHungUp() { return channel.hungUp; }

int channelRows() {
    if (channel.setup.telnet && channel.telnet.rows != 0) return channel.telnet.rows;
    if (channel.setup.socket) return 0;
    if (!channel.rowsAsked) {
        // Asked only when a notice or the bottom of the screen needs it.
        struct winsize size = {};
        channel.rowsAsked = true;
        channel.terminalRows = ioctl(channel.setup.outFd, TIOCGWINSZ, &size) == 0 ? size.ws_row : 0;
    }
    return channel.terminalRows;
}

void channelForgetRows() { channel.rowsAsked = false; }

bool channelStalled() { return channel.stalled; }

void channelSetWriteLimits(int64_t stallNs, int64_t (*endsAt)()) {
    channel.stallNs = stallNs;
    channel.endsAt = endsAt;
}

unsigned long channelWriteCount() { return channel.writes; }
