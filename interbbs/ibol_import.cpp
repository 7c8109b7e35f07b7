#include "interbbs/ibol_import.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "filter/bad_words.h"
#include "interbbs/board_lines.h"
#include "interbbs/ibol_sharing.h"
#include "interbbs/import_state.h"
#include "interbbs/jam_reader.h"
#include "interbbs/oneliner_message.h"
#include "interbbs/sha256.h"
#include "platform/bbs_host.h"
#include "platform/fnv1a.h"
#include "wall/data_files.h"
#include "wall/wall_add.h"
#include "wall/wall_batch.h"
#include "wall/wall_lock.h"
#include "wall/wall_place.h"
#include "wall/wall_sharing.h"

namespace {

// Messages read per hold of the base's lock, whose new lines then go on the
// wall in one batch: the import holds no more than so many lines at a time,
// whatever the base's size.
constexpr int kBatch = 8192;

// Of a line's name, the wall and the history show this many columns; at
// least this many of them go to the source of a line from another system.
constexpr int kShownNameColumns = 17;
constexpr int kSourceShown = 4;

// How long the import waits for the tosser to let the base go.
constexpr int32_t kJamWaitMs = 30000;

// ---------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------

// A 64-bit FNV-1a hash over fields, each ended by a NUL so that no two
// splits of the same bytes hash alike.
struct KeyHash {
    uint64_t h = kFnv1aStart;
    void add(const void* bytes, size_t length) { h = fnv1aAddField(h, bytes, length); }
    void add(const char* text) { add(text, std::strlen(text)); }
};

// The origin address of a one-liner as its key takes it: its origin line's,
// else the base's OADDRESS.
void lineOrigin(const JamMessage& m, const ReceivedOneliner& line, char (&origin)[kJamFieldSize]) {
    if (!line.hasOrigin || !formatFtnAddress(line.origin, origin, sizeof origin)) {
        std::snprintf(origin, sizeof origin, "%s", m.originAddress);
    }
}

// A message's key as the first version of the import's file kept it: its
// MSGID; without one, a one-liner's origin and fields as read (the same
// line reaching this system twice reads the same), and any other message's
// header fields and text. Never 0, which stands for a message that could
// not be read. It is still the key of a message that is no one-liner.
uint64_t firstKeyOf(const JamMessage& m, const ReceivedOneliner* line) {
    KeyHash k;
    if (m.msgid[0] != '\0') {
        k.add("MSGID");
        k.add(m.msgid);
    } else if (line != nullptr) {
        char origin[kJamFieldSize] = "";
        lineOrigin(m, *line, origin);
        k.add("LINE");
        k.add(origin);
        k.add(line->author);
        k.add(line->source);
        k.add(line->text);
    } else {
        k.add("MESSAGE");
        k.add(m.sender);
        k.add(m.receiver);
        k.add(m.subject);
        k.add(&m.dateWritten, sizeof m.dateWritten);
        k.add(m.text, m.textLength);
    }
    return k.h != 0 ? k.h : 1;
}

// A one-liner's key: a SHA-256 digest of its MSGID (or, without one, its
// origin) together with its author, source and text as read, so that a
// message whose MSGID came before with other words is another message, and
// no stranger can make other words that give a line's key. Never 0.
uint64_t lineKeyOf(const JamMessage& m, const ReceivedOneliner& line) {
    Sha256 s;
    sha256Start(&s);
    auto add = [&](const char* field) { sha256Add(&s, field, std::strlen(field) + 1); };
    add("TAVI one-liner");
    if (m.msgid[0] != '\0') {
        add("MSGID");
        add(m.msgid);
    } else {
        char origin[kJamFieldSize] = "";
        lineOrigin(m, line, origin);
        add("LINE");
        add(origin);
    }
    add(line.author);
    add(line.source);
    add(line.text);
    unsigned char digest[32];
    sha256Finish(&s, digest);
    uint64_t key = 0;
    for (int i = 7; i >= 0; --i) key = (key << 8) | digest[i];
    return key != 0 ? key : 1;
}

// ---------------------------------------------------------------------------
// Messages of the base
// ---------------------------------------------------------------------------

// What one message of the base is to the import.
enum MessageKind {
    kMessageGone,        // deleted, or an empty index record
    kMessageDamaged,     // unreadable, or a one-liner with a field missing
    kMessageOther,       // not a one-liner
    kMessageOwn,         // one this system sent
    kMessageLine,        // a one-liner from another system
};

struct Examined {
    MessageKind kind;
    uint64_t key;                          // 0 for a message gone or unreadable
    uint64_t firstKey;                     // its key as the first version of the file kept it
    bool hasMsgid;                         // whether it has a MSGID
    char name[kWallNameColumns + 1];       // a line's "Author@Source"
    char text[kWallTextColumns + 1];       // a line's text
    char why[kReasonSize];                 // why a damaged message is
};

static_assert(sizeof(Examined::text) == sizeof(ReceivedOneliner::text), "a line's text is copied whole");

// The name column of a line from another system, "Author@Source" in the
// record's 36 columns: the author is cut so that the "@" and the start of
// the source stay within the 17 columns the wall and the history show, so a
// stranger never passes for a name of this system.
void remoteName(const char* author, const char* source, char (&out)[kWallNameColumns + 1]) {
    const int sourceShown = static_cast<int>(strnlen(source, kSourceShown));
    const int authorColumns = kShownNameColumns - 1 - sourceShown;
    std::snprintf(out, sizeof out, "%.*s@%s", authorColumns, author, source);
}

// Whether the message's MSGID begins with this system's address.
bool isOwn(const JamMessage& m, const FtnAddress& self) {
    FtnAddress address;
    return m.msgid[0] != '\0' && parseFtnAddressSpan(m.msgid, std::strcspn(m.msgid, " "), &address) &&
           sameFtnAddress(address, self);
}

// Reads index record index of the open base and tells what it is; a line's
// text keeps its pipe codes when keepPipeCodes.
void examine(uint32_t index, const FtnAddress& self, Examined* out, bool keepPipeCodes = false) {
    std::memset(out, 0, sizeof *out);
    JamMessage m;
    JamReadResult read = readJamMessage(index, &m, out->why, sizeof out->why);
    if (read != kJamMessageRead) {
        out->kind = read == kJamMessageGone ? kMessageGone : kMessageDamaged;
        return;
    }
    ReceivedMessage received = {m.receiver, m.charset, m.text, m.textLength};
    ReceivedOneliner line;
    const char* why = "";
    // The key is of the line without its codes, whatever the switch says,
    // so that a line taken in before PIPE_CODES changed is known again.
    OnelinerReadResult r = readOnelinerMessage(received, &line, &why);
    out->firstKey = firstKeyOf(m, r == kOnelinerRead ? &line : nullptr);
    out->key = r == kOnelinerRead ? lineKeyOf(m, line) : out->firstKey;
    out->hasMsgid = m.msgid[0] != '\0';
    if (r == kOnelinerNotOneliner) {
        out->kind = kMessageOther;
    } else if (isOwn(m, self)) {
        out->kind = kMessageOwn;
    } else if (r == kOnelinerDamaged) {
        out->kind = kMessageDamaged;
        std::snprintf(out->why, sizeof out->why, "%s", why);
    } else {
        out->kind = kMessageLine;
        remoteName(line.author, line.source, out->name);
        if (keepPipeCodes) readOnelinerMessage(received, &line, nullptr, true);
        std::memcpy(out->text, line.text, sizeof out->text);
    }
}

// The index record after the one the mark names. A number that names
// another message now (the base was renumbered, or made anew) is looked
// for by its key; not found (the message was deleted or purged), the import
// starts from the first message, and the keys of every line taken in that
// the base still holds keep those lines from coming twice.
uint32_t firstAfterMark(const ImportMark& mark, const FtnAddress& self) {
    if (!mark.set) return 0;
    const uint32_t count = jamIndexCount();
    const uint32_t base = jamBaseNumber();
    Examined e;
    // A mark of the file's first version holds a key of that version.
    auto marked = [&] { return e.key == mark.key || e.firstKey == mark.key; };
    if (mark.number >= base && mark.number - base < count) {
        examine(mark.number - base, self, &e);
        if (marked()) return mark.number - base + 1;
    }
    for (uint32_t i = 0; i < count; ++i) {
        examine(i, self, &e);
        if (marked()) return i + 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The run
// ---------------------------------------------------------------------------

// A line copied out of the base, to go on the wall.
struct Incoming {
    char name[kWallNameColumns + 1];  // "Author@Source"
    char text[kWallTextColumns + 1];
    uint64_t key;
    uint64_t firstKey;                // as the file's first version kept it
    bool hasMsgid;
};

// The import's run state: what it remembers, and the lines of this run.
struct ImportRun {
    ImportState state;              // as read, with the keys of the lines in hand
    ImportStateForm found;          // what the file was at the start of the run
    int64_t keysBefore;             // whole keys in the file at the start of the run
    bool fromBoard;                 // the file is not to be trusted: what the board
                                    // holds counts as taken in
    int64_t onBoard;                // lines of the base found on the board
    bool inBatches;                 // each batch of messages goes on the wall in a
                                    // pass of its own (else all in one pass)
    BoardLines board;               // what the board held at the start of the run
    bool boardRead;                 // board is read
    std::vector<uint64_t> added;    // the board keys of the lines this run put on
                                    // the wall before board was read
    ImportKeySet seen;              // the keys of the lines in hand
    std::vector<Incoming> lines;    // the new lines in hand, oldest first
    ImportMark read;                // the last message read so far
    char statePath[kDoorPathSize];  // TAVI_IBI.DAT
    uint32_t messages;              // index records of the base, as last opened
} run;

IbolRunResult leaveWith(IbolImportReport* report, const char* why) {
    describeFailure(report->why, sizeof report->why, "%s", why);
    return kIbolRunLeft;
}

// Runs body under the wall lock; false with the reason in the report when
// the lock cannot be had.
template <typename Body>
bool underWallLock(IbolImportReport* report, Body body) {
    WallLockResult locked;
    int lock = lockWall(kWallLockWaitMs, &locked);
    if (lock < 0) {
        leaveWith(report, wallAddReason(locked == kWallLockTimedOut ? kWallAddLockTimedOut : kWallAddLockFailed));
        return false;
    }
    bool ok = body();
    unlockWall(lock);
    return ok;
}

void logDamaged(const IbolConfig& config, uint32_t number, const char* why, IbolImportReport* report) {
    bbs.log_printf(0, "TAVI: InterBBS message %u in %s skipped: %s", number, config.base, why);
    ++report->damaged;
}

// Whether a line holds a word of the board's filter, which leaves it out
// (the BBS log says which message it was, not the word).
bool leftOutByFilter(const IbolConfig& config, uint32_t number, const Examined& e, IbolImportReport* report) {
    if (!nameHoldsBadWord(e.name) && !lineHoldsBadWord(e.text)) return false;
    bbs.log_printf(0, "TAVI: InterBBS message %u in %s left out: the line of %s holds a word of TAVI_BAD.TXT",
                   number, config.base, e.name);
    ++report->leftOut;
    return true;
}

// Copies the next batch of lines out of the base into run.lines, from the
// message after run.read on; *more says whether messages are left after it.
// Lines taken in before, in an earlier run or an earlier batch of this one,
// are sorted out next.
IbolRunResult readBatch(const IbolConfig& config, IbolImportReport* report, bool* more) {
    *more = false;
    JamOpenResult opened = openJamBase(config.base, kJamWaitMs, report->why, sizeof report->why);
    // No base where IBOL_BASE says is no "0 lines": the sysop hears of it,
    // a wrong path as much as an echo nothing was tossed into yet.
    if (opened != kJamOpened) return kIbolRunLeft;
    uint32_t index = firstAfterMark(run.read, config.address);
    const uint32_t total = jamIndexCount();
    run.messages = total;
    Examined e;
    for (int looked = 0; index < total && looked < kBatch; ++index, ++looked) {
        examine(index, config.address, &e, config.pipeCodes);
        // A message with no key (gone, unreadable) is never the mark: a
        // search by key would find any other such message.
        if (e.key != 0) run.read = ImportMark{true, jamBaseNumber() + index, e.key};
        switch (e.kind) {
            case kMessageGone: break;
            case kMessageDamaged: logDamaged(config, jamBaseNumber() + index, e.why, report); break;
            case kMessageLine:
                if (leftOutByFilter(config, jamBaseNumber() + index, e, report)) break;
                // A second copy in this run is seen here.
                if (addImportKey(&run.seen, e.key)) {
                    Incoming line;
                    std::memcpy(line.name, e.name, sizeof line.name);
                    std::memcpy(line.text, e.text, sizeof line.text);
                    line.key = e.key;
                    line.firstKey = e.firstKey;
                    line.hasMsgid = e.hasMsgid;
                    run.lines.push_back(line);
                    break;
                }
                [[fallthrough]];
            default: ++report->passedOver; break;
        }
    }
    *more = index < total;
    closeJamBase();
    return kIbolRunDone;
}

// Whether line was taken in before, by what the file remembers: its key,
// or a key of the file's first version, which for a line without a MSGID
// holds what it says too. For a line with a MSGID, such a key tells only
// that the MSGID came before: *msgidOnly is set.
bool rememberedAsTakenIn(const Incoming& line, bool* msgidOnly) {
    *msgidOnly = false;
    if (importStateHolds(run.state, line.key)) return true;
    if (!importStateHolds(run.state, line.firstKey)) return false;
    *msgidOnly = line.hasMsgid;
    return !line.hasMsgid;
}

// Tells the BBS log that the file could not be trusted and what the board
// held instead, before any line is taken in.
void logCountedFromBoard() {
    if (run.found == kImportStateMissing && run.onBoard == 0) return;  // a first import
    bbs.log_printf(0, "TAVI: InterBBS import: %s was %s; of the echo's lines, %lld already on the wall or in the "
                      "history count as taken in, and only the others come in",
                   run.statePath, run.found == kImportStateMissing ? "missing" : "cut short or damaged",
                   static_cast<long long>(run.onBoard));
}

// Keeps of run.lines those that the import has not taken in before; the
// others are passed over. The keys are read only now, under the wall lock,
// only when there is a new message at all, and of them only those of the
// messages in hand are kept. What the board holds is read only when the
// file is not to be trusted, or a line's MSGID came before with words the
// file of the first version did not keep, once a run: a line on the board
// then counts as taken in, and its key is remembered, so that the next
// import need not look again. The board is taken as it was when the run
// began: lines an earlier batch of the run put on it are no lines taken in
// before.
IbolRunResult sortOutSeenLines(IbolImportReport* report) {
    if (run.lines.empty()) return kIbolRunDone;
    ImportKeySet asked;
    for (const Incoming& line : run.lines) {
        addImportKey(&asked, line.key);
        addImportKey(&asked, line.firstKey);
    }
    std::vector<uint64_t> onBoard;
    bool sorted = underWallLock(report, [&] {
        if (!readImportState(run.statePath, &run.state, &asked, report->why, sizeof report->why)) return false;
        bool askBoard = run.fromBoard;
        for (const Incoming& line : run.lines) {
            bool msgidOnly = false;
            if (!rememberedAsTakenIn(line, &msgidOnly) && msgidOnly) askBoard = true;
        }
        if (askBoard && !run.boardRead) {
            if (!readBoardLines(&run.board, report->why, sizeof report->why)) return false;
            run.boardRead = true;
            for (uint64_t added : run.added) takeBoardLine(&run.board, added);
            run.added.clear();
        }
        size_t kept = 0;
        for (const Incoming& line : run.lines) {
            bool msgidOnly = false;
            bool taken = rememberedAsTakenIn(line, &msgidOnly);
            if (!taken && (run.fromBoard || msgidOnly) &&
                takeBoardLine(&run.board, boardLineKey(line.name, std::strlen(line.name), line.text, std::strlen(line.text)))) {
                taken = true;
                onBoard.push_back(line.key);
            }
            if (taken) ++report->passedOver;
            else run.lines[kept++] = line;
        }
        run.lines.resize(kept);
        run.onBoard += static_cast<int64_t>(onBoard.size());
        return onBoard.empty() ||
               rememberImportedKeys(run.statePath, onBoard.data(), onBoard.size(), report->why, sizeof report->why);
    });
    return sorted ? kIbolRunDone : kIbolRunLeft;
}

// Puts run.lines on the wall in one batch; their keys are remembered with
// them, so that a later batch passes over a second copy.
IbolRunResult addLines(IbolImportReport* report) {
    std::vector<WallBatchLine> batch;
    batch.reserve(run.lines.size());
    for (const Incoming& line : run.lines) batch.push_back(WallBatchLine{line.name, line.text, line.key});
    size_t stored = 0;
    WallAddResult added = addImportedWallLines(batch.data(), batch.size(), &stored);
    report->lines += static_cast<int>(stored);
    if (!run.boardRead) {
        for (size_t i = 0; i < stored; ++i) {
            const Incoming& line = run.lines[i];
            run.added.push_back(boardLineKey(line.name, std::strlen(line.name), line.text, std::strlen(line.text)));
        }
    }
    if (added != kWallAddStored) {
        const char* name = stored < run.lines.size() ? run.lines[stored].name : "";
        describeFailure(report->why, sizeof report->why, "the line of %s was not stored: %s", name,
                        wallAddReason(added));
        return kIbolRunLeft;
    }
    if (wallSharingFailure()[0] != '\0') {
        // They are on the wall, but would come again: the mark stays.
        describeFailure(report->why, sizeof report->why, "lines taken in are not remembered as imported: %s",
                        wallSharingFailure());
        return kIbolRunLeft;
    }
    return kIbolRunDone;
}

// Lets go of the keys of lines that the base no longer holds, once the file
// holds many more keys than the base has messages: a pass over the whole
// base, made that seldom.
IbolRunResult forgetPurgedKeys(const IbolConfig& config, IbolImportReport* report) {
    const int64_t keys = run.keysBefore + report->lines;
    if (keys <= 2 * int64_t{run.messages} + kImportKeysKept) return kIbolRunDone;
    if (openJamBase(config.base, kJamWaitMs, report->why, sizeof report->why) != kJamOpened) return kIbolRunLeft;
    ImportKeySet held;
    Examined e;
    for (uint32_t i = 0; i < jamIndexCount(); ++i) {
        examine(i, config.address, &e);
        addImportKey(&held, e.key);
        addImportKey(&held, e.firstKey);
    }
    closeJamBase();
    int64_t kept = 0;
    if (!underWallLock(report, [&] { return keepImportedKeys(run.statePath, held, &kept, report->why, sizeof report->why); })) {
        return kIbolRunLeft;
    }
    run.state.keysInFile = kept;
    return kIbolRunDone;
}

// The import proper; importOneliners logs what it leaves.
IbolRunResult importAll(const IbolConfig& config, IbolImportReport* report) {
    std::memset(report, 0, sizeof *report);
    // Each line's key is remembered through the wall's seam, in the same
    // hold of the lock as the line is stored.
    shareWallWithEcho();
    if (!dataFilePath(kImportStateFileName, run.statePath, sizeof run.statePath)) {
        return leaveWith(report, "the data directory's path is too long");
    }
    bool busy = false;
    int importLock = lockImports(run.statePath, &busy, report->why, sizeof report->why);
    if (importLock < 0) return kIbolRunLeft;
    // Read under the wall lock, so that a line a crashed import stored has
    // had its key remembered first; the keys wait until a new line needs them.
    IbolRunResult result = kIbolRunDone;
    if (!underWallLock(report, [&] { return readImportState(run.statePath, &run.state, nullptr, report->why, sizeof report->why); })) {
        result = kIbolRunLeft;
    }
    run.messages = 0;
    // A file that cannot be trusted has the whole base read, and what the
    // board holds counts as taken in.
    run.found = run.state.form;
    run.keysBefore = run.state.keysInFile;
    run.fromBoard = run.found == kImportStateMissing || run.found == kImportStateDamaged;
    run.onBoard = 0;
    run.read = run.state.mark;
    run.board.counts.clear();
    run.boardRead = false;
    run.added.clear();
    run.lines.clear();
    clearImportKeys(&run.seen);
    // Each batch of messages goes on the wall in a pass of its own, as adding
    // its lines one by one would leave it, so that the import holds one
    // batch's lines whatever the base's size and the wall ends as after one
    // pass of them all; the mark moves once the last batch is in. Only where
    // the file is not to be trusted and the board holds lines do they all go
    // in one pass: the BBS log is told how many of them the board holds
    // before any comes in, which only all of them can tell.
    run.inBatches = true;
    if (result == kIbolRunDone && run.fromBoard) {
        run.boardRead =
            underWallLock(report, [&] { return readBoardLines(&run.board, report->why, sizeof report->why); });
        run.inBatches = run.boardRead && run.board.counts.empty();
        if (!run.inBatches) run.boardRead = false;  // read again with the keys, as one pass reads it
    }
    bool told = false;
    // The base is let go between batches, so the tosser is never kept
    // waiting long.
    for (bool more = result == kIbolRunDone; more;) {
        if (run.inBatches) {
            run.lines.clear();
            clearImportKeys(&run.seen);
        }
        result = readBatch(config, report, &more);
        if (run.inBatches && result == kIbolRunDone) result = sortOutSeenLines(report);
        if (run.inBatches && result == kIbolRunDone && run.fromBoard && !told) {
            logCountedFromBoard();
            told = true;
        }
        if (run.inBatches && result == kIbolRunDone) result = addLines(report);
        if (result != kIbolRunDone) more = false;
    }
    if (!run.inBatches && result == kIbolRunDone) result = sortOutSeenLines(report);
    if (!run.inBatches && result == kIbolRunDone && run.fromBoard) logCountedFromBoard();
    if (!run.inBatches && result == kIbolRunDone) result = addLines(report);
    // The header is written afresh when the mark moved, and for a file of
    // the first version or one that could not be trusted.
    if (result == kIbolRunDone && (run.read.number != run.state.mark.number || run.read.key != run.state.mark.key ||
                                   run.read.set != run.state.mark.set || run.found != kImportStateCurrent)) {
        if (underWallLock(report, [&] { return writeImportMark(run.statePath, run.read, report->why, sizeof report->why); })) {
            run.state.mark = run.read;
        } else {
            result = kIbolRunLeft;
        }
    }
    if (result == kIbolRunDone) result = forgetPurgedKeys(config, report);
    unlockImports(importLock);
    return result;
}

}  // namespace

IbolRunResult importOneliners(const IbolConfig& config, IbolImportReport* report) {
    IbolRunResult result = importAll(config, report);
    if (result == kIbolRunLeft) bbs.log_printf(0, "TAVI: InterBBS import: messages left for the next run: %s", report->why);
    return result;
}
