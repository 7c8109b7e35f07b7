#include "screens/menu.h"

#include "node/multitasker.h"
#include "platform/bbs_host.h"
#include "screens/keys.h"

namespace {

// The menu line for each choice, highlight (colour 3) in front of the chosen
// item, normal colour 4 elsewhere; each starts with CR to redraw in place.
const char kMenuLines[5][90] = {
    "\r\x04 \x03Quit\x04      Use Real Name\x04      Use Alias\x04      Get some Help\x04      View History\x04",
    "\r\x04 \x04Quit\x03      Use Real Name\x04      Use Alias\x04      Get some Help\x04      View History\x04",
    "\r\x04 \x04Quit\x04      Use Real Name\x03      Use Alias\x04      Get some Help\x04      View History\x04",
    "\r\x04 \x04Quit\x04      Use Real Name\x04      Use Alias\x03      Get some Help\x04      View History\x04",
    "\r\x04 \x04Quit\x04      Use Real Name\x04      Use Alias\x04      Get some Help\x03      View History\x04",
};

// Keeps the choice on the menu: above the last item wraps to the first.
MenuChoice wrapped(int choice) {
    if (choice > kChoiceHistory) return kChoiceQuit;
    if (choice < kChoiceQuit) return kChoiceHistory;
    return static_cast<MenuChoice>(choice);
}

void drawMenuLine(MenuChoice choice) { bbs.caller_printf("%s", kMenuLines[choice - 1]); }

}  // namespace

MenuChoice runMenu(MenuChoice start) {
    MenuChoice chosen = wrapped(start);
    bbs.move_cursor(1, 24);
    drawMenuLine(chosen);
    for (;;) {
        KeyCode key;
        while ((key = readKey()) == kKeyNone) releaseTimeSlice();
        int choice = chosen;
        // Up moves the bar right and Down moves it left.
        if (key == kKeyUp || key == kKeyRight) ++choice;
        if (key == kKeyLeft || key == kKeyDown) --choice;
        chosen = wrapped(choice);
        drawMenuLine(chosen);
        if (key == kKeyEnter) return chosen;
    }
}
