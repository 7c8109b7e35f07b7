#include "wall/wall_notes.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/bbs_host.h"
#include "platform/dos_file.h"
#include "wall/batch_note.h"
#include "wall/data_files.h"
#include "wall/history.h"
#include "wall/lock_note.h"
#include "wall/wall_place.h"

namespace {

// The notes' forms: one line of text each, and after the line of a
// rotation or of a removal to the history the entry's bytes, read by
// length. A removal's note is written again after every line it moves; its
// count has a fixed width, so that each writing covers the last one whole.
const char kRotationFormat[] =
    "TAVI rotation: line %d leaves, history %" PRId64 " to %" PRId64 " bytes, line %016" PRIx64 "\r\n";
const char kRotationScan[] =
    "TAVI rotation: line %d leaves, history %" SCNd64 " to %" SCNd64 " bytes, line %" SCNx64;
const char kMovesFormat[] = "TAVI rotation: lines 1 to %d move down\r\n";
const char kMovesScan[] = "TAVI rotation: lines 1 to %d move dow%c";
const char kRemovalFormat[] =
    "TAVI removal: line %d leaves, lines up to %d move up from %04d, history %" PRId64 " to %" PRId64
    " bytes, line %016" PRIx64 "\r\n";
const char kRemovalScan[] =
    "TAVI removal: line %d leaves, lines up to %d move up from %d, history %" SCNd64 " to %" SCNd64
    " bytes, line %" SCNx64;
constexpr int kNoteMax = 256;

// A new line's note: a line of text, then the line's wall record as it is
// stored (so it is read by length, not as a string).
const char kNewLinePrefix[] = "TAVI new line: ";
const char kNewLineFormat[] =
    "TAVI new line: %s %016" PRIx64 ", line %d, %d copies before, history %" PRId64 "\r\n";
const char kNewLineScan[] =
    "TAVI new line: %15s %" SCNx64 ", line %d, %d copies before, history %" SCNd64;
constexpr int kNewLineTextMax = kNoteMax - kWallRecordSize;

// Writes text at the start of the lock file.
bool writeNote(int lock, const char* text, int length) {
    if (length <= 0 || length >= kNoteMax) return false;
    return writeLockNote(lock, text, static_cast<uint32_t>(length));
}

// Writes a note that the change it covers relies on, and commits it: the
// note is on the disk before any step of the change can be.
bool writeCommittedNote(int lock, const char* text, int length) {
    return writeNote(lock, text, length) && dosCommit(lock);
}

// Writes a note's line of text (n bytes of text, or a failed snprintf's
// count) and then the length bytes of its entry, in one write, so that a
// note is whole or no note at all, and commits it.
bool writeNoteWithEntry(int lock, char (&text)[kNoteMax], int n, const char* entry, int64_t length) {
    if (n <= 0 || length < 0 || length > kHistoryEntrySize || n + length >= kNoteMax) return false;
    std::memcpy(text + n, entry, static_cast<size_t>(length));
    return writeCommittedNote(lock, text, n + static_cast<int>(length));
}

// Takes the entry's bytes that follow a note's line in its first `length`
// bytes; a note without them (as older doors wrote it) gives only the
// entry's length.
void parseEntry(const char* bytes, size_t length, int64_t entryLength, char* entry, bool* known) {
    const char* end = static_cast<const char*>(std::memchr(bytes, '\n', length));
    size_t line = end != nullptr ? static_cast<size_t>(end + 1 - bytes) : length;
    *known = entryLength >= 0 && entryLength <= kHistoryEntrySize && length - line == static_cast<size_t>(entryLength);
    if (*known) std::memcpy(entry, bytes + line, static_cast<size_t>(entryLength));
}

bool parseRotation(const char* text, size_t length, WallRotationNote* note) {
    int matched = std::sscanf(text, kRotationScan, &note->position, &note->logBefore, &note->logAfter,
                              &note->lineHash);
    if (matched != 4 || note->position < 1 || note->logBefore < 0 || note->logAfter < note->logBefore) return false;
    parseEntry(text, length, note->logAfter - note->logBefore, note->entry, &note->entryKnown);
    return true;
}

// A wall has at most 999 lines: a note that names more is no note of the
// door's, and settling it must not look at a billion names.
constexpr int kNotedLinesMax = 999;

bool parseMoves(const char* text, int* lastLine) {
    char end = 0;
    return std::sscanf(text, kMovesScan, lastLine, &end) == 2 && end == 'n' && *lastLine >= 0 &&
           *lastLine < kNotedLinesMax;
}

bool parseRemoval(const char* text, size_t length, WallRemovalNote* note) {
    int matched = std::sscanf(text, kRemovalScan, &note->position, &note->lastLine, &note->next,
                              &note->logBefore, &note->logAfter, &note->lineHash);
    if (matched != 6 || note->position < 1 || note->lastLine < note->position) return false;
    if (note->next != 0 && (note->next <= note->position || note->next > note->lastLine + 1)) return false;
    note->entryKnown = false;
    if (note->logBefore == -1) return note->logAfter == -1;
    if (note->logBefore < 0 || note->logAfter < note->logBefore) return false;
    parseEntry(text, length, note->logAfter - note->logBefore, note->entry, &note->entryKnown);
    return true;
}

// Writes a removal's note (not committed: each move rewrites it).
bool writeRemoval(int lock, const WallRemovalNote& note) {
    char text[kNoteMax];
    int n = std::snprintf(text, sizeof text, kRemovalFormat, note.position, note.lastLine, note.next,
                          note.logBefore, note.logAfter, note.lineHash);
    const int64_t length = note.logBefore < 0 || !note.entryKnown ? 0 : note.logAfter - note.logBefore;
    if (n <= 0 || length > kHistoryEntrySize || n + length >= kNoteMax) return false;
    std::memcpy(text + n, note.entry, static_cast<size_t>(length));
    return writeNote(lock, text, n + static_cast<int>(length));
}

// The entry's bytes a note keeps, or null for a note of an older door,
// which gives only the entry's length.
template <class Note>
const char* notedEntry(const Note& note) {
    return note.entryKnown ? note.entry : nullptr;
}

const char* originWord(WallLineOrigin origin) { return origin == kWallLineOwn ? "own" : "imported"; }

bool isNewLineNote(const char* bytes, size_t length) {
    size_t prefix = sizeof kNewLinePrefix - 1;
    return length > prefix && std::memcmp(bytes, kNewLinePrefix, prefix) == 0;
}

// Reads a new line's note from the lock file's first length bytes.
bool parseNewLine(const char* bytes, size_t length, WallNewLineNote* note) {
    const char* end = static_cast<const char*>(std::memchr(bytes, '\n', length));
    if (end == nullptr || length - static_cast<size_t>(end + 1 - bytes) != kWallRecordSize) return false;
    size_t n = static_cast<size_t>(end + 1 - bytes);
    if (n > kNewLineTextMax) return false;
    char line[kNewLineTextMax + 1];
    std::memcpy(line, bytes, n);
    line[n] = '\0';
    char origin[16];
    int matched = std::sscanf(line, kNewLineScan, origin, &note->id, &note->position, &note->copiesBefore,
                              &note->historyBefore);
    if (matched != 5 || note->position < 0 || note->copiesBefore < 0) return false;
    if (std::strcmp(origin, "own") == 0) note->origin = kWallLineOwn;
    else if (std::strcmp(origin, "imported") == 0) note->origin = kWallLineImported;
    else return false;
    std::memcpy(note->record, end + 1, kWallRecordSize);
    return true;
}

// A new line whose store a crash may have cut short: if it got stored, the
// program that shares the wall is told now. Its note goes either way.
void settleNewLine(int lock, const WallNewLineNote& note) {
    bool stored;
    if (note.historyBefore >= 0) {
        stored = historyLength() > note.historyBefore;
    } else if (note.position >= 1) {
        char bytes[kWallReadLimit];
        int32_t length = 0;
        stored = readWallFile(note.position, bytes, &length) == kWallLineRead && length == kWallRecordSize &&
                 std::memcmp(bytes, note.record, kWallRecordSize) == 0;
    } else {
        // Position 0: an older version's fill of a caller's placeholder,
        // wherever other nodes' adds had moved it.
        stored = wallLinesHolding(note.record) > note.copiesBefore;
    }
    if (stored) tellLineStored(note.origin, note.id, note.record, false);
    clearWallNote(lock);
}

// A new line's note as read, or as far as it can be read: with bytes beyond
// its record (damage; a note is one write) the record is the bytes after its
// line of text; cut short, its line cannot be known. Either way the BBS log
// says so, for a line the other BBSes may then never hear of.
void settleDamagedNewLine(int lock, const char* bytes, size_t length, WallNewLineNote* note) {
    if (parseNewLine(bytes, length, note)) {
        settleNewLine(lock, *note);
        return;
    }
    const char* end = static_cast<const char*>(std::memchr(bytes, '\n', length));
    const size_t head = end != nullptr ? static_cast<size_t>(end + 1 - bytes) : length;
    const size_t whole = head + kWallRecordSize;
    const bool extra = length > whole && parseNewLine(bytes, whole, note);
    const int bytesOff = static_cast<int>(extra ? length - whole : whole > length ? whole - length : 0);
    if (bbs.log_printf != nullptr) {
        bbs.log_printf(0, extra ? "TAVI: the note of a new line in TAVI.LCK has %d byte%s too many; its line is "
                                  "settled as its record says"
                                : "TAVI: the note of a new line in TAVI.LCK is %d byte%s short: if its line was "
                                  "stored, the other BBSes do not hear of it",
                       bytesOff, bytesOff == 1 ? "" : "s");
    }
    if (extra) settleNewLine(lock, *note);
    else clearWallNote(lock);
}

// What a wall line's place holds, against the line a note names.
enum NotedPlace {
    kNotedLineThere,  // the noted line, by its bytes' hash
    kOtherFileThere,  // another line, or a file the door refuses
    kNothingThere,    // no file at all
    kPlaceUnknown,    // the file cannot be read now
};

// What wall line position holds, against the line whose bytes hash to
// lineHash.
NotedPlace notedPlace(int position, uint64_t lineHash) {
    char record[kWallReadLimit];
    int32_t got = 0;
    WallLineState state = readWallFile(position, record, &got);
    if (state == kWallLineMissing) return kNothingThere;
    // A link or the like that the door refuses was put there since: that is
    // not the noted line, and it will not become readable by waiting.
    if (state == kWallLineUnreadable) return dosLastRefusal() != nullptr ? kOtherFileThere : kPlaceUnknown;
    return wallBytesHash(record, got) == lineHash ? kNotedLineThere : kOtherFileThere;
}

// Closes the gaps that moves cut short left among wall lines 1 to last: each
// line moves up into the first free place above it, so the lines keep their
// order. A line that cannot move keeps its place, and the lines below it
// close up under it.
void closeWallGaps(int last) {
    char from[kDoorPathSize];
    char to[kDoorPathSize];
    int next = 1;  // the first place not yet taken
    for (int p = 1; p <= last; ++p) {
        if (!wallLinePath(p, from, sizeof from) || !dosExists(from)) continue;
        if (p != next && (!wallLinePath(next, to, sizeof to) || !dosRename(from, to))) next = p;
        ++next;
    }
}

// Finishes or undoes the rotation a note tells of: the line is on the wall
// or in the history afterwards, never neither, and both only when another
// writer's entry follows its entry, which cannot be cut off then.
void settleRotation(int lock, const WallRotationNote& note) {
    int log = openHistoryLog();
    if (log < 0) return;  // the note stays until the log can be looked at
    const int64_t length = note.logAfter - note.logBefore;
    const char* entry = notedEntry(note);
    int64_t now = dosFileLength(log);
    HistoryPlace place = historyPlaceOf(now, note.logBefore, entry, length);
    bool settled = place != kHistoryUnreadable;  // a log that cannot be read tells nothing
    if (place == kHistoryHoldsAll) {
        // The entry is in: the line leaves the wall, if it is still the one
        // the note names; if it cannot be removed, the entry is cut off.
        NotedPlace there = notedPlace(note.position, note.lineHash);
        if (there == kPlaceUnknown) {
            settled = false;  // cannot tell: the note stays
        } else if (there == kNotedLineThere) {
            char path[kDoorPathSize];
            bool deleted = wallLinePath(note.position, path, sizeof path) && dosDelete(path);
            // Either is committed to the disk before the note goes; when
            // another writer's entry follows, the line stays in both places
            // rather than cut it off.
            settled = deleted ? dosCommitDirectoryOf(path)
                              : now != note.logAfter || cutHistoryBack(log, note.logBefore, entry, length);
        }
    } else if (place == kHistoryHoldsStart) {
        // Nothing but the torn entry follows it.
        settled = dosSetLength(log, note.logBefore) && dosCommit(log);
    }
    dosClose(log);
    if (settled) clearWallNote(lock);
}

// The first step of a removal: the line leaves the wall once its entry (if
// it has one) is in the history. kRemovalDone when it is gone.
WallRemovalEnd removeNotedLine(const WallRemovalNote& note) {
    bool toHistory = note.logBefore >= 0;
    bool entryIn = true;
    int log = -1;
    if (toHistory) {
        log = openHistoryLog();
        if (log < 0) return kRemovalPending;
        HistoryPlace place =
            historyPlaceOf(dosFileLength(log), note.logBefore, notedEntry(note), note.logAfter - note.logBefore);
        entryIn = place == kHistoryHoldsAll;
        // A log that cannot be read tells nothing, and a torn entry must
        // come off before the line may stay.
        if (place == kHistoryUnreadable ||
            (place == kHistoryHoldsStart && !(dosSetLength(log, note.logBefore) && dosCommit(log)))) {
            dosClose(log);
            return kRemovalPending;
        }
    }
    NotedPlace there = notedPlace(note.position, note.lineHash);
    WallRemovalEnd end = kRemovalDone;
    if (there == kPlaceUnknown) {
        end = kRemovalPending;  // cannot tell: the next holder looks again
    } else if (there == kOtherFileThere) {
        end = kRemovalUndone;  // another line stands there: this one is gone already
    } else if (there == kNotedLineThere && !entryIn) {
        end = kRemovalUndone;
    } else if (there == kNotedLineThere) {
        char path[kDoorPathSize];
        if (!wallLinePath(note.position, path, sizeof path) || !dosDelete(path)) {
            // A line that cannot leave the wall must not stay in the history
            // too; if even that fails, the note undoes it later.
            end = !toHistory || cutHistoryBack(log, note.logBefore, notedEntry(note), note.logAfter - note.logBefore)
                      ? kRemovalStuck
                      : kRemovalPending;
        }
    }
    if (log >= 0) dosClose(log);
    return end;
}

}  // namespace

bool noteWallRotation(int lock, const WallRotationNote& note) {
    char text[kNoteMax];
    int n = std::snprintf(text, sizeof text, kRotationFormat, note.position, note.logBefore, note.logAfter,
                          note.lineHash);
    return writeNoteWithEntry(lock, text, n, note.entry, note.logAfter - note.logBefore);
}

bool noteWallMoves(int lock, int lastLine) {
    char text[kNoteMax];
    int n = std::snprintf(text, sizeof text, kMovesFormat, lastLine);
    // Shorter than the rotation's note it takes the place of.
    return dosSetLength(lock, 0) && writeCommittedNote(lock, text, n);
}

void dropWallMoves(int lock) { dosSetLength(lock, 0); }

bool noteNewWallLine(int lock, const WallNewLineNote& note) {
    char text[kNoteMax];
    int n = std::snprintf(text, kNewLineTextMax, kNewLineFormat, originWord(note.origin), note.id, note.position,
                          note.copiesBefore, note.historyBefore);
    if (n <= 0 || n >= kNewLineTextMax) return false;
    std::memcpy(text + n, note.record, kWallRecordSize);
    // One write, so that a note is whole or (cut short) no note at all.
    return writeCommittedNote(lock, text, n + kWallRecordSize);
}

bool noteWallRemoval(int lock, const WallRemovalNote& note) {
    WallRemovalNote fresh = note;
    fresh.next = 0;
    return writeRemoval(lock, fresh) && dosCommit(lock);
}

WallRemovalEnd finishWallRemoval(int lock, WallRemovalNote note, int* stuckLine) {
    if (stuckLine != nullptr) *stuckLine = 0;
    if (note.next == 0) {
        WallRemovalEnd end = removeNotedLine(note);
        if (end != kRemovalDone) {
            if (end != kRemovalPending) clearWallNote(lock);
            return end;
        }
        // From here on the line is gone: a crash leaves only lines to move
        // up. The delete is committed before the note says so, and the note
        // before any line moves into the line's place, where it would be
        // taken for the line. Should the note not be written, a crash would
        // leave a gap, and lose nothing.
        char path[kDoorPathSize];
        if (!wallLinePath(note.position, path, sizeof path) || !dosCommitDirectoryOf(path)) return kRemovalPending;
        note.next = note.position + 1;
        if (writeRemoval(lock, note) && !dosCommit(lock)) return kRemovalPending;
    } else {
        // After a power cut the count may be ahead of the moves it counts
        // (the note and the directory reach the disk apart): the moves start
        // over from the top, and one already made finds its target taken.
        note.next = note.position + 1;
    }
    // Each line moves into the place the line above it left, so one that
    // cannot move keeps its place, and so do the lines below it. A rename
    // never replaces: a step that a crash cut short after the rename and
    // before the note finds its line moved already and goes on.
    WallRemovalEnd end = kRemovalDone;
    char from[kDoorPathSize];
    char to[kDoorPathSize];
    for (; note.next <= note.lastLine; writeRemoval(lock, note)) {
        int j = note.next++;
        if (!wallLinePath(j, from, sizeof from) || !wallLinePath(j - 1, to, sizeof to)) continue;
        if (dosRename(from, to) || dosNotFound(dosLastError()) || end != kRemovalDone) continue;
        end = kRemovalGapLeft;
        if (stuckLine != nullptr) *stuckLine = j;
    }
    // The moves are committed to the disk before the note that would finish
    // them goes.
    if (!wallLinePath(note.position, from, sizeof from) || !dosCommitDirectoryOf(from)) return kRemovalPending;
    clearWallNote(lock);
    return end;
}

bool settleWallNote(int lock) {
    int64_t length = dosFileLength(lock);
    if (length == 0) return true;
    char text[kNoteMax + 1];
    int32_t got = length > 0 && dosSeek(lock, 0, kDosSeekSet) == 0 ? dosRead(lock, text, kNoteMax) : -1;
    if (got <= 0) return false;
    text[got] = '\0';
    WallRotationNote rotation;
    WallRemovalNote removal;
    WallNewLineNote newLine;
    int lastLine = 0;
    if (isWallBatchNote(text, static_cast<size_t>(got))) {
        settleWallBatch(lock);
    } else if (isNewLineNote(text, static_cast<size_t>(got))) {
        settleDamagedNewLine(lock, text, static_cast<size_t>(got), &newLine);
    } else if (parseRotation(text, static_cast<size_t>(got), &rotation)) {
        settleRotation(lock, rotation);
    } else if (parseMoves(text, &lastLine)) {
        // The lines closed up are committed to the disk before their note goes.
        char line1[kDoorPathSize];
        closeWallGaps(lastLine + 1);
        if (wallLinePath(1, line1, sizeof line1) && dosCommitDirectoryOf(line1)) clearWallNote(lock);
    } else if (parseRemoval(text, static_cast<size_t>(got), &removal)) {
        finishWallRemoval(lock, removal, nullptr);
    } else {
        clearWallNote(lock);  // not a note of this door's
    }
    return dosFileLength(lock) == 0;
}

const char* wallNoteKind(const char* bytes, size_t length) {
    char text[kNoteMax + 1];
    if (length > kNoteMax) length = kNoteMax;
    std::memcpy(text, bytes, length);
    text[length] = '\0';
    WallRotationNote rotation;
    WallRemovalNote removal;
    int lastLine = 0;
    if (parseRotation(text, length, &rotation) || parseMoves(text, &lastLine)) return "a rotation";
    if (parseRemoval(text, length, &removal)) return "a removal";
    if (isNewLineNote(bytes, length)) return "a new line";
    if (isWallBatchNote(bytes, length)) return "a batch of new lines";
    return nullptr;
}
