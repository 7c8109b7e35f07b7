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
