// Where the wall's files lie in the data directory, and how text read from
// them is kept from disturbing the caller's screen.
#pragma once

#include <cstddef>

// The names of the wall's files in the data directory, spelt as the door
// opens them.
extern const char kWallLinePrefix[];  // "TAVI_1LN.", then the position in decimal
extern const char kHistoryName[];     // the history log
extern const char kWallLockName[];    // the wall lock and its notes
extern const char kNewLineName[];     // a new line 1 before it is put in place
extern const char kLockSwapName[];    // a lock file on its way into TAVI.LCK's place, or out of it
extern const char kLockNewName[];     // a new lock file on its way into TAVI.LCK's place by a rename
extern const char kHistoryCutName[];  // the history cut to its last entries, then the old log it swapped with
extern const char kHistoryCutJournalName[];  // what such a cut does, while it is under way

// Builds the door path of a file in the data directory; false when it does
// not fit.
bool dataFilePath(const char* name, char* out, size_t size);

// Room for the name of any wall line's file, NUL included.
enum : size_t { kWallLineNameSize = 24 };

// Puts the name of wall line n's file ("TAVI_1LN.<n>") into out; returns
// its length.
size_t wallLineName(int n, char out[kWallLineNameSize]);

// Builds the door path of wall line n into out; false when it does not fit.
bool wallLinePath(int n, char* out, size_t size);

// Builds the door path of the history log into out ("" and false when it
// does not fit).
bool historyPath(char* out, size_t size);

// Builds the door path of the wall lock file into out; false when it does
// not fit.
bool wallLockPath(char* out, size_t size);

// Turns the control bytes of stored text that would move the caller's
// cursor or clear the screen (a form feed, a tab, an escape and the like, and
// line ends unless keepLineEnds) into blanks, so that text another program
// left cannot disturb the screen. The colour codes 1 to 7 stay: they only
// colour the text.
void blankLayoutBytes(char* text, size_t length, bool keepLineEnds);

// Turns CR and LF into blanks and keeps every other byte.
void blankLineEnds(char* text, size_t length);
