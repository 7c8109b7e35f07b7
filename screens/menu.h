// The lightbar menu on row 24.
#pragma once

#include <cstdint>

// The menu's items, in the order of the menu line.
typedef int8_t MenuChoice;
enum : MenuChoice {
    kChoiceQuit = 1,
    kChoiceRealName = 2,
    kChoiceAlias = 3,
    kChoiceHelp = 4,
    kChoiceHistory = 5,
};

// Runs the menu, the bar first on start (one off the menu wraps round),
// until the caller presses Enter, or with hotKeys an item's letter (Q or ESC
// Quit, R, A, H or ?, V); returns the item chosen.
MenuChoice runMenu(MenuChoice start, bool hotKeys);

// The menu for a terminal without ANSI: the five items numbered on one
// line and a question; returns the item whose number the caller typed (with
// hotKeys, its letter as well).
MenuChoice runNumberedMenu(bool hotKeys);
