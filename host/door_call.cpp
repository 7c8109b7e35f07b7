#include "host/door_call.h"

#include <cstdlib>

#include "door/door_main.h"
#include "host/bbs_host.h"
#include "host/dos_file.h"

namespace {
// Thrown by unwindToHost and caught only by callDoor.
struct DoorExit {};
}  // namespace

int callDoor(int argc, char** argv) {
    loadDoor();
    try {
        runDoor(argc, argv);
    } catch (const DoorExit&) {
    }
    dosCloseAll();
    return 0;
}

bool callDoorPart(void (*body)(void* context), void* context) {
    try {
        body(context);
    } catch (const DoorExit&) {
        dosCloseAll();
        return false;
    }
    return true;
}

void unwindToHost() { throw DoorExit{}; }

void exitToHost() {
    bbs.exit_to_host();
    // A host whose exit_to_host returns is broken; end the door its own way.
    unwindToHost();
}
