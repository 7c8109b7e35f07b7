#include "interbbs/import_state.h"

#include <cstring>
#include <vector>

#include "interbbs/crc32.h"
#include "interbbs/failure_reason.h"
#include "interbbs/little_endian.h"
#include "platform/cold_storage.h"
#include "platform/dos_file.h"

const char kImportStateFileName[] = "TAVI_IBI.DAT";

namespace {

const char kSignature[8] = {'T', 'A', 'V', 'I', 'I', 'B', 'I', 0x1A};
constexpr int kKeySize = 8;

// The header as it is written: the signature, the version (2), whether the
// mark is set, its number and its key, how many keys the file held when
// the header was written (it never holds fewer, unless it was cut), and
// the CRC of what comes before it.
enum : int {
    kHeadVersion = 8,   // 16 bits
    kHeadFlags = 10,    // 16 bits: 1 when the mark is set
    kHeadNumber = 12,
    kHeadKey = 16,
    kHeadKeys = 24,
    kHeadCrc = 28,
};
constexpr uint16_t kVersion = 2;

// The first version's header, as files written before keys held what a
// message says read: the signature, the version (1, 32 bits), whether the
// mark is set (32 bits), its number, its key, the CRC. Its keys are a
// message's MSGID alone.
enum : int {
    kOldVersion = 1,
    kOldHeadMarkSet = 12,
    kOldHeadNumber = 16,
    kOldHeadKey = 20,
};

void putU64(unsigned char* at, uint64_t value) {
    putU32(at, static_cast<uint32_t>(value & 0xFFFFFFFF));
    putU32(at + 4, static_cast<uint32_t>(value >> 32));
}

uint64_t getU64(const unsigned char* at) { return getU32(at) | (uint64_t{getU32(at + 4)} << 32); }

void encodeHeader(const ImportMark& mark, int64_t keys, unsigned char out[kImportStateHeaderSize]) {
    std::memset(out, 0, kImportStateHeaderSize);
    std::memcpy(out, kSignature, sizeof kSignature);
    putU16(out + kHeadVersion, kVersion);
    putU16(out + kHeadFlags, mark.set ? 1 : 0);
    putU32(out + kHeadNumber, mark.number);
    putU64(out + kHeadKey, mark.key);
    putU32(out + kHeadKeys, keys < 0xFFFFFFFF ? static_cast<uint32_t>(keys) : 0xFFFFFFFF);
    putU32(out + kHeadCrc, crc32(out, kHeadCrc));
}

// Reads a header of either version into *mark and the keys it counts; the
// form it has, kImportStateDamaged when it is neither.
ImportStateForm decodeHeader(const unsigned char in[kImportStateHeaderSize], ImportMark* mark, int64_t* keys) {
    *mark = ImportMark{false, 0, 0};
    *keys = 0;
    if (std::memcmp(in, kSignature, sizeof kSignature) != 0 || getU32(in + kHeadCrc) != crc32(in, kHeadCrc)) {
        return kImportStateDamaged;
    }
    if (getU32(in + kHeadVersion) == kOldVersion) {
        *mark = ImportMark{getU32(in + kOldHeadMarkSet) == 1, getU32(in + kOldHeadNumber), getU64(in + kOldHeadKey)};
        return kImportStateOld;
    }
    if (getU16(in + kHeadVersion) != kVersion) return kImportStateDamaged;
    *mark = ImportMark{(getU16(in + kHeadFlags) & 1) != 0, getU32(in + kHeadNumber), getU64(in + kHeadKey)};
    *keys = getU32(in + kHeadKeys);
    return kImportStateCurrent;
}

void encodeKey(uint64_t key, unsigned char out[kKeySize]) { putU64(out, key); }

uint64_t decodeKey(const unsigned char in[kKeySize]) { return getU64(in); }

bool writeAt(int handle, int64_t offset, const void* buffer, uint32_t count) {
    return dosSeek(handle, offset, kDosSeekSet) == offset &&
           dosWrite(handle, buffer, count) == static_cast<int32_t>(count);
}

// Opens the file at path for reading and writing, creating it empty when
// it is missing (no header yet: a file made afresh is no state, until an
// import has looked at what the board holds and written its header; its
// name committed to the disk before a key kept in it can count on it); -1
// when neither works.
int openForWriting(const char* path) {
    return dosOpenOrCreate(path, kDosReadWrite, kDosDenyNone, nullptr, 0, nullptr);
}

// The number of whole keys behind the header of a file of length bytes.
int64_t keysIn(int64_t length) {
    return length <= kImportStateHeaderSize ? 0 : (length - kImportStateHeaderSize) / kKeySize;
}

// Lowers the count of keys in the header of the file of length bytes open
// as handle to keys, when it counts more: the file is about to be cut to
// that many.
bool recount(int handle, int64_t length, int64_t keys) {
    unsigned char header[kImportStateHeaderSize];
    ImportMark mark;
    int64_t counted = 0;
    if (length < kImportStateHeaderSize) return true;
    if (!dosReadAt(handle, 0, header, sizeof header)) return false;
    if (decodeHeader(header, &mark, &counted) != kImportStateCurrent || counted <= keys) return true;
    encodeHeader(mark, keys, header);
    return writeAt(handle, 0, header, sizeof header);
}

// Keys are read and moved this many at a time.
constexpr int kKeysPerChunk = 8192;
unsigned char keyBytes[kKeysPerChunk * kKeySize] TAVI_COLD_STORAGE;

// Opens the file at path for writing (creating it when missing), runs
// change(handle, its length) and closes it; false with the reason in why
// when any of it failed.
template <typename Change>
bool changeFile(const char* path, char* why, size_t whySize, Change change) {
    int handle = openForWriting(path);
    if (handle < 0) {
        describeFailure(why, whySize, "cannot open %s: %s", path, lastFileError());
        return false;
    }
    int64_t length = dosFileLength(handle);
    bool ok = length >= 0 && change(handle, length);
    if (!ok) describeFailure(why, whySize, "cannot write %s: %s", path, lastFileError());
    if (!dosClose(handle) && ok) {
        describeFailure(why, whySize, "cannot write %s: %s", path, lastFileError());
        ok = false;
    }
    return ok;
}

size_t slotOf(const ImportKeySet& set, uint64_t key) {
    // The keys are hashes already; the multiply spreads MSGID-less keys too.
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 17) & (set.slots.size() - 1);
}

// How many of the first of count keys the file of length bytes open as
// handle ends with already: the wall tells of a batch again when a crash
// came after its keys were in but before its note went.
bool keysAlreadyAtEnd(int handle, int64_t length, const uint64_t* keys, size_t count, size_t* already) {
    *already = 0;
    const int64_t inFile = keysIn(length);
    const size_t tail = static_cast<size_t>(inFile < static_cast<int64_t>(count) ? inFile : static_cast<int64_t>(count));
    if (tail == 0) return true;
    std::vector<unsigned char> bytes(tail * kKeySize);
    if (!dosReadAt(handle, kImportStateHeaderSize + (inFile - static_cast<int64_t>(tail)) * kKeySize, bytes.data(),
                static_cast<uint32_t>(bytes.size()))) {
        return false;
    }
    // The earliest place in the tail where the keys begin, and run on to its end.
    for (size_t p = 0; p < tail; ++p) {
        size_t n = 0;
        while (p + n < tail && decodeKey(&bytes[(p + n) * kKeySize]) == keys[n]) ++n;
        if (p + n == tail) {
            *already = n;
            return true;
        }
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// The set of keys
// ---------------------------------------------------------------------------

bool importKeySetHolds(const ImportKeySet& set, uint64_t key) {
    if (set.slots.empty()) return false;
    for (size_t i = slotOf(set, key);; i = (i + 1) & (set.slots.size() - 1)) {
        if (set.slots[i] == key) return true;
        if (set.slots[i] == 0) return false;
    }
}

bool addImportKey(ImportKeySet* set, uint64_t key) {
    if (key == 0) return false;
    // At most half full, so that a lookup finds a free slot soon.
    if (2 * (set->count + 1) > set->slots.size()) {
        std::vector<uint64_t> old;
        old.swap(set->slots);
        set->slots.assign(old.empty() ? 1024 : 2 * old.size(), 0);
        set->count = 0;
        for (uint64_t k : old) {
            if (k != 0) addImportKey(set, k);
        }
    }
    size_t i = slotOf(*set, key);
    for (; set->slots[i] != 0; i = (i + 1) & (set->slots.size() - 1)) {
        if (set->slots[i] == key) return false;
    }
    set->slots[i] = key;
    ++set->count;
    return true;
}

void clearImportKeys(ImportKeySet* set) {
    set->slots.clear();
    set->count = 0;
}

// ---------------------------------------------------------------------------
// The file
// ---------------------------------------------------------------------------

bool readImportState(const char* path, ImportState* state, const ImportKeySet* among, char* why, size_t whySize) {
    state->mark = ImportMark{false, 0, 0};
    clearImportKeys(&state->keys);
    state->keysInFile = 0;
    state->form = kImportStateMissing;
    int handle = dosOpen(path, kDosRead, kDosDenyNone);
    if (handle < 0) {
        if (dosLastError() == kDosFileNotFound) return true;
        describeFailure(why, whySize, "cannot open %s: %s", path, lastFileError());
        return false;
    }
    int64_t length = dosFileLength(handle);
    bool ok = length >= 0;
    const int64_t keys = ok ? keysIn(length) : 0;
    if (ok && length > 0) {
        // Cut inside its header, or shorter than the keys its header counts.
        state->form = kImportStateDamaged;
        unsigned char header[kImportStateHeaderSize];
        int64_t counted = 0;
        if (length >= kImportStateHeaderSize) {
            ok = dosReadAt(handle, 0, header, sizeof header);
            if (ok) state->form = decodeHeader(header, &state->mark, &counted);
            if (ok && state->form == kImportStateCurrent && keys < counted) state->form = kImportStateDamaged;
        }
        // A damaged file's mark is not trusted; its keys still count.
        if (state->form == kImportStateDamaged) state->mark = ImportMark{false, 0, 0};
    }
    for (int64_t done = 0; ok && among != nullptr && among->count > 0 && done < keys;) {
        int64_t n = keys - done < kKeysPerChunk ? keys - done : kKeysPerChunk;
        ok = dosReadAt(handle, kImportStateHeaderSize + done * kKeySize, keyBytes, static_cast<uint32_t>(n * kKeySize));
        for (int64_t i = 0; ok && i < n; ++i) {
            uint64_t key = decodeKey(keyBytes + i * kKeySize);
            if (importKeySetHolds(*among, key)) addImportKey(&state->keys, key);
        }
        done += n;
    }
    if (ok) state->keysInFile = keys;
    if (!ok) describeFailure(why, whySize, "cannot read %s: %s", path, lastFileError());
    dosClose(handle);
    return ok;
}

bool importStateHolds(const ImportState& state, uint64_t key) { return importKeySetHolds(state.keys, key); }

bool rememberImportedKeys(const char* path, const uint64_t* keys, size_t count, char* why, size_t whySize) {
    return changeFile(path, why, whySize, [&](int handle, int64_t length) {
        size_t done = 0;
        if (!keysAlreadyAtEnd(handle, length, keys, count, &done)) return false;
        if (done == count) return true;
        // A key cut short by a crash is written over.
        int64_t at = kImportStateHeaderSize + keysIn(length) * kKeySize;
        bool ok = true;
        while (ok && done < count) {
            size_t n = count - done < static_cast<size_t>(kKeysPerChunk) ? count - done : kKeysPerChunk;
            for (size_t i = 0; i < n; ++i) encodeKey(keys[done + i], keyBytes + i * kKeySize);
            ok = writeAt(handle, at, keyBytes, static_cast<uint32_t>(n * kKeySize));
            at += static_cast<int64_t>(n) * kKeySize;
            done += n;
        }
        // The keys count once they are on the disk: the lines they keep out
        // are on the wall already.
        return ok && dosCommit(handle);
    });
}

bool rememberImportedKey(const char* path, uint64_t key, char* why, size_t whySize) {
    return rememberImportedKeys(path, &key, 1, why, whySize);
}

bool keepImportedKeys(const char* path, const ImportKeySet& held, int64_t* kept, char* why, size_t whySize) {
    *kept = 0;
    return changeFile(path, why, whySize, [&](int handle, int64_t length) {
        const int64_t keys = keysIn(length);
        // Each kept key moves to a place at or before its own, so a key not
        // yet moved when a crash comes still stands where it was.
        std::vector<unsigned char> keptBytes;
        ImportKeySet once;  // each key is kept once
        bool ok = true;
        for (int64_t done = 0; ok && done < keys;) {
            int64_t n = keys - done < kKeysPerChunk ? keys - done : kKeysPerChunk;
            ok = dosReadAt(handle, kImportStateHeaderSize + done * kKeySize, keyBytes, static_cast<uint32_t>(n * kKeySize));
            for (int64_t i = 0; ok && i < n; ++i) {
                const unsigned char* k = keyBytes + i * kKeySize;
                if (importKeySetHolds(held, decodeKey(k)) && addImportKey(&once, decodeKey(k))) {
                    keptBytes.insert(keptBytes.end(), k, k + kKeySize);
                }
            }
            done += n;
        }
        // The kept keys are on the disk in their new place, and a header
        // that counts no more of them, before the cut can be.
        const int64_t keptKeys = static_cast<int64_t>(keptBytes.size() / kKeySize);
        ok = ok && (keptBytes.empty() || writeAt(handle, kImportStateHeaderSize, keptBytes.data(),
                                                 static_cast<uint32_t>(keptBytes.size()))) &&
             recount(handle, length, keptKeys) && dosCommit(handle) &&
             dosSetLength(handle, kImportStateHeaderSize + keptKeys * kKeySize);
        if (ok) *kept = static_cast<int64_t>(keptBytes.size() / kKeySize);
        return ok;
    });
}

bool writeImportMark(const char* path, const ImportMark& mark, char* why, size_t whySize) {
    // Not committed: a mark that a power cut loses only makes the next
    // import look at the batch again, whose keys keep its lines out. The
    // header counts the keys the file holds now, which are on the disk.
    // A file of the first version is of this one from here on.
    return changeFile(path, why, whySize, [&](int handle, int64_t length) {
        unsigned char header[kImportStateHeaderSize];
        encodeHeader(mark, keysIn(length), header);
        return writeAt(handle, 0, header, sizeof header);
    });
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
