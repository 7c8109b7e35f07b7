// How a caller adds a line: the yes/no question, the entry screen and the
// choice of the name the line is signed with.
#pragma once

#include <cstddef>

#include "screens/menu.h"

// The yes/no question that stands in for the menu; returns the real name's
// item for yes, Quit for no.
MenuChoice askForOneLiner();

// How the entry shows a new line before it is posted.
struct LinePreview {
    bool confirm;    // shown as the wall will show it, and posted only on yes
    bool expand;     // its macros filled in for the caller
    bool pipeCodes;  // its pipe codes as colours
};

// Whether the caller may add a line when one caller may sign at most
// maxOwnLines of the wall's lines (0 for no limit): false, once the caller
// has been told so (the wait for Enter included), when their name or handle
// signs that many already.
bool mayAddOwnLine(int maxOwnLines);

// The entry of a new line, signed with the handle or an alias when useAlias
// (an alias the caller types when freeAlias too); returns after the line was
// handled, or ends the door when the caller leaves the prompt empty or, with
// preview.confirm, answers no. A line or a typed alias that holds a word of
// the board's filter is refused with a note (logged), and the caller types
// again.
void enterOneLiner(bool useAlias, bool freeAlias, const LinePreview& preview);

// The name to sign the new line with, into name (size bytes): the caller's
// name, the handle (useAlias), or an alias the caller types (freeAlias as
// well), without control bytes. The use of an alias goes to the BBS log.
void chooseWriterName(bool useAlias, bool freeAlias, char* name, size_t size);
