// The door's entry and its spine: start-up, the command line and the wall
// passes that repeat until the caller leaves.
#pragma once

// The entry a host calls with the door's command line: argv[0] the door's
// own name, argv[1] the data directory, then options. Always returns 0.
int runDoor(int argc, char** argv);

// One pass of the wall screen; may end the door through the host.
void runWallPass();

// Gives the wall its place from the command line (the data directory and
// the wall size) and reads the macro switch into the options; returns false
// when there is no data directory argument (one too long for the door
// leaves the place's dataDirUsable off).
bool scanCommandLine(int argc, char** argv);

// Puts every subsystem's run state back to its value at load, as if the door
// had been loaded afresh. A host that runs the door more than once in one
// process calls it before each run.
void loadDoor();
