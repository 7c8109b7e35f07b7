// The board's word filter: TAVI_BAD.TXT in the BBS system directory, one
// word or phrase a line, which no line or alias on the wall may hold.
//
// A word matches whole (not inside a longer word) and in any case, the
// letters of code page 437 folded as its upper- and lower-case pairs; a
// phrase's blanks match any run of blanks. Text is judged as a reader
// would see it: the pipe codes |00 to |23 taken out (they only colour
// what follows), and a line's macro codes both as typed and filled in for
// this caller, since readers see the one or the other. The file is read
// once a run, at the first judgement; a missing file filters nothing, and
// its lines are never shown to anyone.
#pragma once

#include <cstdint>

// Whether a line's text, as stored, holds a word of the filter.
bool lineHoldsBadWord(const char* text);

// Whether a name (an alias, or a line's Author@Source), as stored, holds
// one; names take no macro codes.
bool nameHoldsBadWord(const char* name);

// Whether the filter has any word this run (reading the file when it was
// not read yet).
bool badWordsInUse();

// Forgets the filter read, as a new run begins.
void resetBadWords();
