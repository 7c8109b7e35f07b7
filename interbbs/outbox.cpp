#include "interbbs/outbox.h"

#include <cstring>
#include <ctime>
#include <unistd.h>

#include "interbbs/crc32.h"
#include "interbbs/failure_reason.h"
#include "interbbs/little_endian.h"
#include "platform/bbs_host.h"
#include "platform/cold_storage.h"
#include "platform/dos_file.h"
#include "wall/wall_place.h"

const char kOutboxFileName[] = "TAVI_IBO.JNL";

namespace {

const char kSignature[8] = {'T', 'A', 'V', 'I', 'I', 'B', 'O', 0x1A};
constexpr uint32_t kVersion = 1;

// Records read at once.
constexpr int kReadChunkRecords = 512;

// ---------------------------------------------------------------------------
// The header and the records, byte by byte
// ---------------------------------------------------------------------------

// The header: the signature, the version, the last serial given out, the
// serial up to which lines are exported, where the export's last look for
// this board's own lines in the echo's base stopped (zeros in journals
// written before it was kept: the whole base is looked at), the CRC.
struct Header {
    uint32_t lastSerial;  // the last serial given out
    uint32_t exported;    // lines up to this serial are exported
    SentLinesLook look;   // interbbs/sent_lines.h
};

void encodeHeader(const Header& h, unsigned char out[kOutboxHeaderSize]) {
    std::memset(out, 0, kOutboxHeaderSize);
    std::memcpy(out, kSignature, sizeof kSignature);
    putU32(out + 8, kVersion);
    putU32(out + 12, h.lastSerial);
    putU32(out + 16, h.exported);
    putU32(out + 20, h.look.next);
    putU32(out + 24, h.look.check);
    putU32(out + 28, crc32(out, 28));
}

bool decodeHeader(const unsigned char in[kOutboxHeaderSize], Header* h) {
    if (std::memcmp(in, kSignature, sizeof kSignature) != 0 || getU32(in + 8) != kVersion ||
        getU32(in + 28) != crc32(in, 28)) {
        return false;
    }
    h->lastSerial = getU32(in + 12);
    h->exported = getU32(in + 16);
    h->look = SentLinesLook{getU32(in + 20), getU32(in + 24)};
    return true;
}

// Record layout: serial, UTC seconds (64 bits), UTC offset in minutes, the
// name in 36 bytes and the text in 60, NUL-filled, the line's id (64 bits;
// zero in journals written before it was kept), and the CRC at the end.
enum : int {
    kRecSerial = 0,
    kRecSeconds = 4,
    kRecOffset = 12,
    kRecName = 16,
    kRecText = kRecName + kWallNameColumns,
    kRecLineId = kRecText + kWallTextColumns,
    kRecCrc = kOutboxRecordSize - 4,
};
static_assert(kRecLineId + 8 <= kRecCrc, "a record holds a name, a text and an id");

void encodeRecord(const NotedLine& line, unsigned char out[kOutboxRecordSize]) {
    std::memset(out, 0, kOutboxRecordSize);
    putU32(out + kRecSerial, line.serial);
    uint64_t seconds = static_cast<uint64_t>(line.written.utcSeconds);
    putU32(out + kRecSeconds, static_cast<uint32_t>(seconds & 0xFFFFFFFF));
    putU32(out + kRecSeconds + 4, static_cast<uint32_t>(seconds >> 32));
    putU16(out + kRecOffset, static_cast<uint16_t>(line.written.utcOffsetMinutes));
    std::memcpy(out + kRecName, line.name, strnlen(line.name, kWallNameColumns));
    std::memcpy(out + kRecText, line.text, strnlen(line.text, kWallTextColumns));
    putU32(out + kRecLineId, static_cast<uint32_t>(line.lineId & 0xFFFFFFFF));
    putU32(out + kRecLineId + 4, static_cast<uint32_t>(line.lineId >> 32));
    putU32(out + kRecCrc, crc32(out, kRecCrc));
}

bool decodeRecord(const unsigned char in[kOutboxRecordSize], NotedLine* line) {
    // Zeros are no record (a hole, or what a file system leaves after a
    // crash), found without a CRC.
    static const unsigned char kZeros[kOutboxRecordSize] = {};
    if (std::memcmp(in, kZeros, kOutboxRecordSize) == 0) return false;
    if (getU32(in + kRecCrc) != crc32(in, kRecCrc)) return false;
    line->serial = getU32(in + kRecSerial);
    uint64_t seconds = getU32(in + kRecSeconds) | (uint64_t{getU32(in + kRecSeconds + 4)} << 32);
    line->written.utcSeconds = static_cast<int64_t>(seconds);
    line->written.utcOffsetMinutes = static_cast<int16_t>(getU16(in + kRecOffset));
    std::memcpy(line->name, in + kRecName, kWallNameColumns);
    line->name[kWallNameColumns] = '\0';
    std::memcpy(line->text, in + kRecText, kWallTextColumns);
    line->text[kWallTextColumns] = '\0';
    line->lineId = getU32(in + kRecLineId) | (uint64_t{getU32(in + kRecLineId + 4)} << 32);
    return true;
}

// ---------------------------------------------------------------------------
// The journal file
// ---------------------------------------------------------------------------

// An open journal and what its header and length say.
struct Journal {
    int handle;          // the journal file
    Header header;       // as read, or as rebuilt when damaged
    bool headerDamaged;  // its header did not read back as written
    int64_t records;     // whole records in the file
    int64_t length;      // the file's length
    bool hasLast;        // the last whole record read back whole
    NotedLine last;      // that record
};

bool writeExactly(int handle, int64_t offset, const void* buffer, uint32_t count) {
    return dosSeek(handle, offset, kDosSeekSet) == offset &&
           dosWrite(handle, buffer, count) == static_cast<int32_t>(count);
}

int64_t recordOffset(int64_t index) { return kOutboxHeaderSize + index * kOutboxRecordSize; }

// Reads the header and length of the journal open at j->handle. A header
// that is missing or damaged is rebuilt from the last record, with nothing
// marked exported, so that no line is lost to it.
bool inspect(Journal* j) {
    j->length = dosFileLength(j->handle);
    if (j->length < 0) return false;
    j->records = j->length < kOutboxHeaderSize ? 0 : (j->length - kOutboxHeaderSize) / kOutboxRecordSize;
    unsigned char bytes[kOutboxHeaderSize];
    j->header = Header{0, 0, {0, 0}};
    j->headerDamaged = false;
    if (j->length >= kOutboxHeaderSize) {
        if (!dosReadAt(j->handle, 0, bytes, sizeof bytes)) return false;
        j->headerDamaged = !decodeHeader(bytes, &j->header);
        if (j->headerDamaged) j->header = Header{0, 0, {0, 0}};
    }
    // The last whole record holds the highest serial, should the header's
    // last serial be older (a run that died between the two writes of a note).
    j->hasLast = false;
    if (j->records > 0) {
        unsigned char record[kOutboxRecordSize];
        if (!dosReadAt(j->handle, recordOffset(j->records - 1), record, sizeof record)) return false;
        j->hasLast = decodeRecord(record, &j->last);
        if (j->hasLast && j->last.serial > j->header.lastSerial) j->header.lastSerial = j->last.serial;
    }
    return true;
}

bool writeHeader(const Journal& j) {
    unsigned char bytes[kOutboxHeaderSize];
    encodeHeader(j.header, bytes);
    return writeExactly(j.handle, 0, bytes, sizeof bytes);
}

// Opens the journal at path for reading (and writing); a missing one gives
// -1 with kDosFileNotFound.
int openJournal(const char* path, DosAccess access) { return dosOpen(path, access, kDosDenyNone); }

// Opens the journal at path, which need not be there; -1 when it cannot be
// opened, with *missing set when it is not there and the reason in why
// when it is.
int openJournalIfThere(const char* path, DosAccess access, bool* missing, char* why, size_t whySize) {
    int handle = openJournal(path, access);
    *missing = handle < 0 && dosLastError() == kDosFileNotFound;
    if (handle < 0 && !*missing) describeFailure(why, whySize, "cannot open %s: %s", path, lastFileError());
    return handle;
}

// The header of the journal at path as inspect makes it out; zeros for a
// missing journal. False with the reason in why when it cannot be read.
bool readJournalHeader(const char* path, Header* header, char* why, size_t whySize) {
    *header = Header{0, 0, {0, 0}};
    Journal j;
    bool missing = false;
    j.handle = openJournalIfThere(path, kDosRead, &missing, why, whySize);
    if (j.handle < 0) return missing;
    bool ok = inspect(&j);
    if (ok) *header = j.header;
    else describeFailure(why, whySize, "cannot read %s: %s", path, lastFileError());
    dosClose(j.handle);
    return ok;
}

// Copies text into a field of columns bytes without control bytes.
void copyPlain(const char* text, char* field, size_t columns) {
    size_t n = 0;
    for (const char* p = text ? text : ""; *p != '\0' && n < columns; ++p) {
        unsigned char b = static_cast<unsigned char>(*p);
        if (b >= 0x20 && b != 0x7F) field[n++] = *p;
    }
    field[n] = '\0';
}

// ---------------------------------------------------------------------------
// The serial file
// ---------------------------------------------------------------------------

// A serial given out ahead of the clock (by its random bits, or in a burst
// of lines, more than one a second) is kept in TAVI_IBO.SER beside the
// journal too: should the journal's header be damaged or the journal
// deleted, the serials still go on above it. Sixteen bytes: a signature,
// the serial, a CRC. Its name is committed to the disk when it is made, its
// bytes at no write: the journal's record, committed right after, holds the
// same serial, and this file counts only should the journal be lost later.
const char kSerialFileSignature[8] = {'T', 'A', 'V', 'I', 'S', 'E', 'R', 0x1A};
constexpr int kSerialFileSize = 16;

// The path of the serial file beside the journal at path; false when the
// journal's name is not the usual one.
bool serialFilePath(const char* path, char* out, size_t size) {
    size_t n = std::strlen(path);
    if (n < 4 || n >= size || path[n - 4] != '.') return false;
    std::memcpy(out, path, n - 3);
    std::memcpy(out + n - 3, "SER", 4);
    return true;
}

// The serial kept beside the journal at path; 0 when none is.
uint32_t readSerialFile(const char* path) {
    char serialPath[kDoorPathSize];
    if (!serialFilePath(path, serialPath, sizeof serialPath)) return 0;
    int handle = dosOpen(serialPath, kDosRead, kDosDenyNone);
    if (handle < 0) return 0;
    unsigned char bytes[kSerialFileSize];
    bool ok = dosReadAt(handle, 0, bytes, sizeof bytes) &&
              std::memcmp(bytes, kSerialFileSignature, sizeof kSerialFileSignature) == 0 &&
              getU32(bytes + 12) == crc32(bytes, 12);
    dosClose(handle);
    return ok ? getU32(bytes + 8) : 0;
}

// Keeps serial beside the journal at path, in one write over the last.
bool writeSerialFile(const char* path, uint32_t serial) {
    char serialPath[kDoorPathSize];
    if (!serialFilePath(path, serialPath, sizeof serialPath)) return false;
    int handle = dosOpenOrCreate(serialPath, kDosWrite, kDosDenyNone, nullptr, 0, nullptr);
    if (handle < 0) return false;
    unsigned char bytes[kSerialFileSize];
    std::memcpy(bytes, kSerialFileSignature, sizeof kSerialFileSignature);
    putU32(bytes + 8, serial);
    putU32(bytes + 12, crc32(bytes, 12));
    bool ok = writeExactly(handle, 0, bytes, sizeof bytes);
    return dosClose(handle) && ok;
}

// ---------------------------------------------------------------------------
// A record cut short
// ---------------------------------------------------------------------------

// Tells the BBS log of the record cut short at the end of the journal open
// as j, which the next note cuts off, unless its bytes are the start of
// record: the same line, noted again after a crash.
void logCutRecord(const Journal& j, const char* path, const unsigned char (&record)[kOutboxRecordSize]) {
    const int64_t tail = j.length - recordOffset(j.records);
    unsigned char bytes[kOutboxRecordSize] = {};
    if (!dosReadAt(j.handle, recordOffset(j.records), bytes, static_cast<uint32_t>(tail))) {
        std::memset(bytes, 0, sizeof bytes);
    }
    // Its name, text and id as far as they got, when they are this line's.
    const int64_t upTo = tail < int64_t{kRecCrc} ? tail : int64_t{kRecCrc};
    if (upTo > kRecName &&
        std::memcmp(bytes + kRecName, record + kRecName, static_cast<size_t>(upTo - kRecName)) == 0) {
        return;
    }
    // The bytes beyond the tail are zeros, which end the fields.
    char name[kWallNameColumns + 1] = "";
    char text[kWallTextColumns + 1] = "";
    char field[kWallTextColumns + 1] = "";
    std::memcpy(field, bytes + kRecName, kWallNameColumns);
    copyPlain(field, name, kWallNameColumns);
    std::memcpy(field, bytes + kRecText, kWallTextColumns);
    copyPlain(field, text, kWallTextColumns);
    if (bbs.log_printf != nullptr) {
        bbs.log_printf(0, "TAVI: %s ended in a noted line cut short (%d of its %d bytes), which is cut off and "
                          "not sent to the other BBSes: \"%s\" \"%s\"",
                       path, static_cast<int>(tail), kOutboxRecordSize, name, text);
    }
}

// ---------------------------------------------------------------------------
// Serials
// ---------------------------------------------------------------------------

// The random bits of a serial: the kernel's, or where it cannot give them
// now (an old kernel, a machine just started), the clock's nanoseconds and
// the process id.
uint32_t randomBits() {
    uint32_t bits = 0;
    if (dosRandomBytes(&bits, sizeof bits)) return bits;
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<uint32_t>(now.tv_nsec) ^ (static_cast<uint32_t>(getpid()) << 16);
}

// A serial from the clock is its seconds and up to this many more; one
// after another in the same seconds is the last one and 1 to this many
// more.
constexpr uint32_t kClockSpread = 0xFF;
constexpr uint32_t kStepSpread = 0x0F;

// ---------------------------------------------------------------------------
// Noting a line, step by step
// ---------------------------------------------------------------------------

// Opens the journal at path for a note, creating it when it is missing;
// *fresh tells whether this call created it. Returns -1 with the reason in
// why when it can be neither opened nor created.
int openJournalToNote(const char* path, bool* fresh, char* why, size_t whySize) {
    // One it creates has its name committed to the disk before a line noted
    // in it can count on it.
    int handle = dosOpenOrCreate(path, kDosReadWrite, kDosDenyNone, nullptr, 0, fresh);
    if (handle < 0) {
        describeFailure(why, whySize, *fresh ? "cannot create %s: %s" : "cannot open %s: %s", path, lastFileError());
    }
    return handle;
}

// Says why the note in the journal at path, open as j, failed (the last
// file error) and closes the journal; returns false.
bool failNote(const Journal& j, const char* path, char* why, size_t whySize) {
    describeFailure(why, whySize, "cannot note the line in %s: %s", path, lastFileError());
    dosClose(j.handle);
    return false;
}

// A journal that lost its header (or was deleted, so that this call created
// it afresh) does not know the last serial: the serial file beside it does.
// Raises j's last serial to the one kept there.
void takeKeptSerial(Journal* j, const char* path, bool fresh) {
    if (!fresh && j->length >= kOutboxHeaderSize && !j->headerDamaged) return;
    uint32_t kept = readSerialFile(path);
    if (kept > j->header.lastSerial) j->header.lastSerial = kept;
}

// Gives the line noted at when its serial (nextMsgidSerial): above the last
// one given out in j, never below the time in seconds since 1970, with
// random low bits; one ahead of the clock is kept beside the journal too.
// Returns false with the reason in why when every serial is given out or
// one ahead of the clock could not be kept.
bool giveSerial(const Journal& j, const char* path, const FtnTime& when, uint32_t* serial, char* why,
                size_t whySize) {
    if (j.header.lastSerial == 0xFFFFFFFF) {
        describeFailure(why, whySize, "%s has given out every serial", path);
        return false;
    }
    uint32_t now = when.utcSeconds > 0 && when.utcSeconds < 0xFFFFFFFF ? static_cast<uint32_t>(when.utcSeconds) : 0;
    *serial = nextMsgidSerial(j.header.lastSerial, when.utcSeconds);
    if (*serial > now && !writeSerialFile(path, *serial)) {
        describeFailure(why, whySize, "cannot keep the serial beside %s: %s", path, lastFileError());
        return false;
    }
    return true;
}

// Writes record after the last whole record of the journal open as j: a
// record cut short by a run that died is cut off before it, and a fresh
// journal gets its header first, so that the record lands after it.
// Returns false when a write fails.
bool appendRecord(const Journal& j, const char* path, const unsigned char (&record)[kOutboxRecordSize]) {
    if (j.length != recordOffset(j.records) && j.length > kOutboxHeaderSize) {
        logCutRecord(j, path, record);
        if (!dosSetLength(j.handle, recordOffset(j.records))) return false;
    }
    if (j.length < kOutboxHeaderSize && !writeHeader(j)) return false;
    return writeExactly(j.handle, recordOffset(j.records), record, sizeof record);
}

}  // namespace

uint32_t nextMsgidSerial(uint32_t last, int64_t now) {
    if (last == 0xFFFFFFFF) return 0;
    const uint32_t r = randomBits();
    const uint64_t clock = now > 0 && now < 0xFFFFFFFF ? static_cast<uint64_t>(now) : 0;
    const uint64_t fromClock = clock + (r & kClockSpread);
    const uint64_t fromLast = uint64_t{last} + 1 + ((r >> 8) & kStepSpread);
    const uint64_t next = fromClock > fromLast ? fromClock : fromLast;
    return next < 0xFFFFFFFF ? static_cast<uint32_t>(next) : 0xFFFFFFFF;
}

// ---------------------------------------------------------------------------
// What the export saw sent
// ---------------------------------------------------------------------------

bool readSentLinesLook(const char* path, SentLinesLook* look, char* why, size_t whySize) {
    Header header;
    bool ok = readJournalHeader(path, &header, why, whySize);
    *look = header.look;
    return ok;
}

bool noteSentLinesLook(const char* path, const SentLinesLook& look, uint32_t serial, char* why, size_t whySize) {
    Journal j;
    bool missing = false;
    j.handle = openJournalIfThere(path, kDosReadWrite, &missing, why, whySize);
    if (j.handle < 0) return missing;
    bool ok = inspect(&j);
    // A journal cut inside its header keeps the look until a note makes it whole.
    const bool moved = j.header.look.next != look.next || j.header.look.check != look.check;
    if (ok && j.length >= kOutboxHeaderSize && (moved || serial > j.header.lastSerial)) {
        const bool raised = serial > j.header.lastSerial;
        if (raised) j.header.lastSerial = serial;
        j.header.look = look;
        // The raised serial is on the disk, here and beside the journal,
        // before the export hands over what it raised it for.
        ok = (!raised || writeSerialFile(path, serial)) && writeHeader(j) && (!raised || dosCommit(j.handle));
    }
    if (!ok) describeFailure(why, whySize, "cannot keep the serials sent in %s: %s", path, lastFileError());
    dosClose(j.handle);
    return ok;
}

// ---------------------------------------------------------------------------
// Noting, reading and marking lines
// ---------------------------------------------------------------------------

bool noteOutgoingLine(const char* path, const char* name, const char* text, const FtnTime& when,
                      uint64_t lineId, uint32_t* serial, char* why, size_t whySize) {
    Journal j;
    bool fresh = false;
    j.handle = openJournalToNote(path, &fresh, why, whySize);
    if (j.handle < 0) return false;
    if (!inspect(&j)) return failNote(j, path, why, whySize);
    // Only the line last noted can be noted again: the wall tells of a line
    // again before anything else under the same lock.
    if (lineId != 0 && j.hasLast && j.last.lineId == lineId) {
        dosClose(j.handle);
        if (serial != nullptr) *serial = j.last.serial;
        return true;
    }
    takeKeptSerial(&j, path, fresh);
    NotedLine line;
    std::memset(&line, 0, sizeof line);
    if (!giveSerial(j, path, when, &line.serial, why, whySize)) {
        dosClose(j.handle);
        return false;
    }
    line.written = when;
    line.lineId = lineId;
    copyPlain(name, line.name, kWallNameColumns);
    copyPlain(text, line.text, kWallTextColumns);
    unsigned char record[kOutboxRecordSize];
    encodeRecord(line, record);
    if (!appendRecord(j, path, record)) return failNote(j, path, why, whySize);
    // The record is what counts; a header left behind is brought up to date
    // by the next look at the last record. The line counts as noted once it
    // is on the disk.
    j.header.lastSerial = line.serial;
    writeHeader(j);
    if (!dosCommit(j.handle)) return failNote(j, path, why, whySize);
    dosClose(j.handle);
    if (serial != nullptr) *serial = line.serial;
    return true;
}

bool readPendingLines(const char* path, NotedLine* lines, int max, PendingLines* found, char* why,
                      size_t whySize) {
    return readPendingLinesFrom(path, 0, lines, max, found, why, whySize);
}

bool readPendingLinesFrom(const char* path, int64_t fromRecord, NotedLine* lines, int max, PendingLines* found,
                          char* why, size_t whySize) {
    *found = PendingLines{0, false, 0, false, fromRecord, 0};
    Journal j;
    j.handle = openJournal(path, kDosRead);
    if (j.handle < 0) {
        if (dosLastError() == kDosFileNotFound) return true;
        describeFailure(why, whySize, "cannot open %s: %s", path, lastFileError());
        return false;
    }
    bool ok = inspect(&j);
    found->headerDamaged = j.headerDamaged;
    found->lastSerial = j.header.lastSerial;
    // Many records a read, so that a long journal costs few calls.
    static unsigned char chunk[kReadChunkRecords * kOutboxRecordSize] TAVI_COLD_STORAGE;
    int64_t i = fromRecord;
    while (ok && i < j.records && found->count < max) {
        int64_t n = j.records - i < kReadChunkRecords ? j.records - i : kReadChunkRecords;
        ok = dosReadAt(j.handle, recordOffset(i), chunk, static_cast<uint32_t>(n * kOutboxRecordSize));
        int64_t k = 0;
        for (; ok && k < n && found->count < max; ++k) {
            NotedLine line;
            if (!decodeRecord(chunk + k * kOutboxRecordSize, &line)) {
                ++found->damaged;
                continue;
            }
            if (line.serial <= j.header.exported) continue;
            lines[found->count++] = line;
        }
        i += k;
    }
    found->nextRecord = i;
    // Whether a line waits beyond those read: only lines not yet exported count.
    for (unsigned char record[kOutboxRecordSize]; ok && i < j.records && !found->more; ++i) {
        ok = dosReadAt(j.handle, recordOffset(i), record, sizeof record);
        if (!ok) break;
        NotedLine line;
        bool whole = decodeRecord(record, &line);
        found->more = whole && line.serial > j.header.exported;
        if (!found->more) {
            ++found->nextRecord;
            if (!whole) ++found->damaged;
        }
    }
    if (!ok) describeFailure(why, whySize, "cannot read %s: %s", path, lastFileError());
    dosClose(j.handle);
    return ok;
}

bool readExportedMark(const char* path, uint32_t* serial, char* why, size_t whySize) {
    Header header;
    bool ok = readJournalHeader(path, &header, why, whySize);
    *serial = header.exported;
    return ok;
}

bool markLinesExported(const char* path, uint32_t serial, char* why, size_t whySize) {
    Journal j;
    j.handle = openJournal(path, kDosReadWrite);
    if (j.handle < 0) {
        describeFailure(why, whySize, "cannot open %s: %s", path, lastFileError());
        return false;
    }
    bool ok = inspect(&j);
    if (ok && (serial > j.header.exported || j.headerDamaged)) {
        if (serial > j.header.exported) j.header.exported = serial;
        ok = writeHeader(j) && dosCommit(j.handle);
    }
    // Once the last line is exported the records go; the header keeps the
    // serials. Should the run die in between, they are all marked already:
    // the mark is on the disk before the cut can be.
    if (ok && j.records > 0 && j.header.exported >= j.header.lastSerial) {
        ok = dosSetLength(j.handle, kOutboxHeaderSize);
    }
    if (!ok) describeFailure(why, whySize, "cannot mark lines exported in %s: %s", path, lastFileError());
    dosClose(j.handle);
    return ok;
}
