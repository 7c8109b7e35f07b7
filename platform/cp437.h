// Code page 437, the character set of the door's texts and stored files, and
// its mapping to Unicode for callers whose terminals speak UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>

// The Unicode character that CP437 byte b shows as on a PC screen.
uint32_t cp437ToUnicode(uint8_t b);

// The small letter of CP437 byte b where code page 437 has it (A to a, É to
// é, Σ to σ); b itself for every other byte.
uint8_t cp437ToLower(uint8_t b);

// The CP437 byte for Unicode character c; returns -1 when code page 437 has
// no such character. Control characters below 0x20 are never matched, so
// typed text can never turn into a colour code.
int unicodeToCp437(uint32_t c);

// Writes the UTF-8 form of c into out (room for 4 bytes); returns its length.
size_t encodeUtf8(uint32_t c, char* out);

enum TypedStatus {
    kTypedNone,      // the first byte is below 0x80: no character of this kind
    kTypedPartial,   // a UTF-8 sequence has begun; more bytes are needed
    kTypedComplete,  // a whole character: see the other fields
};

// A character from 0x80 up that the caller typed.
struct TypedCharacter {
    TypedStatus status;
    size_t length;  // bytes it takes
    int cp437;      // its CP437 byte (0x80 or more), or -1: refused
};

// Decodes the character at the start of bytes[0, n); more says that further
// bytes may still come, else a sequence cut short is a lone byte. A
// well-formed UTF-8 sequence (RFC 3629: no overlong forms, no surrogates,
// nothing above U+10FFFF) is one character in either mode: its CP437 byte
// when code page 437 has one, else refused. Any other byte from 0x80 up is a
// character on its own: the CP437 character it is, or refused when utf8 says
// that the terminal speaks nothing but UTF-8. Some BBSes translate the door's
// CP437 output for a UTF-8 caller but pass the caller's keys through as they
// are, so UTF-8 arrives in CP437 mode too.
TypedCharacter decodeTypedCharacter(const uint8_t* bytes, size_t n, bool utf8, bool more);
