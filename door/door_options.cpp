#include "door/door_options.h"

DoorOptions options;

void resetDoorOptions() {
    options.dataDir[0] = '\0';
    options.dataDirUsable = false;
    options.wallSize = 15;
    options.expandMacros = true;
    options.freeAlias = false;
    options.useCursKeys = true;
    options.keepRunning = true;
    options.menuChoice = kChoiceQuit;
    options.enterLine = false;
    options.useAlias = false;
}
