/*
 * Chooses quit at once, leaving kChoiceQuit in the shared options without reading keys.
 */
#include "ui/menu.h"

#include "door/door_options.h"

void runMenu() { options.menuChoice = kChoiceQuit; }
