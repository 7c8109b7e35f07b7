// How a caller adds a line: the yes/no question, the entry screen and the
// choice of the name the line is signed with.
#pragma once

#include <cstddef>

#include "screens/menu.h"

// The yes/no question that stands in for the menu; returns the real name's
// item for yes, Quit for no.
MenuChoice askForOneLiner();

// The entry of a new line, signed with the handle or an alias when useAlias
// (an alias the caller types when freeAlias too); returns after the line was
// handled, or ends the door when the caller leaves the prompt empty.
void enterOneLiner(bool useAlias, bool freeAlias);

// The name to sign the new line with, into name (size bytes): the caller's
// name, the handle (useAlias), or an alias the caller types (freeAlias as
// well), without control bytes. The use of an alias goes to the BBS log.
void chooseWriterName(bool useAlias, bool freeAlias, char* name, size_t size);
