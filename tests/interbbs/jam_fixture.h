// JAM bases built byte by byte as the JAM message base proposal lays them
// out, for tests that need one crashmail did not write: messages with their
// subfields in any order, deleted messages and empty index records, and
// CRCs and counts that lie, as crashmail's may.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct JamSubfield {
    uint16_t id;       // LoID: 2 sender, 3 receiver, 4 MSGID, 6 subject, 2000 a kludge...
    std::string data;
};

struct JamFixtureMessage {
    std::vector<JamSubfield> subfields;  // in this order
    std::string text;
    uint32_t attribute = 0x01000000;     // echomail
    uint32_t dateWritten = 1767225600;
    bool noHeader = false;               // an empty index record instead
};

// The four files of a base.
struct JamFiles {
    std::string jhr, jdt, jdx, jlr;
    uint32_t jdtHole = 0;  // bytes of a hole (a sparse file) before jdt's bytes
};

// A base of messages numbered from baseNumber. With lying set, the index's
// receiver CRCs, the MSGID and REPLY CRCs and the count of active messages
// are garbage.
JamFiles buildJamBase(const std::vector<JamFixtureMessage>& messages, uint32_t baseNumber = 1,
                      bool lying = false);

// Writes the files as basePath plus .jhr, .jdt, .jdx and .jlr.
void writeJamBase(const std::string& basePath, const JamFiles& files);

// A one-liner message as crashmail stores one it tossed: sender, receiver,
// subject, the origin address, its MSGID and its kludges in subfields, the
// text with tear and origin lines.
JamFixtureMessage onelinerJamMessage(const std::string& author, const std::string& source,
                                     const std::string& text, const std::string& msgid);

// Moves every message's text hole bytes further into the .jdt, behind a
// hole that writeJamBase leaves sparse: a base past 2 GiB on no disk.
void moveJamTextBehindHole(JamFiles* files, uint32_t hole);

// Where message i's fixed header starts in the .jhr of buildJamBase.
uint32_t jamHeaderOffset(const JamFiles& files, uint32_t index);
