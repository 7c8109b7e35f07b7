// The run's own state: the switches of the door for one caller and what the
// door keeps between its passes, in static storage.
#pragma once

#include "screens/menu.h"

struct DoorOptions {
    bool expandMacros;  // wall lines and the history shown with their macros expanded
    bool freeAlias;     // "Use Alias" lets the caller type an alias
    bool useCursKeys;   // the lightbar menu, else the yes/no question
    bool pipeCodes;     // pipe codes in lines and names show as colours
    bool hotKeys;       // the menus take a letter for each item
    bool numberedMenu;  // a caller without ANSI gets the numbered menu
    bool confirmLine;   // a new line is shown and confirmed before it is posted
    int maxOwnLines;    // MAX_OWN_LINES: the wall lines one caller may sign; 0 for no limit

    bool keepRunning;       // the main loop runs another pass
    MenuChoice menuChoice;  // the caller's last choice, kept between passes
    bool enterLine;         // the pass goes on to the entry screen
    bool useAlias;          // the new line is signed with an alias
    bool iniChecked;        // TAVI.INI's keys were checked this run
};

// The one set of options of the run; only the door's spine reads it.
extern DoorOptions options;

// Puts the options and run state back to their values at load.
void resetDoorOptions();
