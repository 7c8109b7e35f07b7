#include "hosts/door_call.h"

#include "door/door_main.h"
#include "platform/dos_file.h"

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
