#include "screens/keys.h"

#include "node/multitasker.h"
#include "platform/bbs_host.h"
#include "platform/pc.h"

namespace {

// The key queue: the oldest code always at index 0.
struct KeyQueue {
    KeyCode entries[kKeyQueueSize];  // queued codes, oldest first
    int16_t fill;                    // index of the newest entry; -1 when empty
};
KeyQueue queue = {{}, -1};

// Ticks the reader gives the rest of an escape sequence to arrive.
constexpr uint32_t kSequenceWaitTicks = 3;

// The cursor sequences of callers' terminals: ESC "[" and a final character.
struct CursorSequence {
    char final;
    KeyCode code;
};
const CursorSequence kCursorSequences[] = {
    {'A', kKeyUp},     // ESC [ A
    {'B', kKeyDown},   // ESC [ B
    {'C', kKeyRight},  // ESC [ C
    {'D', kKeyLeft},   // ESC [ D
    {'H', kKeyHome},   // ESC [ H
    {'K', kKeyEnd},    // ESC [ K
};

// The keys the hook takes from the host.
const KeyCode kHookKeys[] = {
    kKeyTab, kKeyShiftTab, kKeyAltS, kKeyHome, kKeyUp, kKeyLeft,
    kKeyRight, kKeyEnd, kKeyDown, kKeyInsert, kKeyDelete,
};

// The next byte from the caller, waiting a few ticks once when none is
// there yet; 0 when none came.
int pollWithWait() {
    int c = bbs.poll_key();
    if (c != 0) return c;
    waitTicks(kSequenceWaitTicks);
    return bbs.poll_key();
}

// Queues the codes of an ESC "[" sequence whose final character is c (0
// when none came): one cursor key, or the bytes as plain keys.
void pushCursorSequence(int c) {
    for (const CursorSequence& s : kCursorSequences) {
        if (c == s.final) {
            pushKey(s.code);
            return;
        }
    }
    pushKey(kKeyEsc);
    pushKey('[');
    if (c != 0) pushKey(static_cast<KeyCode>(c));
}

}  // namespace

void pushKey(KeyCode key) {
    if (queue.fill >= kKeyQueueSize - 1) return;
    queue.entries[++queue.fill] = key;
}

KeyCode popKey() {
    if (queue.fill < 0) return kKeyNone;
    KeyCode oldest = queue.entries[0];
    for (int16_t i = 0; i < queue.fill; ++i) queue.entries[i] = queue.entries[i + 1];
    --queue.fill;
    return oldest;
}

KeyCode readKey() {
    if (queue.fill >= 0) return popKey();
    // The host may run the key hook inside poll_key, so every path ends by
    // taking the code from the queue.
    int c = bbs.poll_key() & 0xFF;
    if (c == kKeyEsc && bbs.escape_sequence_expected()) {
        int next = pollWithWait() & 0xFF;
        if (next != '[') {
            pushKey(kKeyEsc);
            if (next != 0) pushKey(static_cast<KeyCode>(next));
        } else {
            pushCursorSequence(pollWithWait() & 0xFF);
        }
    } else if (c != 0) {
        pushKey(static_cast<KeyCode>(c));
    }
    return popKey();
}

bool dropUnknownSequence() {
    // pushCursorSequence queues "[" and the byte after it together.
    if (queue.fill < 0 || queue.entries[0] != '[') return false;
    popKey();
    if (queue.fill >= 0 && queue.entries[0] >= 0x20 && queue.entries[0] < 0x7F) popKey();
    return true;
}

int keyHook(uint16_t key) {
    for (KeyCode k : kHookKeys) {
        if (key == k) {
            pushKey(key);
            return 1;
        }
    }
    return 0;
}

void waitTicks(uint32_t ticks) {
    const uint32_t start = biosTickCount();
    for (;;) {
        uint32_t now = biosTickCount();
        // The count starts again from 0 at midnight: ticks are counted
        // across it, and a count that jumps back ends the wait.
        uint64_t passed = now >= start ? now - start : uint64_t{now} + kTicksPerDay - start;
        if (passed >= ticks) return;
        releaseTimeSlice();
    }
}

void resetKeyReader() { queue = KeyQueue{{}, -1}; }
