// Scans of the door's 8-bit text for the first byte that needs more than a
// copy, eight bytes at a time: the wall's lines and the screens they make
// are almost all plain characters, and a wall of many lines passes each of
// its bytes through more than one such scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr uint64_t kScanOnes = 0x0101010101010101ull;
constexpr uint64_t kScanHigh = 0x8080808080808080ull;

// The high bit of each byte of w that is a control byte (below 0x20) or DEL
// (0x7F), or whose own high bit is set when highBytesToo. Every byte's sum
// stays within the byte, so each flag stands for its own byte alone.
inline uint64_t scanFlags(uint64_t w, bool highBytesToo) {
    uint64_t low = w & ~kScanHigh;                   // each byte's lower seven bits
    uint64_t control = ~(low + kScanOnes * 0x60);    // bit 7 clear from 0x20 up
    uint64_t del = low + kScanOnes;                  // bit 7 set at 0x7F only
    uint64_t found = (control | del) & kScanHigh;
    return highBytesToo ? found | (w & kScanHigh) : found & ~w;
}

// The first position from 0 below n of text whose byte the flags mark, or n.
inline size_t scanFirst(const char* text, size_t n, bool highBytesToo) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, text + i, 8);
        uint64_t marked = scanFlags(w, highBytesToo);
        if (marked == 0) continue;
#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        return i + static_cast<size_t>(__builtin_ctzll(marked)) / 8;
#else
        break;  // the byte loop below finds it
#endif
    }
    for (; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F || (highBytesToo && c >= 0x80)) return i;
    }
    return n;
}

// The length of the run at the start of text[0, n) of printable ASCII
// (0x20 to 0x7E), which every terminal takes as it is.
inline size_t printableAsciiRun(const char* text, size_t n) { return scanFirst(text, n, true); }

// The position of the first control byte (below 0x20) or DEL in text[0, n),
// or n when there is none; CP437's characters from 0x80 up are no such bytes.
inline size_t firstControlByte(const char* text, size_t n) { return scanFirst(text, n, false); }
