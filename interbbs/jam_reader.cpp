#include "interbbs/jam_reader.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "interbbs/failure_reason.h"
#include "interbbs/little_endian.h"
#include "platform/cold_storage.h"
#include "platform/dos_file.h"

namespace {

// Sizes and subfield kinds of the JAM files.
enum : uint32_t {
    kBaseHeaderSize = 1024,
    kMessageHeaderSize = 76,
    kIndexRecordSize = 8,
    kSubfieldHeaderSize = 8,
    kNoHeader = 0xFFFFFFFF,  // an index record's offset when it has no message
};
enum : uint16_t {
    kFieldOriginAddress = 0,
    kFieldSender = 2,
    kFieldReceiver = 3,
    kFieldMsgid = 4,
    kFieldSubject = 6,
    kFieldKludge = 2000,
};
constexpr int32_t kLockRetryMs = 10;
constexpr size_t kBasePathSize = 4200;  // a base path of the door's and an extension

// A base is read in large pieces: each file through a window of its bytes,
// read whole at one seek and one read, from which a message's pieces (its
// index record, its header, its subfields, its text) are taken as long as
// they lie in it. A tosser appends messages in order, so a window holds the
// pieces of many messages. Each window holds the longest piece there is.
enum : uint32_t {
    kIndexWindow = 64 * 1024,
    kHeaderWindow = 256 * 1024,
    kTextWindow = 256 * 1024,
};
static_assert(int64_t{kHeaderWindow} >= int64_t{kMessageHeaderSize} + kJamSubfieldLimit &&
                  int64_t{kTextWindow} >= kJamTextLimit,
              "a window holds any one piece");

struct Window {
    int64_t start;   // the file offset of bytes[0]
    uint32_t length; // bytes held; 0 for none
};

// The open base.
struct OpenBase {
    int header = -1;                         // .jhr, open for writing so it can be locked
    int text = -1;                           // .jdt
    int index = -1;                          // .jdx
    int64_t headerLength = 0;                // .jhr's length when opened
    int64_t textLength = 0;                  // .jdt's length when opened
    uint32_t count = 0;                      // whole index records
    uint32_t baseNumber = 0;                 // the number of record 0
    Window headerAt, textAt, indexAt;        // what each window holds
    unsigned char headerBytes[kHeaderWindow];
    unsigned char textBytes[kTextWindow];
    unsigned char indexBytes[kIndexWindow];
} base TAVI_COLD_STORAGE;

void closeAll() {
    if (base.header >= 0) {
        dosUnlockRegion(base.header, 0, 1);
        dosClose(base.header);
    }
    if (base.text >= 0) dosClose(base.text);
    if (base.index >= 0) dosClose(base.index);
    base.header = base.text = base.index = -1;
    base.count = base.headerLength = base.textLength = base.baseNumber = 0;
    // What was read under the lock counts only while it is held.
    base.headerAt = base.textAt = base.indexAt = Window{0, 0};
}

void sleepMs(int32_t ms) {
    struct timespec t = {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

// The count bytes at offset of the file open as handle, whose length was
// length when it was opened, as they lie in the file's window w over bytes
// (size long): read anew from offset on, as much as the window holds, when
// they do not lie in it yet. Null when they cannot all be had. Valid until
// the window is read anew.
const unsigned char* piece(int handle, int64_t length, Window* w, unsigned char* bytes, uint32_t size, int64_t offset,
                           uint32_t count) {
    if (offset >= w->start && offset + count <= w->start + w->length) return bytes + (offset - w->start);
    if (offset < 0 || count > size || offset + count > length) return nullptr;
    const int64_t left = length - offset;
    const uint32_t wanted = left < size ? static_cast<uint32_t>(left) : size;
    w->length = 0;
    if (dosSeek(handle, offset, kDosSeekSet) != offset) return nullptr;
    uint32_t got = 0;
    while (got < wanted) {
        int32_t n = dosRead(handle, bytes + got, wanted - got);
        if (n <= 0) break;
        got += static_cast<uint32_t>(n);
    }
    // A file cut short since it was measured (by a program that ignores the
    // lock) still gives what it holds.
    if (got < count) return nullptr;
    w->start = offset;
    w->length = got;
    return bytes;
}

// The length of an open file; false when it cannot be had.
bool lengthOf(int handle, int64_t* length) {
    *length = dosFileLength(handle);
    return *length >= 0;
}

// Copies a subfield's data into a field, up to its first NUL; false when it
// does not fit.
bool copyField(const unsigned char* data, uint32_t length, char (&field)[kJamFieldSize]) {
    const void* nul = std::memchr(data, 0, length);
    if (nul != nullptr) length = static_cast<uint32_t>(static_cast<const unsigned char*>(nul) - data);
    bool fits = length < sizeof field;
    if (!fits) length = sizeof field - 1;
    std::memcpy(field, data, length);
    field[length] = '\0';
    return fits;
}

// Takes the value of a CHRS or CHARSET kludge subfield ("CHRS: UTF-8 4").
void takeCharset(const unsigned char* data, uint32_t length, JamMessage* out) {
    static const char* const kKludges[] = {"CHRS:", "CHARSET:"};
    for (const char* kludge : kKludges) {
        size_t n = std::strlen(kludge);
        if (length >= n && std::memcmp(data, kludge, n) == 0) {
            data += n;
            length -= static_cast<uint32_t>(n);
            while (length > 0 && *data == ' ') ++data, --length;
            copyField(data, length, out->charset);
            return;
        }
    }
}

// Walks the subfields at fields (length bytes), in whatever order they
// come; false with the reason in why when one runs past the end.
bool readSubfields(const unsigned char* fields, uint32_t length, JamMessage* out, char* why, size_t whySize) {
    uint32_t pos = 0;
    bool seen[kFieldSubject + 1] = {};
    while (length - pos >= kSubfieldHeaderSize) {
        const unsigned char* at = fields + pos;
        uint16_t id = getU16(at);
        uint32_t dataLength = getU32(at + 4);
        pos += kSubfieldHeaderSize;
        if (dataLength > length - pos) {
            describeFailure(why, whySize, "subfield %u runs past the message's subfields", id);
            return false;
        }
        const unsigned char* data = fields + pos;
        pos += dataLength;
        if (id == kFieldKludge) {
            if (out->charset[0] == '\0') takeCharset(data, dataLength, out);
            continue;
        }
        // The first of each kind counts.
        if (id > kFieldSubject || seen[id]) continue;
        seen[id] = true;
        switch (id) {
            case kFieldSender: copyField(data, dataLength, out->sender); break;
            case kFieldReceiver: copyField(data, dataLength, out->receiver); break;
            case kFieldSubject: copyField(data, dataLength, out->subject); break;
            case kFieldOriginAddress: copyField(data, dataLength, out->originAddress); break;
            case kFieldMsgid:
                // A MSGID cut short could match another message's.
                if (!copyField(data, dataLength, out->msgid)) {
                    out->msgid[0] = '\0';
                    describeFailure(why, whySize, "its MSGID is longer than %d bytes", kJamFieldSize - 1);
                    return false;
                }
                break;
            default: break;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Opening the base
// ---------------------------------------------------------------------------

// The path of the base's file with extension (".jhr") into path; false when
// it does not fit.
bool jamFilePath(const char* basePath, const char* extension, char (&path)[kBasePathSize]) {
    int n = std::snprintf(path, sizeof path, "%s%s", basePath ? basePath : "", extension);
    return n >= 0 && static_cast<size_t>(n) < sizeof path;
}

// Says why there is no base at basePath, whose header file path does not
// exist: no directory for it, or no message tossed into it yet.
void describeNoBase(const char* basePath, const char* path, char* why, size_t whySize) {
    char directory[kBasePathSize];
    std::snprintf(directory, sizeof directory, "%s", basePath);
    char* slash = std::strrchr(directory, '/');
    if (slash == nullptr) slash = std::strrchr(directory, '\\');
    if (slash != nullptr && slash != directory) *slash = '\0';
    if (slash != nullptr && dosNotFound(dosCheckDirectory(directory))) {
        describeFailure(why, whySize, "there is no JAM base at %s: the directory %s does not exist", basePath,
                        directory);
    } else {
        describeFailure(why, whySize,
                        "there is no JAM base at %s: %s does not exist (the tosser makes it with the first "
                        "message it tosses into the area)",
                        basePath, path);
    }
}

// Says why the header file at path of the base at basePath did not open,
// right after its open failed; returns what that comes to (kJamNoBase,
// kJamBroken or kJamFailed).
JamOpenResult headerOpenFailed(const char* basePath, const char* path, char* why, size_t whySize) {
    // A directory, a FIFO, a link under the name: nothing a tosser made.
    // (A directory fails an open for writing before it is looked at.)
    const DosError error = dosLastError();
    const char* refused = dosLastRefusal();
    if (refused == nullptr && dosCheckDirectory(path) == kDosOk) refused = kDosRefusedDirectory;
    if (refused != nullptr) {
        describeFailure(why, whySize, "%s is no JAM header file (%s)", path, refused);
        return kJamBroken;
    }
    if (dosNotFound(error)) {
        describeNoBase(basePath, path, why, whySize);
        return kJamNoBase;
    }
    describeFailure(why, whySize, "cannot open %s to lock it: %s", path, fileErrorText(error));
    return kJamFailed;
}

// Takes the JAM lock on the header file open at path, waiting up to waitMs
// milliseconds for another program to let it go. On any result but
// kJamOpened the header file is closed, and why says why.
JamOpenResult lockHeader(const char* path, int32_t waitMs, char* why, size_t whySize) {
    for (int32_t waited = 0; !dosLockRegion(base.header, 0, 1); waited += kLockRetryMs) {
        if (dosLastError() != kDosLockViolation || waited >= waitMs) {
            bool busy = dosLastError() == kDosLockViolation;
            describeFailure(why, whySize, busy ? "%s is locked by another program" : "cannot lock %s: %s",
                            path, lastFileError());
            dosClose(base.header);
            base.header = -1;
            return busy ? kJamBusy : kJamFailed;
        }
        sleepMs(kLockRetryMs);
    }
    return kJamOpened;
}

// Reads the length and the base header of the header file open at path,
// and from it the number of index record 0; kJamBroken when it has no JAM
// base header.
JamOpenResult readBaseHeader(const char* path, char* why, size_t whySize) {
    unsigned char baseHeader[kBaseHeaderSize];
    if (!lengthOf(base.header, &base.headerLength) || base.headerLength < kBaseHeaderSize ||
        !dosReadAt(base.header, 0, baseHeader, sizeof baseHeader) || std::memcmp(baseHeader, "JAM", 4) != 0) {
        describeFailure(why, whySize, "%s has no JAM base header", path);
        return kJamBroken;
    }
    base.baseNumber = getU32(baseHeader + 20);
    return kJamOpened;
}

// Opens the text file and the index of the base at basePath for reading;
// kJamBroken when one is missing, kJamFailed when one cannot be opened.
JamOpenResult openTextAndIndex(const char* basePath, char* why, size_t whySize) {
    struct Other {
        const char* extension;
        int* handle;
    };
    const Other others[] = {{".jdt", &base.text}, {".jdx", &base.index}};
    char path[kBasePathSize];
    for (const Other& other : others) {
        // As long as the header file's path, which fits.
        jamFilePath(basePath, other.extension, path);
        int handle = dosOpen(path, kDosRead, kDosDenyNone);
        if (handle < 0) {
            bool missing = dosLastError() == kDosFileNotFound;
            describeFailure(why, whySize, missing ? "%s is missing" : "cannot open %s: %s", path,
                            lastFileError());
            return missing ? kJamBroken : kJamFailed;
        }
        *other.handle = handle;
    }
    return kJamOpened;
}

// Reads the lengths of the text file and the index of the base at basePath,
// and from the index the count of its messages; kJamFailed when a length
// cannot be had.
JamOpenResult measureBase(const char* basePath, char* why, size_t whySize) {
    int64_t indexLength;
    if (!lengthOf(base.text, &base.textLength) || !lengthOf(base.index, &indexLength)) {
        describeFailure(why, whySize, "cannot read the JAM base %s: %s", basePath, lastFileError());
        return kJamFailed;
    }
    // A record being appended is not a message yet.
    const int64_t records = indexLength / kIndexRecordSize;
    base.count = records > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(records);
    return kJamOpened;
}

}  // namespace

JamOpenResult openJamBase(const char* basePath, int32_t waitMs, char* why, size_t whySize) {
    closeAll();
    char path[kBasePathSize];
    if (!jamFilePath(basePath, ".jhr", path)) {
        describeFailure(why, whySize, "the JAM base's path is too long");
        return kJamFailed;
    }
    base.header = dosOpen(path, kDosReadWrite, kDosDenyNone);
    if (base.header < 0) return headerOpenFailed(basePath, path, why, whySize);
    JamOpenResult result = lockHeader(path, waitMs, why, whySize);
    if (result != kJamOpened) return result;
    // From here on the lock is held; closeAll lets it go.
    result = readBaseHeader(path, why, whySize);
    if (result == kJamOpened) result = openTextAndIndex(basePath, why, whySize);
    if (result == kJamOpened) result = measureBase(basePath, why, whySize);
    if (result != kJamOpened) closeAll();
    return result;
}

uint32_t jamIndexCount() { return base.count; }

uint32_t jamBaseNumber() { return base.baseNumber; }

JamReadResult readJamMessage(uint32_t index, JamMessage* out, char* why, size_t whySize) {
    std::memset(out, 0, sizeof *out);
    out->text = "";
    out->number = base.baseNumber + index;
    if (base.header < 0 || index >= base.count) {
        describeFailure(why, whySize, "no index record %u", index);
        return kJamMessageDamaged;
    }
    const unsigned char* record = piece(base.index, int64_t{base.count} * kIndexRecordSize, &base.indexAt,
                                        base.indexBytes, kIndexWindow, int64_t{index} * kIndexRecordSize,
                                        kIndexRecordSize);
    if (record == nullptr) {
        describeFailure(why, whySize, "cannot read index record %u", index);
        return kJamMessageDamaged;
    }
    uint32_t offset = getU32(record + 4);
    if (offset == kNoHeader) return kJamMessageGone;
    // Copied out: the subfields after it may be read into its window anew.
    unsigned char h[kMessageHeaderSize];
    const unsigned char* header = nullptr;
    if (offset >= kBaseHeaderSize && int64_t{offset} + kMessageHeaderSize <= base.headerLength) {
        header = piece(base.header, base.headerLength, &base.headerAt, base.headerBytes, kHeaderWindow, offset,
                       kMessageHeaderSize);
    }
    if (header == nullptr) {
        describeFailure(why, whySize, "its header offset %u is outside the header file", offset);
        return kJamMessageDamaged;
    }
    std::memcpy(h, header, sizeof h);
    if (std::memcmp(h, "JAM", 4) != 0 || getU16(h + 4) != 1) {
        describeFailure(why, whySize, "no JAM message header at offset %u", offset);
        return kJamMessageDamaged;
    }
    uint32_t subfieldLength = getU32(h + 8);
    out->dateWritten = getU32(h + 36);
    out->attribute = getU32(h + 52);
    uint32_t textOffset = getU32(h + 60);
    uint32_t textLength = getU32(h + 64);
    if (out->attribute & kJamDeleted) return kJamMessageGone;
    if (subfieldLength > kJamSubfieldLimit) {
        describeFailure(why, whySize, "its subfields take %u bytes, more than %d", subfieldLength,
                        kJamSubfieldLimit);
        return kJamMessageDamaged;
    }
    const unsigned char* fields = nullptr;
    if (int64_t{offset} + kMessageHeaderSize + subfieldLength <= base.headerLength) {
        fields = piece(base.header, base.headerLength, &base.headerAt, base.headerBytes, kHeaderWindow,
                       int64_t{offset} + kMessageHeaderSize, subfieldLength);
    }
    if (fields == nullptr) {
        describeFailure(why, whySize, "its subfields run past the end of the header file");
        return kJamMessageDamaged;
    }
    if (!readSubfields(fields, subfieldLength, out, why, whySize)) return kJamMessageDamaged;
    if (textLength > kJamTextLimit) {
        describeFailure(why, whySize, "its text takes %u bytes, more than %d", textLength, kJamTextLimit);
        return kJamMessageDamaged;
    }
    const unsigned char* text = nullptr;
    if (int64_t{textOffset} + textLength <= base.textLength) {
        text = piece(base.text, base.textLength, &base.textAt, base.textBytes, kTextWindow, textOffset, textLength);
    }
    if (text == nullptr) {
        describeFailure(why, whySize, "its text runs past the end of the text file");
        return kJamMessageDamaged;
    }
    out->text = reinterpret_cast<const char*>(text);
    out->textLength = textLength;
    return kJamMessageRead;
}

void closeJamBase() { closeAll(); }
