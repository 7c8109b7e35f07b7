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

// The menus' hot keys: a letter (in either case) for each item, and ESC to
// leave.
struct HotKey {
    KeyCode key;
    MenuChoice choice;
};
const HotKey kHotKeys[] = {
    {'Q', kChoiceQuit},      {'q', kChoiceQuit},      {kKeyEsc, kChoiceQuit},  // leave
    {'R', kChoiceRealName},  {'r', kChoiceRealName},                           // the real name
    {'A', kChoiceAlias},     {'a', kChoiceAlias},                              // the alias
    {'H', kChoiceHelp},      {'h', kChoiceHelp},      {'?', kChoiceHelp},      // help
    {'V', kChoiceHistory},   {'v', kChoiceHistory},                            // the history
};

// The item key chooses as a hot key; 0 for none.
MenuChoice hotKeyChoice(KeyCode key) {
    for (const HotKey& h : kHotKeys) {
        if (h.key == key) return h.choice;
    }
    return 0;
}

// The numbered menu's items and its question, for a terminal without ANSI.
const char kNumberedMenu[] =
    "\n\n\x04 1) Quit   2) Use Real Name   3) Use Alias   4) Get some Help   5) View History"
    "\n\x03 Your choice (1-5): ";

// What the numbered menu takes: the items' numbers, and the hot keys.
const char kNumberedKeys[] = "12345";
const char kNumberedHotKeys[] = "12345QqRrAaHh?Vv\x1b";

}  // namespace

MenuChoice runMenu(MenuChoice start, bool hotKeys) {
    MenuChoice chosen = wrapped(start);
    bbs.move_cursor(1, 24);
    drawMenuLine(chosen);
    for (;;) {
        KeyCode key;
        while ((key = readKey()) == kKeyNone) releaseTimeSlice();
        MenuChoice hot = hotKeys ? hotKeyChoice(key) : 0;
        // An ESC that began a sequence the reader did not know is no key.
        if (hot != 0 && key == kKeyEsc && dropUnknownSequence()) hot = 0;
        int choice = hot != 0 ? hot : chosen;
        // Up moves the bar right and Down moves it left.
        if (key == kKeyUp || key == kKeyRight) ++choice;
        if (key == kKeyLeft || key == kKeyDown) --choice;
        chosen = wrapped(choice);
        drawMenuLine(chosen);
        if (key == kKeyEnter || hot != 0) return chosen;
    }
}

MenuChoice runNumberedMenu(bool hotKeys) {
    bbs.caller_printf("%s", kNumberedMenu);
    int key = bbs.wait_for_keys(hotKeys ? kNumberedHotKeys : kNumberedKeys);
    MenuChoice chosen = key >= '1' && key <= '5' ? static_cast<MenuChoice>(key - '0') : hotKeyChoice(static_cast<KeyCode>(key));
    // A host that answers none of the keys leaves as Quit does.
    if (chosen == 0) chosen = kChoiceQuit;
    bbs.caller_printf("%d\n", chosen);
    return chosen;
}
