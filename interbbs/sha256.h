// SHA-256 (FIPS 180-4), for digests a stranger cannot match with other
// words: a message's key in the import's duplicate check.
#pragma once

#include <cstddef>
#include <cstdint>

struct Sha256 {
    uint32_t state[8];
    unsigned char block[64];  // bytes not yet taken in
    size_t blockLength;
    uint64_t length;          // bytes taken in so far
};

void sha256Start(Sha256* s);
void sha256Add(Sha256* s, const void* bytes, size_t length);
// The 32-byte digest of everything added; s is spent.
void sha256Finish(Sha256* s, unsigned char digest[32]);
