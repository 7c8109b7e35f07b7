// The caller's terminal when it is a tty: raw mode for the session and the
// saved settings put back on every way out; and the signals that end a
// session (hang-up, terminate, interrupt), which wake every wait.
#pragma once

// Puts the terminal on fd in raw mode, saving its settings first; returns
// false (and changes nothing) when fd is not a terminal.
bool terminalEnterRaw(int fd);

// Puts the saved settings back; does nothing when none are saved. Safe to
// call more than once and from a signal handler.
void terminalRestore();

// Ignores SIGPIPE, makes SIGHUP, SIGTERM and SIGINT set a flag and wake the
// waits, and restores the terminal at exit. Returns false when the wake-up
// descriptor cannot be made.
bool signalsInstall();

// The descriptor that becomes readable when a signal arrives; -1 before
// signalsInstall.
int signalWakeFd();

// The signal that asked the session to end, or 0.
int signalPending();
