// How a host calls the door. Handles the door left open are closed
// afterwards, as DOS closes a program's handles when the program ends.
#pragma once

#include "platform/door_exit.h"

// Loads the door afresh and runs runDoor(argc, argv) with the table `bbs`
// already filled; returns 0 however the door ended.
int callDoor(int argc, char** argv);

// Runs one piece of the door as callDoor runs the whole of it, without
// loading it afresh; returns false when the door was ended inside it.
bool callDoorPart(void (*body)(void* context), void* context);
