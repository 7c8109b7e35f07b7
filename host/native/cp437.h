// Code page 437, the character set of the door's texts and stored files, and
// its mapping to Unicode for callers whose terminals speak UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>

// The Unicode character that CP437 byte b shows as on a PC screen.
uint32_t cp437ToUnicode(uint8_t b);

// The CP437 byte for Unicode character c; returns -1 when code page 437 has
// no such character. Control characters below 0x20 are never matched, so
// typed text can never turn into a colour code.
int unicodeToCp437(uint32_t c);

// Writes the UTF-8 form of c into out (room for 4 bytes); returns its length.
size_t encodeUtf8(uint32_t c, char* out);
