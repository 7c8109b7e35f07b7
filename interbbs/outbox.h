// The noted lines: every line added on this wall that is still to be sent to
// the other systems of the echo, kept in the journal TAVI_IBO.JNL in the
// data directory until an export has handed it to the tosser.
//
// The journal is a 32-byte header (a signature, the last serial given out,
// the serial up to which lines are exported, where the export's last look
// for this board's own lines in the echo's base stopped, a CRC) and then
// one 128-byte record per line (its serial, when it was added and the UTC
// offset then, the name and the text, the wall's id of the line, a CRC). A
// line is noted with one write of its record at the end, and then the
// header's last serial is rewritten; a mark is one write of the header.
// Whatever moment a run dies at, every line stays either noted whole or not
// at all: a record cut short at the end is cut off by the next note, and a
// record whose CRC does not match is skipped and counted. The serial of a
// line is its MSGID's: higher than every serial before (the header keeps
// the last one even when the records are gone), never below the time of
// the note in seconds since 1970, with random low bits. A serial given out
// ahead of the clock is kept in TAVI_IBO.SER too, so that a journal whose
// header is lost still goes on above it; and the export makes sure of what
// the journal cannot know, a serial sent already after the journal was
// deleted or put back from an old backup (interbbs/sent_lines.h).
//
// Every function opens and closes the journal within the call. The caller
// holds the wall lock (wall/wall_lock.h) around each one: it is what keeps
// the door's notes, the export and the import apart.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interbbs/ftn_time.h"
#include "wall/wall_store.h"

// The journal's name in the data directory.
extern const char kOutboxFileName[];  // "TAVI_IBO.JNL"

enum : int {
    kOutboxHeaderSize = 32,
    kOutboxRecordSize = 128,
};

// A line waiting to be exported.
struct NotedLine {
    uint32_t serial;                      // unique and increasing: its MSGID serial
    FtnTime written;                      // when it was added to the wall
    char name[kWallNameColumns + 1];      // the writer's name as the wall shows it
    char text[kWallTextColumns + 1];      // the line
    uint64_t lineId;                      // the wall's id of the line; 0 when none
};

// The MSGID serial after last, at when's clock (seconds since 1970):
// above last, at least the clock's seconds, and with random bits in its low
// part (from getrandom), so that no stranger can tell this board's next
// MSGID. 0 when every serial above last is given out.
uint32_t nextMsgidSerial(uint32_t last, int64_t now);

// Where the export's last look at the echo's base for this board's own
// lines stopped (interbbs/sent_lines.h): the message number after the last
// one looked at (0: none yet) and a check of that message.
struct SentLinesLook {
    uint32_t next;
    uint32_t check;
};

// Where the last look stopped, kept in the header of the journal at path;
// zeros when there is no journal or its header is damaged. False with the
// reason in why when the journal cannot be read.
bool readSentLinesLook(const char* path, SentLinesLook* look, char* why, size_t whySize);

// Keeps look in the header of the journal at path, and raises its last
// serial (and the serial kept beside it) to serial when it is lower, so
// that no line noted from then on gets a serial sent before. Nothing for a
// missing journal. False with the reason in why.
bool noteSentLinesLook(const char* path, const SentLinesLook& look, uint32_t serial, char* why, size_t whySize);

// Notes name's text, added at when, in the journal at path (a door path),
// creating the journal when it is missing; *serial (which may be null) gets
// the line's serial. A line whose lineId (unless 0) is the last noted line's
// is that line noted again after a crash: it is not noted twice, and
// *serial gets the serial it has. Returns false with the reason in why
// (which may be null) when the line could not be noted.
bool noteOutgoingLine(const char* path, const char* name, const char* text, const FtnTime& when,
                      uint64_t lineId, uint32_t* serial, char* why, size_t whySize);

// What reading the pending lines found.
struct PendingLines {
    int count;            // lines put into the array, oldest first
    bool more;            // more lines are pending beyond those
    int damaged;          // records skipped because their CRC did not match
    bool headerDamaged;   // the header's CRC did not match: every record that
                          // is still there counts as pending
    int64_t nextRecord;   // the record to go on reading from
    uint32_t lastSerial;  // the last serial the journal gave out
};

// Reads up to max lines not yet exported from the journal at path into
// lines, oldest first. A missing journal holds none. Returns false with the
// reason in why when the journal cannot be read.
bool readPendingLines(const char* path, NotedLine* lines, int max, PendingLines* found, char* why,
                      size_t whySize);

// The same from record fromRecord on (a found->nextRecord of the read
// before), so that a run that reads every pending line reads the journal
// once.
bool readPendingLinesFrom(const char* path, int64_t fromRecord, NotedLine* lines, int max, PendingLines* found,
                          char* why, size_t whySize);

// The serial up to which lines are marked exported, into *serial (0 for a
// missing journal). Returns false with the reason in why when the journal
// cannot be read.
bool readExportedMark(const char* path, uint32_t* serial, char* why, size_t whySize);

// Marks every line up to serial as exported (a mark never moves back), and
// empties the journal of its records once none is left pending. Returns
// false with the reason in why when the mark could not be written.
bool markLinesExported(const char* path, uint32_t serial, char* why, size_t whySize);
