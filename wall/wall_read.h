// The wall's files as they are stored, for the sysop's tool: which names in
// the data directory belong to the wall, and a line's fields as stored,
// without macro expansion and without turning control bytes into blanks
// (wall/wall_store.h reads the bytes).
#pragma once

#include <cstddef>

#include "wall/wall_store.h"

// What a file name in the data directory is to the wall.
enum WallFileKind {
    kNotWallFile,    // no name of the wall's
    kWallLineFile,   // TAVI_1LN.<suffix>
    kNewLineFile,    // TAVI_1LN.NEW, a new line 1 before it is put in place
    kHistoryFile,    // TAVI_HST.LOG
    kLockFile,       // TAVI.LCK
    kLockSwapFile,   // TAVI_LCK.SWP, a lock file on its way into TAVI.LCK's place, or out of it
    kLockNewFile,    // TAVI_LCK.NEW, a lock file on its way into TAVI.LCK's place by a rename
    kHistoryCutFile, // TAVI_HST.NEW or TAVI_HST.CUT, while the history is cut to its last entries
};

struct WallFileName {
    WallFileKind kind;
    int line;        // a line file's position; 0 when its suffix is no position
                     // the door builds (not a decimal without leading zeros)
    bool exactCase;  // spelt in upper case, as the door opens it
};

// Classifies a file name (no directory part), ignoring case.
WallFileName classifyWallFileName(const char* name);

// The name (at most 36 bytes) and text (to the first NUL, at most
// kWallReadLimit - kWallTextOffset bytes) that the first length bytes of a
// wall file store, byte for byte, with their filling blanks cut off.
void storedWallFields(const char* record, size_t length, char* name, size_t nameSize, char* text,
                      size_t textSize);

// The stored fields of wall line n, as storedWallFields gives them; false
// (both empty) when the line holds none: missing, empty, or a file that
// cannot be read.
bool storedWallLine(int n, char (&name)[kWallNameColumns + 1], char (&text)[kWallReadLimit + 1]);

// Whether bytes are exactly one wall record as formatWallRecord makes them:
// 102 bytes, no NUL in the name or the text, three blanks between them and
// three zero bytes at the end.
bool wholeWallRecord(const char* bytes, size_t length);
