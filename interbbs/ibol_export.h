// The export: the lines noted in the journal (interbbs/outbox.h) written as
// one-liner messages into packets for the tosser, in IBOL_OUTBOUND, as the
// sysop's event scheduler runs it before `crashmail TOSSDIR`.
//
// First, before the wall lock is taken, what this board has sent already is
// looked for (interbbs/sent_lines.h), so that no MSGID goes out twice. Then,
// under the wall lock, batch after batch (interbbs/packet_writer.h says why
// each line reaches the tosser exactly once):
//   1. a packet that a crashed run wrote and marked but did not put in place
//      is put in place;
//   2. the pending lines are written to a temporary packet named by the
//      last of their serials, each under its serial, or a new one when that
//      serial was sent with another line (the journal's last serial raised
//      past it first), and none that was sent already;
//   3. they are marked exported;
//   4. the packet is put in place under a .pkt name no other program holds.
#pragma once

#include "interbbs/failure_reason.h"
#include "interbbs/ibol_config.h"

// What an export did.
struct IbolExportReport {
    int lines;                          // lines handed to the tosser
    int packets;                        // packets put in place
    int unsendable;                     // lines with no name or text left to send, passed over
    int sentBefore;                     // lines found sent already (a journal put back from a
                                        // backup), passed over
    int newSerials;                     // lines whose serial was sent before with another
                                        // line, sent with a new one
    int damaged;                        // journal records that did not read back whole
    char lastPacket[kIbolPathSize + 16];// the last packet put in place, "" when none
    char why[kReasonSize];              // with kIbolRunLeft: what was left and why
};

// Exports every pending line as config says; each line passed over or lost
// to damage goes to the BBS log.
IbolRunResult exportNotedLines(const IbolConfig& config, IbolExportReport* report);
