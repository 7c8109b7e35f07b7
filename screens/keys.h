// The key reader: one stream of key codes from the caller's terminal (with
// cursor escape sequences decoded) and from the host's key hook.
#pragma once

#include <cstdint>

// A plain key is its character in the low byte; an extended key its PC scan
// code in the high byte. 0 means no key.
typedef uint16_t KeyCode;
enum : KeyCode {
    kKeyNone = 0x0000,
    kKeyTab = 0x0009,
    kKeyEnter = 0x000D,
    kKeyEsc = 0x001B,
    kKeyShiftTab = 0x0F00,
    kKeyAltS = 0x1F00,
    kKeyHome = 0x4700,
    kKeyUp = 0x4800,
    kKeyLeft = 0x4B00,
    kKeyRight = 0x4D00,
    kKeyEnd = 0x4F00,
    kKeyDown = 0x5000,
    kKeyInsert = 0x5200,
    kKeyDelete = 0x5300,
};

enum : int { kKeyQueueSize = 60 };

// Appends a code; a full queue drops it.
void pushKey(KeyCode key);

// Removes and returns the oldest code; 0 when the queue is empty.
KeyCode popKey();

// The next key code, or 0 when none is available; never waits for a key.
KeyCode readKey();

// After readKey gave ESC: when the reader queued the rest of an ESC "["
// sequence it did not know behind it, takes those keys out and returns
// true; false when the ESC stood alone.
bool dropUnknownSequence();

// The key hook installed with the host; returns 1 when it took the key.
int keyHook(uint16_t key);

// Returns once at least ticks timer ticks have passed.
void waitTicks(uint32_t ticks);

// Empties the key queue, as at load.
void resetKeyReader();
