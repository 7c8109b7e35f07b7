// The native host's run from command line to exit status: the options, the
// dropfile, the caller's connection, the door, and the clean-up.
#pragma once

// Runs the host for this process; returns the exit status (0 however the
// door ended, 2 for a bad command line, 1 when the session cannot start).
int launchHost(int argc, char** argv);
