// The InterBBS one-liner convention that BBS packages share one-liners by
// in an echo: a message To "IBBS1LINE", Subject "InterBBS Oneliner", whose
// text holds "Author: <handle>", "Source: <BBS name>" and one or more
// "Oneliner: <text>" lines (several are joined with blanks).
//
// Everything in a received message is a stranger's bytes. Reading one keeps
// only what a wall line may hold: colour codes (pipe codes, a "|" and two
// digits, unless the one-liner's are kept, and ANSI escape sequences) are
// taken out, control characters
// dropped (a tab becomes a blank), the text turned into code page 437 with
// "?" for characters it lacks, and the fields cut to the wall's columns
// once the codes are gone.
//
// How the text is encoded is told this way: the CHRS kludge (FTS-5003)
// decides when it names UTF-8, Latin-1 or a PC code page; without one, or
// with one this reader does not know, text that is valid UTF-8 and holds at
// least one character beyond ASCII is UTF-8, and anything else is CP437 (the
// code page of DOS-era packages, under which every byte is a character).
// CP437 text beyond ASCII is almost never valid UTF-8, so the guess only
// goes wrong for text built to fool it, which still yields clean CP437.
#pragma once

#include <cstddef>

#include "interbbs/ftn_address.h"
#include "wall/wall_store.h"

// The convention's fixed fields, and the character set of the messages this
// system writes.
extern const char kOnelinerToName[];   // "IBBS1LINE"
extern const char kOnelinerSubject[];  // "InterBBS Oneliner"
extern const char kOnelinerCharset[];  // "CP437 2", for the CHRS kludge

enum : int {
    kOnelinerSourceColumns = 36,  // a BBS name is kept to this, like a writer's name
    kOnelinerBodySize = 256,      // room for a body formatOnelinerBody writes
};

// Writes the text of the one-liner message of text, signed author, from
// the BBS called source, into out (size bytes): the Author:, Source: and
// Oneliner: lines, each ending in CR. Control bytes are dropped and blanks
// at both ends of each field removed; returns false when a field is empty
// then or the text does not fit.
bool formatOnelinerBody(const char* author, const char* source, const char* text, char* out,
                        size_t size);

// A message as the message base holds it, as far as reading a one-liner
// needs it.
struct ReceivedMessage {
    const char* toName;   // the receiver's name
    const char* charset;  // the CHRS (or CHARSET) kludge's value; null or "" when none
    const char* text;     // the message text (need not end in a NUL)
    size_t textLength;
};

// A one-liner read from a message: CP437 text without control bytes or
// colour codes, ready for the wall.
struct ReceivedOneliner {
    char author[kWallNameColumns + 1];     // the writer's handle, cut to 36 columns
    char source[kOnelinerSourceColumns + 1];  // the BBS it was written on
    char text[kWallTextColumns + 1];       // the one-liner, cut to 60 columns
    bool hasOrigin;                        // the origin line names an address
    FtnAddress origin;                     // that address
};

// What reading a message came to.
enum OnelinerReadResult {
    kOnelinerRead,        // *out holds the one-liner
    kOnelinerNotOneliner, // another kind of message in the echo: skip it quietly
    kOnelinerDamaged,     // addressed as a one-liner but unusable: *why says why
};

// Reads the one-liner in message into *out; *why (which may be null) gets a
// short reason for a damaged message. With keepPipeCodes the pipe codes of
// the one-liner's text stay as typed (a code that no longer fits the 60
// columns is left out whole); the author's and the source's go all the same,
// so that no colour hides the "@Source" of a name.
OnelinerReadResult readOnelinerMessage(const ReceivedMessage& message, ReceivedOneliner* out,
                                       const char** why, bool keepPipeCodes = false);
