// How the door is ended from any depth.
//
// exit_to_host unwinds the door's stack with DoorExit, which only the calls
// of hosts/door_call.h catch, so the door's own code holds no try/catch and
// its destructors still run. A host whose process ends with the door may
// instead end the process there and then (see setProcessEnd).
#pragma once

// Thrown by unwindToHost; caught only where a host called the door.
struct DoorExit {};

// What a host's exit_to_host does: leaves the door at once.
[[noreturn]] void unwindToHost();

// The door's way to end itself through the host; never returns.
[[noreturn]] void exitToHost();

// Makes unwindToHost call end, which finishes the host's session and ends
// the process without returning, instead of unwinding the door's stack;
// null unwinds again. For a host that has nothing left to do once the door
// ends: nothing on the door's stack holds more than memory, and the
// descriptors (and the locks on them) go with the process.
void setProcessEnd(void (*end)());

// ---- a run that could not open a session ----
//
// The host receives 0 however the door ends; a host that ends a process
// with the door may tell the sysop more: why the run had no wall to show,
// and a status of its own.

enum DoorStartFailure : int {
    kDoorStarted = 0,    // the session ran
    kDoorNoDataDir,      // no data directory on the command line
    kDoorBadDataDir,     // the data directory named is missing or no directory
};

// Notes that the run opens no session, and why: the reason, formatted as
// printf does, is one line for the sysop without a newline (cut to a few
// kilobytes).
void noteStartFailure(DoorStartFailure failure, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The failure noted in this run (kDoorStarted when none), and its reason ("").
DoorStartFailure startFailure();
const char* startFailureReason();

// Forgets the failure, as at load.
void resetStartFailure();
