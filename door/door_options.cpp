#include "door/door_options.h"

DoorOptions options;

void resetDoorOptions() {
    options.expandMacros = true;
    options.freeAlias = false;
    options.useCursKeys = true;
    options.keepRunning = true;
    options.menuChoice = kChoiceQuit;
    options.enterLine = false;
    options.useAlias = false;
}
