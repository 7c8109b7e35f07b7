#include "door/door_options.h"

DoorOptions options;

void resetDoorOptions() {
    options.expandMacros = true;
    options.freeAlias = false;
    options.useCursKeys = true;
    options.pipeCodes = false;
    options.hotKeys = false;
    options.numberedMenu = false;
    options.confirmLine = false;
    options.maxOwnLines = 0;
    options.keepRunning = true;
    options.menuChoice = kChoiceQuit;
    options.enterLine = false;
    options.useAlias = false;
    options.iniChecked = false;
}
