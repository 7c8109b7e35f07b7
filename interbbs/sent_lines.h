// What this board has sent to the echo, as far as it can still be seen: its
// own one-liners in the echo's JAM base (the tosser stores every message it
// tosses in the local area too) and in the packets in IBOL_OUTBOUND that the
// tosser has not taken yet. The export looks there before it hands lines
// over, so that a MSGID is never given twice, whatever became of the
// journal and its serial file (deleted, or put back from an old backup): a
// noted line whose serial was sent with other words gets a new one, and one
// sent already with the same words is not sent again.
//
// The base is looked at from where the last look stopped (kept in the
// journal's header), so that each export reads only what came since; a
// journal that lost it, or a base whose message there is another now, has
// the whole base looked at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "interbbs/ibol_config.h"
#include "interbbs/oneliner_message.h"
#include "interbbs/outbox.h"

struct SentLines {
    std::unordered_map<uint32_t, uint64_t> bySerial;  // a serial sent, and a digest of what it said
    uint32_t highest = 0;                              // the highest of them, and of those this run gives
};

// A serial more than this far ahead of the clock is none this board gave:
// its burst would have had to hold millions of lines. A stranger's message
// under this board's address so far ahead moves no serial of this board.
constexpr uint32_t kSerialsAheadOfTheClock = 1u << 24;

// The digest of what a one-liner says, as read back from its message.
uint64_t sentLineDigest(const ReceivedOneliner& line);

// The digest of the one-liner this board sends for a noted line (its name
// and text, from this board's source); false when it sends none for it.
bool noteDigest(const char* name, const char* source, const char* text, uint64_t* digest);

// Looks for this board's own one-liners in config's outbound directory and
// then in its base, from *look on, into *sent; *look moves to where the base
// ends. now is the clock's seconds. No base yet holds none. False with the
// reason in why when the base cannot be read now (the tosser holds it, or
// it is broken).
bool findSentLines(const IbolConfig& config, int64_t now, SentLinesLook* look, SentLines* sent, char* why,
                   size_t whySize);
