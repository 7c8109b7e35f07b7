// What end-to-end tests share: a data and a system directory for one run of
// the real binary, and the door's screen as the caller reads it, above all
// the lightbar on row 24.
#pragma once

#include "tests/support/wall_files.h"

#include <string>
#include <vector>

#include "tests/support/pty_screen.h"
#include "tests/support/temp_dir.h"

// A data directory (the wall, the history) and a system directory (help
// texts, the log, the activity files) in one temporary directory.
struct DoorDirs {
    TempDir tmp;
    std::string data;
    std::string system;

    DoorDirs();
    // Wall position n (1 the newest) holding name's text.
    void writeWallLine(int n, const std::string& name, const std::string& text) const;
    void writeDataFile(const std::string& name, const std::string& bytes) const;
    // The arguments of a local session on these directories in UTF-8.
    std::vector<std::string> localArgs() const;
};


// DoorDirs with TAVI.INI holding ini in the system directory and a
// DOOR32.SYS of a caller on standard input and output: Jane Doe, handle JD,
// with ANSI (emulation 1) or without (0).
struct SwitchedBoard : DoorDirs {
    std::string dropfile;
    explicit SwitchedBoard(const std::string& ini, int emulation = 1);
    // Starts the door in UTF-8 for that caller.
    bool start(PtyScreen& screen) const;
    // For a caller without ANSI: runs the door to its yes/no question,
    // answers no, and returns every byte the door sent; "" when it did not
    // ask or end.
    std::string bytesToTheQuestion() const;
    // The bytes of wall line 1; how often the BBS log holds text.
    std::string lineOne() const;
    int logged(const std::string& text) const;
};

// Checks that rows 0 to rows - 1 of two screens read alike and look alike,
// cell by cell.
void expectSameRows(const PtyScreen& a, const PtyScreen& b, int rows);

// A DOOR.SYS (52 lines) for Jane Doe, an ANSI caller on node 1, with
// secondsLeft on line 18 (and whole minutes, rounded down, on line 19) and
// handle (none unless given) on line 36.
std::string doorSysWithTimeLeft(int secondsLeft, const std::string& handle = "");

// From the lightbar as the door first shows it: "Use Real Name", line typed
// at the entry prompt; false (the screen says where it stopped) when the
// door did not get that far or did not end within 3 seconds after.
bool writeLineUnderRealName(PtyScreen& screen, const std::string& line);

// The lightbar: its row (from 0), its items in order (1 Quit to 5 View
// History) and the whole row's text as it must read.
enum : int { kMenuRow = 23, kMenuItemCount = 5 };
struct MenuItem {
    const char* text;
    int column;  // of the item's first letter, from 0
};
extern const MenuItem kMenuItems[kMenuItemCount];
extern const char kMenuRowText[];

// The item (1 to 5) whose text is in the highlight colour (green) while
// every other item's is in the normal colour (bright blue); 0 when the menu
// row shows no such bar.
int highlightedItem(const PtyScreen& screen);

// Reads output until the bar stands on item; false when it has not after
// timeoutMs.
bool waitForBar(PtyScreen& screen, int item, int timeoutMs = 2000);

// Checks that the settings raw mode changes are back as they were before the
// door ran.
void expectRestored(const PtyScreen& screen);
