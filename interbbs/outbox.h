// The noted lines: every line added on this wall that is still to be sent to
// the other systems of the echo, kept in the journal TAVI_IBO.JNL in the
// data directory until an export has handed it to the tosser.
//
// The journal is a 32-byte header (a signature, the last serial given out,
// the serial up to which lines are exported, a CRC) and then one 128-byte
// record per line (its serial, when it was added and the UTC offset then,
// the name and the text, the wall's id of the line, a CRC). A line is noted with one write of its
// record at the end, and then the header's last serial is rewritten; a mark
// is one write of the header. Whatever moment a run dies at, every line
// stays either noted whole or not at all: a record cut short at the end is
// cut off by the next note, and a record whose CRC does not match is
// skipped and counted. The serial of a line is its MSGID's: higher than
// every serial before (the header keeps the last one even when the records
// are gone) and never below the time of the note in seconds since 1970, so
// that it does not repeat even when the journal is deleted. A serial given
// out ahead of the clock is kept in TAVI_IBO.SER too, so that a journal
// whose header is lost still goes on above it.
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
