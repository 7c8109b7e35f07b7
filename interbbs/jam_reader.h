// Reading a JAM message base (the JAM message base proposal, JAM-001): the
// header file .jhr (a 1024-byte base header, then each message's fixed
// header and its subfields), the text file .jdt, and the index .jdx (one
// 8-byte record per message number, pointing at its header). The lastread
// file .jlr is the readers' own and is not read here.
//
// The base is someone else's bytes, written by a tosser while this reader
// may be looking. Reading holds the JAM lock (a write lock on byte 0 of
// .jhr, the one every JAM writer takes before it writes), so no message is
// half-written while it is read. Everything read is checked against the
// files' lengths and this reader's limits before it is used, and a message
// that fails a check is reported damaged, never followed.
//
// Debian's crashmail writes CRCs that cannot be trusted (the index's
// receiver CRC, the header's MSGID and REPLY CRCs) and may leave out the
// SEEN-BY, PATH, FLAGS and TZUTC kludges; its base header's count of active
// messages is no better. So this reader uses none of them: a message's
// number is its index record's position, its receiver is the RECEIVERNAME
// subfield, its MSGID the MSGID subfield's text, wherever in the subfields
// they come.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int {
    kJamFieldSize = 128,            // room for a subfield's text, NUL included
    kJamSubfieldLimit = 16 * 1024,  // a message's subfields may take this much
    kJamTextLimit = 64 * 1024,      // a message's text may take this much
};

// A message's attribute bits that readers look at.
enum : uint32_t {
    kJamTypeEcho = 0x01000000,  // echomail
    kJamDeleted = 0x80000000,   // deleted: it is not read
};

// One message as read.
struct JamMessage {
    uint32_t number;                  // its message number
    uint32_t attribute;               // its attribute bits
    uint32_t dateWritten;             // when written, local seconds since 1970
    char sender[kJamFieldSize];       // the SENDERNAME subfield
    char receiver[kJamFieldSize];     // the RECEIVERNAME subfield
    char subject[kJamFieldSize];      // the SUBJECT subfield
    char msgid[kJamFieldSize];        // the MSGID subfield; "" when it has none
    char originAddress[kJamFieldSize];// the OADDRESS subfield
    char charset[kJamFieldSize];      // the value of a CHRS or CHARSET kludge
    const char* text;                 // its text; valid until the next read
    uint32_t textLength;              // bytes at text
};

// What opening a base came to.
enum JamOpenResult {
    kJamOpened,  // the base is open and locked
    kJamNoBase,  // no .jhr (or no directory for it): why says which
    kJamBusy,    // another program held the lock for the whole wait
    kJamBroken,  // a file is missing, no regular file, or its header is not JAM's
    kJamFailed,  // a file could not be opened or read
};

// Opens the base whose files are basePath plus .jhr, .jdt and .jdx (a door
// path), waiting up to waitMs milliseconds for its lock. On any result but
// kJamOpened nothing stays open, and why (which may be null) says why.
JamOpenResult openJamBase(const char* basePath, int32_t waitMs, char* why, size_t whySize);

// The number of index records of the open base: its messages, deleted ones
// included. 0 when no base is open.
uint32_t jamIndexCount();

// The message number of index record 0.
uint32_t jamBaseNumber();

// What reading a message came to.
enum JamReadResult {
    kJamMessageRead,     // *out holds it
    kJamMessageGone,     // deleted, or an empty index record: nothing to read
    kJamMessageDamaged,  // why says what is wrong; *out holds what was read
                         // before it (a receiver, say), the rest empty
};

// Reads the message of index record index (0 to jamIndexCount() - 1).
JamReadResult readJamMessage(uint32_t index, JamMessage* out, char* why, size_t whySize);

// Lets the lock go and closes the base; nothing when none is open.
void closeJamBase();
