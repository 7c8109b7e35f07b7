// The notes that a change of the wall leaves in the lock file while it is
// under way, and how whoever holds the lock next finishes or undoes a change
// that a crash cut short, so that no line is lost, doubled or left behind a
// gap.
//
// A note is one line of text at the start of TAVI.LCK, written under the
// wall lock before the change's first step and removed after its last, so
// that a sysop who looks at the file sees what it is. Four changes leave
// notes: the rotation of an add, which moves the oldest line to the history
// and then the other lines down;
// the removal of a line, which may log it and then moves the lines below it
// up one step at a time, noting how far it has gone; while a program shares
// the wall (wall/wall_sharing.h), the store of a new line, so that the
// program hears of it even when a crash comes between the two; and a batch
// of lines taken in at once (wall/wall_batch.h), whose note
// (wall/batch_note.h) holds the wall as it is to be. Writing a note into
// the file and clearing it are wall/lock_note.h's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wall/history.h"
#include "wall/wall_sharing.h"
#include "wall/wall_store.h"

// A rotation in progress, as noted while it moves the oldest line to the
// history: wall line `position`, whose first bytes hash to lineHash
// (wallBytesHash), leaves; its entry grows the history from logBefore to
// logAfter bytes. The note keeps the entry's bytes, so that whoever settles
// it tells the entry apart from another writer's (a DOS copy of the door on
// the same directory appends without the lock): only bytes of the entry are
// ever cut off, and the line leaves only once its entry is in.
struct WallRotationNote {
    int position;
    int64_t logBefore;
    int64_t logAfter;
    uint64_t lineHash;
    char entry[kHistoryEntrySize];  // its first logAfter - logBefore bytes
    bool entryKnown;                // false for a note that gives only the entry's length
};

// Writes the note before the history entry is appended; false when it could
// not be written (the rotation must not go on then).
bool noteWallRotation(int lock, const WallRotationNote& note);

// Notes that wall lines 1 to lastLine move down one step each, from the
// last to the first, to make room for a new line 1, in place of the
// rotation's note: a crash or a power cut between two moves leaves a gap,
// which whoever next takes the lock closes by moving the lines below it up.
// The note is on the disk when this returns true.
bool noteWallMoves(int lock, int lastLine);

// Removes the note of moves down once their names are on the disk. Not
// committed: such a note that a power cut brings back finds no gap to
// close, and the next note's commit commits its removal too.
void dropWallMoves(int lock);

// A removal in progress: wall line `position`, whose first bytes hash to
// lineHash, leaves, logged in the history when logBefore is not -1 (the log
// then grows to logAfter bytes); then the lines from `next` to lastLine move
// up by one, each to the position above it.
struct WallRemovalNote {
    int position;
    int lastLine;       // the wall's size: lines below it are not the wall's
    int next;           // the next line to move up; 0 while the line is still there
    int64_t logBefore;  // -1 when the line does not go to the history
    int64_t logAfter;
    uint64_t lineHash;
    char entry[kHistoryEntrySize];  // as a rotation's note keeps it
    bool entryKnown;
};

// Writes the note of a removal that has not begun (note.next is 0); false
// when it could not be written.
bool noteWallRemoval(int lock, const WallRemovalNote& note);

// What finishing a removal came to.
enum WallRemovalEnd {
    kRemovalDone,         // the line is gone (logged if so noted), the lines below moved up
    kRemovalUndone,       // the line stays where it was: its entry never got in
    kRemovalStuck,        // the line could not be deleted: it stays, its entry cut off again
    kRemovalPending,      // the log or the line could not be looked at: the note stays
    kRemovalGapLeft,      // the line is gone, but a line below it could not move up
};

// Carries out (or, after a crash, finishes) the removal the note tells of,
// under the lock, from whichever step it got to; clears the note at the end
// unless it is kRemovalPending. *stuckLine (when not null) gets the
// line that could not move for kRemovalGapLeft.
WallRemovalEnd finishWallRemoval(int lock, WallRemovalNote note, int* stuckLine);

// A new line about to be stored while a program shares the wall, as noted
// before the store: whoever next takes the lock after a crash can tell
// whether the line got stored, and tell the program about it.
struct WallNewLineNote {
    WallLineOrigin origin;
    uint64_t id;                   // the line's id for the program
    int position;                  // the wall line that gets it, or 0 when it may be any
    int copiesBefore;              // with position 0: wall lines holding the record before
    int64_t historyBefore;         // the history's length before, when the line goes there
                                   // instead of to the wall; -1 otherwise
    char record[kWallRecordSize];  // the line's wall record
};

// Writes the note before the line is stored; false when it could not be
// written (the store goes on: it matters more than the note).
bool noteNewWallLine(int lock, const WallNewLineNote& note);

// Finishes or undoes whatever change a note in the lock file held as lock
// tells of; bytes that are no note of this door's are cleared. False when a
// note is left (or the file could not be read): no change of the wall may
// go on then, or it would act on a wall that is not whole.
bool settleWallNote(int lock);

// What a note's text tells of, for a report: "a rotation", "a removal", "a
// new line", "a batch of new lines", or null when the text is no note of
// this door's.
const char* wallNoteKind(const char* text, size_t length);
