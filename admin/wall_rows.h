// The wall's lines as the tool reports them: position, name and text, either
// as stored or as the wall shows them.
#pragma once

#include <string>
#include <vector>

#include "admin/local_time.h"

struct WallRow {
    int position;      // 1 the newest
    std::string name;  // bytes, filling blanks cut off
    std::string text;
    bool timeKnown = false;  // when its file was written, when asked for
    TimeTexts written;       //   and known
};

// How the rows' name and text are taken.
enum WallRowForm {
    kRowsStored,          // byte for byte, macros as typed
    kRowsShown,           // as the wall shows them: control bytes blanked,
                          // the text cut after 60, macros as typed
    kRowsShownExpanded,   // as kRowsShown, macros expanded for the sysop
};

// Reads lines 1 to the wall size into rows, skipping missing positions;
// positions that could not be read go to unreadable (and not to rows).
// With pipeCodes the shown forms' 60 columns count only what shows;
// withTimes: each row's time of writing too.
void collectWallRows(WallRowForm form, bool pipeCodes, std::vector<WallRow>* rows, std::vector<int>* unreadable,
                     bool withTimes = false);

// Whether TAVI.INI says PIPE_CODES=Y, as the door reads it.
bool pipeCodesSwitchedOn();

// Warns on stderr of each unreadable position; returns whether there were any.
bool noteUnreadable(const std::vector<int>& unreadable);

// The rows as a JSON array of {"position", "name", "text"}, one a line;
// with pipeCodes their pipe codes left out, as a reader sees the text;
// withTimes adds "time", when the line was written in ISO 8601 (null for
// an empty placeholder, or when the file cannot tell).
std::string wallRowsJson(const std::vector<WallRow>& rows, bool pipeCodes, bool withTimes = false);
