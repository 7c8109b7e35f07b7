// How a caller adds a line: the yes/no question, the entry screen and the
// choice of the name the line is signed with.
#pragma once

#include <cstddef>

// The yes/no question that stands in for the menu; leaves 2 (yes) or 1 (no)
// in menuChoice.
void askForOneLiner();

// The entry of a new line; returns after the line was handled, or ends the
// door when the caller leaves the prompt empty.
void enterOneLiner();

// The name to sign the new line with, into name (size bytes): the caller's
// name, the handle, or an alias the caller types, without control bytes. The
// use of an alias goes to the BBS log.
void chooseWriterName(char* name, size_t size);
