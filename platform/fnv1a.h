// FNV-1a, the 64-bit hash of bytes that only need telling apart: a refused
// path, the wall line a note in the lock file names, an imported message's
// key. The last two are kept in files, so its values never change.
#pragma once

#include <cstddef>
#include <cstdint>

// The hash of no bytes, where every hash starts.
constexpr uint64_t kFnv1aStart = 14695981039346656037ull;

// The hash h of some bytes, carried on over length more at bytes.
inline uint64_t fnv1aAdd(uint64_t h, const void* bytes, size_t length) {
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < length; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// The hash h carried on over a field of length bytes and the NUL that ends
// it, so that fields put one after another never run into each other.
inline uint64_t fnv1aAddField(uint64_t h, const void* bytes, size_t length) {
    static const unsigned char kFieldEnd = 0;
    return fnv1aAdd(fnv1aAdd(h, bytes, length), &kFieldEnd, 1);
}

// The hash of length bytes at bytes.
inline uint64_t fnv1a(const void* bytes, size_t length) { return fnv1aAdd(kFnv1aStart, bytes, length); }
