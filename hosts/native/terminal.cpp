#include "hosts/native/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <sys/eventfd.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

// The terminal and signal state of the process.
struct TerminalState {
    int fd;                   // the terminal put in raw mode; -1 for none
    struct termios saved;     // its settings before
    int wakeFd;               // an eventfd the signal handler counts up,
                              // polled by waits; -1 until signals are caught
    volatile sig_atomic_t signal;  // the signal that ends the session, or 0
    volatile time_t signalAt;      // when it came, in monotonic seconds
};
TerminalState term = {-1, {}, -1, 0, 0};

// The longest the door's own bounded work may take after the first signal
// (a wait for the wall lock, for a busy history log, a message's pause):
// a second signal within it leaves that work to finish, so that a line
// being stored is stored.
constexpr time_t kBoundedWorkSeconds = 45;

// Notes a signal that ends the session and wakes every wait; a second one
// long after the first leaves at once.
void onEndSignal(int number) {
    int savedErrno = errno;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (term.signal != 0) {
        if (now.tv_sec - term.signalAt < kBoundedWorkSeconds) {
            errno = savedErrno;
            return;
        }
        // Still not ended: the session is stuck somewhere, so leave now
        // with the terminal restored.
        terminalRestore();
        _exit(1);
    }
    term.signalAt = now.tv_sec;
    term.signal = number;
    if (term.wakeFd >= 0) {
        uint64_t one = 1;
        ssize_t ignored = write(term.wakeFd, &one, sizeof one);
        (void)ignored;
    }
    errno = savedErrno;
}

void restoreAtExit() { terminalRestore(); }

}  // namespace

bool terminalEnterRaw(int fd) {
    struct termios settings;
    // tcgetattr fails for anything but a terminal, as isatty would.
    if (tcgetattr(fd, &settings) != 0) return false;
    term.saved = settings;
    term.fd = fd;
    // Bytes as they come: no line editing, echo, signal keys, flow control
    // or CR/NL translation; the door writes CR LF itself.
    settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR |
                                               IGNCR | ICRNL | IXON | IXOFF);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    settings.c_cflag |= CS8;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
        term.fd = -1;
        return false;
    }
    return true;
}

void terminalRestore() {
    if (term.fd < 0) return;
    tcsetattr(term.fd, TCSANOW, &term.saved);
}

bool signalsInstall() {
    std::signal(SIGPIPE, SIG_IGN);
    // An eventfd rather than a pipe: half the cost to make, at start-up.
    if (term.wakeFd < 0) {
        term.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (term.wakeFd < 0) return false;
    }
    struct sigaction action = {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked write returns at once
    sigaction(SIGHUP, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::atexit(restoreAtExit);
    return true;
}

int signalWakeFd() { return term.wakeFd; }

int signalPending() { return term.signal; }
