// The import: new one-liner messages in the echo's JAM base (IBOL_BASE)
// taken onto the wall, oldest first, as the sysop's event scheduler runs it
// after `crashmail TOSS`.
//
// One import runs at a time (the import lock, interbbs/import_state.h). It
// reads where the last one stopped, then batch after batch: opens the base
// under the JAM lock, copies out the one-liners that came after that place,
// lets the base go (so the tosser is never kept waiting on the wall), and
// adds each line through the wall's locked, crash-safe add, which remembers
// the line's key with it; then moves its mark on. A line on the wall reads
// "Author@Source" in the name column (cut to its 36 columns, of which the
// wall shows 17) and the one-liner as text.
//
// Passed over: messages that are no one-liners, this system's own (their
// MSGID names its address), lines whose key was taken in before (the MSGID,
// or for a message without one its origin, together with its author,
// source and text), and damaged messages, which go to the BBS log. A line
// whose text or name holds a word of the board's filter (filter/bad_words.h)
// is left out, and the BBS log says so. When what the import remembers
// cannot be trusted (missing, cut short, failing its check), the whole base
// is read, and the lines the wall and the history hold count as taken in
// (interbbs/board_lines.h), which the BBS log is told before any line comes
// in.
#pragma once

#include "interbbs/failure_reason.h"
#include "interbbs/ibol_config.h"

// What an import did.
struct IbolImportReport {
    int lines;              // lines put on the wall
    int passedOver;         // other messages, this system's own, lines seen before
    int damaged;            // messages that could not be read, each in the BBS log
    int leftOut;            // lines holding a word of TAVI_BAD.TXT, each in the BBS log
    char why[kReasonSize];  // with kIbolRunLeft: what was left and why
};

// Imports every new one-liner of config's base.
IbolRunResult importOneliners(const IbolConfig& config, IbolImportReport* report);
