// The escape sequences that callers' terminals send for cursor and editing
// keys, and what the host makes of each: the door's own cursor form, or a PC
// extended key code for the door's key hook.
#pragma once

#include <cstddef>
#include <cstdint>

// PC extended key codes: scan code times 256.
enum : uint16_t {
    kKeyShiftTab = 0x0F00,
    kKeyF1 = 0x3B00,
    kKeyHome = 0x4700,
    kKeyUp = 0x4800,
    kKeyPageUp = 0x4900,
    kKeyLeft = 0x4B00,
    kKeyRight = 0x4D00,
    kKeyEnd = 0x4F00,
    kKeyDown = 0x5000,
    kKeyPageDown = 0x5100,
    kKeyInsert = 0x5200,
    kKeyDelete = 0x5300,
};

enum KeyFormStatus {
    kKeyFormNone,      // the bytes do not start with a key sequence
    kKeyFormPartial,   // a sequence has begun; more bytes are needed
    kKeyFormComplete,  // a whole sequence: see the other fields
};

struct KeyForm {
    KeyFormStatus status;
    size_t length;      // bytes the complete sequence takes
    char cursorFinal;   // 'A' to 'D': the door gets ESC [ and this; else 0
    uint16_t hookKey;   // extended key for the key hook; else 0
    // A complete sequence with neither is an unknown key, to be dropped.
};

// Decodes the sequence at the start of bytes[0, n). A lone ESC is partial:
// the caller decides, after a short wait, that it stands alone.
KeyForm decodeKeyForm(const uint8_t* bytes, size_t n);
