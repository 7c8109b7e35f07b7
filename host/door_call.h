// How a host calls the door and how the door is ended from any depth.
//
// exit_to_host unwinds the door's stack with a private exception that only
// callDoor catches, so the door's own code holds no try/catch and its
// destructors still run. Handles the door left open are closed afterwards,
// as DOS closes a program's handles when the program ends.
#pragma once

// Loads the door afresh and runs runDoor(argc, argv) with the table `bbs`
// already filled; returns 0 however the door ended.
int callDoor(int argc, char** argv);

// Runs one piece of the door as callDoor runs the whole of it, without
// loading it afresh; returns false when the door was ended inside it.
bool callDoorPart(void (*body)(void* context), void* context);

// What a host's exit_to_host does: leaves the door at once.
[[noreturn]] void unwindToHost();

// The door's way to end itself through the host; never returns.
[[noreturn]] void exitToHost();
