#include "interbbs/import_state.h"

#include <cstring>

#include "host/dos_file.h"
#include "interbbs/crc32.h"
#include "interbbs/failure_reason.h"
#include "interbbs/little_endian.h"

const char kImportStateFileName[] = "TAVI_IBI.DAT";

namespace {

const char kSignature[8] = {'T', 'A', 'V', 'I', 'I', 'B', 'I', 0x1A};
constexpr uint32_t kVersion = 1;
constexpr int kKeySize = 8;

// Header layout: the signature, the version, whether the mark is set, its
// number and its key, and the CRC of what comes before it.
enum : int {
    kHeadVersion = 8,
    kHeadMarkSet = 12,
    kHeadNumber = 16,
    kHeadKey = 20,
    kHeadCrc = 28,
};

void encodeHeader(const ImportMark& mark, unsigned char out[kImportStateHeaderSize]) {
    std::memset(out, 0, kImportStateHeaderSize);
    std::memcpy(out, kSignature, sizeof kSignature);
    putU32(out + kHeadVersion, kVersion);
    putU32(out + kHeadMarkSet, mark.set ? 1 : 0);
    putU32(out + kHeadNumber, mark.number);
    putU32(out + kHeadKey, static_cast<uint32_t>(mark.key & 0xFFFFFFFF));
    putU32(out + kHeadKey + 4, static_cast<uint32_t>(mark.key >> 32));
    putU32(out + kHeadCrc, crc32(out, kHeadCrc));
}

ImportMark decodeHeader(const unsigned char in[kImportStateHeaderSize]) {
    ImportMark mark = {false, 0, 0};
    if (std::memcmp(in, kSignature, sizeof kSignature) != 0 || getU32(in + kHeadVersion) != kVersion ||
        getU32(in + kHeadCrc) != crc32(in, kHeadCrc)) {
        return mark;
    }
    mark.set = getU32(in + kHeadMarkSet) == 1;
    mark.number = getU32(in + kHeadNumber);
    mark.key = getU32(in + kHeadKey) | (uint64_t{getU32(in + kHeadKey + 4)} << 32);
    return mark;
}

void encodeKey(uint64_t key, unsigned char out[kKeySize]) {
    putU32(out, static_cast<uint32_t>(key & 0xFFFFFFFF));
    putU32(out + 4, static_cast<uint32_t>(key >> 32));
}

uint64_t decodeKey(const unsigned char in[kKeySize]) { return getU32(in) | (uint64_t{getU32(in + 4)} << 32); }

bool readAt(int handle, int64_t offset, void* buffer, uint32_t count) {
    return dosSeek(handle, offset, kDosSeekSet) == offset &&
           dosRead(handle, buffer, count) == static_cast<int32_t>(count);
}

bool writeAt(int handle, int64_t offset, const void* buffer, uint32_t count) {
    return dosSeek(handle, offset, kDosSeekSet) == offset &&
           dosWrite(handle, buffer, count) == static_cast<int32_t>(count);
}

// Opens the file at path for reading and writing, creating it (with an
// empty header) when it is missing; -1 when neither works.
int openForWriting(const char* path) {
    int handle = dosOpen(path, kDosReadWrite, kDosDenyNone);
    if (handle < 0 && dosLastError() == kDosFileNotFound) {
        handle = dosCreateNew(path);
        if (handle >= 0) {
            unsigned char header[kImportStateHeaderSize];
            encodeHeader(ImportMark{false, 0, 0}, header);
            // Its name lasts before a key kept in it can count on it.
            if (!writeAt(handle, 0, header, sizeof header) || !dosCommitDirectoryOf(path)) {
                dosClose(handle);
                return -1;
            }
        }
    }
    // Another program may have created it in between.
    if (handle < 0 && dosLastError() == kDosFileExists) handle = dosOpen(path, kDosReadWrite, kDosDenyNone);
    return handle;
}

// The number of whole keys behind the header of a file of length bytes.
int64_t keysIn(int64_t length) {
    return length <= kImportStateHeaderSize ? 0 : (length - kImportStateHeaderSize) / kKeySize;
}

// The key buffer of the largest file: its keys are read or moved in one go.
unsigned char keyBytes[2 * kImportKeysKept * kKeySize];

}  // namespace

bool readImportState(const char* path, ImportState* state, char* why, size_t whySize) {
    state->mark = ImportMark{false, 0, 0};
    state->keyCount = 0;
    int handle = dosOpen(path, kDosRead, kDosDenyNone);
    if (handle < 0) {
        if (dosLastError() == kDosFileNotFound) return true;
        describeFailure(why, whySize, "cannot open %s: %s", path, lastFileError());
        return false;
    }
    int64_t length = dosFileLength(handle);
    bool ok = length >= 0;
    unsigned char header[kImportStateHeaderSize];
    if (ok && length >= kImportStateHeaderSize) {
        ok = readAt(handle, 0, header, sizeof header);
        if (ok) state->mark = decodeHeader(header);
    }
    // The newest keys count, should the file be longer than this import
    // ever makes it.
    int64_t keys = keysIn(length);
    if (keys > 2 * kImportKeysKept) keys = 2 * kImportKeysKept;
    int64_t first = keysIn(length) - keys;
    if (ok && keys > 0) {
        ok = readAt(handle, kImportStateHeaderSize + first * kKeySize, keyBytes,
                    static_cast<uint32_t>(keys * kKeySize));
    }
    if (ok) {
        for (int64_t i = 0; i < keys; ++i) state->keys[i] = decodeKey(keyBytes + i * kKeySize);
        state->keyCount = static_cast<int>(keys);
    }
    if (!ok) describeFailure(why, whySize, "cannot read %s: %s", path, lastFileError());
    dosClose(handle);
    return ok;
}

bool importStateHolds(const ImportState& state, uint64_t key) {
    for (int i = state.keyCount - 1; i >= 0; --i) {
        if (state.keys[i] == key) return true;
    }
    return false;
}

void addImportStateKey(ImportState* state, uint64_t key) {
    const int capacity = static_cast<int>(sizeof state->keys / sizeof state->keys[0]);
    if (state->keyCount == capacity) {
        std::memmove(state->keys, state->keys + kImportKeysKept, (capacity - kImportKeysKept) * sizeof state->keys[0]);
        state->keyCount = capacity - kImportKeysKept;
    }
    state->keys[state->keyCount++] = key;
}

bool rememberImportedKey(const char* path, uint64_t key, char* why, size_t whySize) {
    int handle = openForWriting(path);
    if (handle < 0) {
        describeFailure(why, whySize, "cannot open %s: %s", path, lastFileError());
        return false;
    }
    int64_t length = dosFileLength(handle);
    bool ok = length >= 0;
    int64_t keys = keysIn(length);
    unsigned char bytes[kKeySize];
    encodeKey(key, bytes);
    // A key cut short by a crash is written over. The key counts once it
    // is on the disk: the line it keeps out is on the wall already.
    ok = ok && writeAt(handle, kImportStateHeaderSize + keys * kKeySize, bytes, sizeof bytes) && dosCommit(handle);
    ++keys;
    if (ok && keys > 2 * kImportKeysKept) {
        // The newest keys over the oldest, in one write, then the rest cut
        // off: a crash in between leaves every key still wanted. The keys
        // are on the disk in their new place before the cut can be.
        const uint32_t kept = kImportKeysKept * kKeySize;
        ok = readAt(handle, kImportStateHeaderSize + (keys - kImportKeysKept) * kKeySize, keyBytes, kept) &&
             writeAt(handle, kImportStateHeaderSize, keyBytes, kept) && dosCommit(handle) &&
             dosSetLength(handle, kImportStateHeaderSize + kept);
    }
    if (!ok) describeFailure(why, whySize, "cannot write %s: %s", path, lastFileError());
    if (!dosClose(handle) && ok) {
        describeFailure(why, whySize, "cannot write %s: %s", path, lastFileError());
        ok = false;
    }
    return ok;
}

bool writeImportMark(const char* path, const ImportMark& mark, char* why, size_t whySize) {
    int handle = openForWriting(path);
    if (handle < 0) {
        describeFailure(why, whySize, "cannot open %s: %s", path, lastFileError());
        return false;
    }
    // Not committed: a mark that a power cut loses only makes the next
    // import look at the batch again, whose keys keep its lines out.
    unsigned char header[kImportStateHeaderSize];
    encodeHeader(mark, header);
    bool ok = writeAt(handle, 0, header, sizeof header);
    if (!dosClose(handle)) ok = false;
    if (!ok) describeFailure(why, whySize, "cannot write %s: %s", path, lastFileError());
    return ok;
}

int lockImports(const char* path, bool* busy, char* why, size_t whySize) {
    *busy = false;
    int handle = openForWriting(path);
    if (handle < 0) {
        describeFailure(why, whySize, "cannot open %s: %s", path, lastFileError());
        return -1;
    }
    if (dosLockRegion(handle, 0, 1)) return handle;
    *busy = dosLastError() == kDosLockViolation;
    describeFailure(why, whySize, *busy ? "another import is running (it holds %s)" : "cannot lock %s: %s",
                    path, lastFileError());
    dosClose(handle);
    return -1;
}

void unlockImports(int handle) {
    if (handle < 0) return;
    dosUnlockRegion(handle, 0, 1);
    dosClose(handle);
}
