#include "hosts/native/input.h"

#include <cctype>
#include <cstring>
#include <ctime>
#include <string>

#include "hosts/native/channel.h"
#include "hosts/native/clock.h"
#include "hosts/native/key_forms.h"
#include "hosts/native/line_edit.h"
#include "hosts/native/output.h"
#include "hosts/native/session.h"
#include "platform/cold_storage.h"
#include "platform/cp437.h"

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr size_t kQueueSize = 4096;

// What poll_key gives for a typed character that code page 437 lacks.
constexpr int kRefusedKey = '?';

// How long the rest of a key sequence may take before an ESC stands alone.
constexpr int64_t kSequenceWaitNs = 250 * 1000000LL;

// The caller's input, less its queue (below).
struct InputState {
    size_t count;               // bytes in inputQueue
    bool lastWasCr;             // the last byte received was CR: a LF or NUL
                                // right after it is part of the same Enter
    char door[2];               // the rest of a cursor sequence for the door
    size_t doorCount;           // bytes in door
    size_t doorPos;             // bytes of door already taken
    int64_t escSince;           // when the incomplete sequence at the front
                                // was first looked at; 0 for none
    KeyHookFn hook;             // the door's key hook, kind 6
    bool utf8;                  // the terminal speaks only UTF-8: a byte from
                                // 0x80 up outside a UTF-8 character is refused
    bool asked;                 // the door has looked for input, or has given
                                // its time slice away once without doing so
};
InputState input;

// The bytes received, not yet taken (input.count of them); oldest first.
// Apart from the run state, since a session seldom fills more than its start
// and the first screen comes before any key.
uint8_t inputQueue[kQueueSize] TAVI_COLD_STORAGE;

void take(size_t n) {
    std::memmove(inputQueue, inputQueue + n, input.count - n);
    input.count -= n;
    input.escSince = 0;
    sessionNoteKey();
}

// Adds received bytes to the queue, making each Enter one CR: CR, CR LF,
// CR NUL and a LF on its own (a pipe's line end) all count once.
void receive(const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n && input.count < kQueueSize; ++i) {
        uint8_t b = bytes[i];
        bool afterCr = input.lastWasCr;
        input.lastWasCr = b == '\r';
        if (b == '\n') {
            if (afterCr) continue;
            b = '\r';
        } else if (b == 0) {
            continue;  // a NUL is never a key
        }
        inputQueue[input.count++] = b;
    }
}

// Waits at most timeoutNs for more input (0: only looks); ends the session
// when it must end.
void fill(int64_t timeoutNs) {
    input.asked = true;
    outputFlush();
    sessionCheck(input.count > 0);
    if (input.count < kQueueSize) {
        uint8_t bytes[512];
        size_t room = kQueueSize - input.count;
        size_t n = channelRead(bytes, room < sizeof bytes ? room : sizeof bytes, timeoutNs);
        receive(bytes, n);
    }
    sessionCheck(input.count > 0);
}

// Whether the front of the queue is a key sequence or a UTF-8 character
// still waiting for bytes.
bool frontIsPartial() {
    if (input.count == 0) return false;
    if (inputQueue[0] == kEsc) {
        return decodeKeyForm(inputQueue, input.count).status == kKeyFormPartial;
    }
    TypedCharacter c = decodeTypedCharacter(inputQueue, input.count, input.utf8, true);
    return c.status == kTypedPartial;
}

// Nanoseconds the incomplete sequence at the front may still wait; none
// once the caller has hung up, since nothing more will come.
int64_t sequenceWaitLeft() {
    int64_t now = monotonicNs();
    if (input.escSince == 0) input.escSince = now;
    return channelHungUp() ? 0 : input.escSince + kSequenceWaitNs - now;
}

// What the key at the front of the queue was.
enum FrontKind {
    kFrontWaiting,   // a sequence has begun and still has time: nothing taken
    kFrontByte,      // a control byte, ASCII, or a CP437 character
    kFrontSequence,  // a complete key sequence
    kFrontRefused,   // a typed character that code page 437 lacks
};
struct FrontKey {
    FrontKind kind;
    int byte;      // for kFrontByte
    KeyForm form;  // for kFrontSequence
};

// Takes the key at the front of a non-empty queue. An ESC that starts no
// complete sequence stands alone; so does a byte from 0x80 up that starts no
// complete UTF-8 character, once the rest has had its time to come.
FrontKey takeFrontKey() {
    uint8_t first = inputQueue[0];
    if (first >= 0x80) {
        TypedCharacter c = decodeTypedCharacter(inputQueue, input.count, input.utf8, true);
        if (c.status == kTypedPartial) {
            if (sequenceWaitLeft() > 0) return FrontKey{kFrontWaiting, 0, {}};
            c = decodeTypedCharacter(inputQueue, input.count, input.utf8, false);
        }
        take(c.length);
        return c.cp437 < 0 ? FrontKey{kFrontRefused, 0, {}} : FrontKey{kFrontByte, c.cp437, {}};
    }
    if (first != kEsc) {
        take(1);
        return FrontKey{kFrontByte, first, {}};
    }
    KeyForm form = decodeKeyForm(inputQueue, input.count);
    if (form.status == kKeyFormPartial && sequenceWaitLeft() > 0) {
        return FrontKey{kFrontWaiting, 0, {}};
    }
    if (form.status != kKeyFormComplete) {
        take(1);
        return FrontKey{kFrontByte, kEsc, {}};
    }
    take(form.length);
    return FrontKey{kFrontSequence, 0, form};
}

// The next key for the host's own input, waiting as long as it takes: a
// byte, or 0 for a key sequence (its extended code in *key, 0 if unknown)
// or a character that cannot be stored.
int readHostKey(uint16_t* key) {
    input.doorCount = input.doorPos = 0;
    *key = 0;
    for (;;) {
        if (input.count == 0) {
            fill(sessionWaitLimitNs());
            continue;
        }
        FrontKey front = takeFrontKey();
        if (front.kind == kFrontWaiting) {
            int64_t left = sequenceWaitLeft();
            int64_t limit = sessionWaitLimitNs();
            fill(left < limit ? left : limit);
            continue;
        }
        if (front.kind == kFrontByte) return front.byte;
        if (front.kind == kFrontRefused) return 0;
        switch (front.form.cursorFinal) {
            case 'A': *key = kKeyUp; break;
            case 'B': *key = kKeyDown; break;
            case 'C': *key = kKeyRight; break;
            case 'D': *key = kKeyLeft; break;
            default: *key = front.form.hookKey; break;
        }
        return 0;
    }
}

}  // namespace

void inputStart(bool utf8) {
    // Every field but the queue, whose bytes count only up to count: a
    // session's start writes no more of it than the bytes it receives.
    input.count = 0;
    input.lastWasCr = false;
    input.doorCount = 0;
    input.doorPos = 0;
    input.escSince = 0;
    input.hook = nullptr;
    input.utf8 = utf8;
    input.asked = false;
}

void inputDiscardWaiting() {
    // Bounded, so that a caller's side that never stops sending cannot hold
    // the door back.
    constexpr int kMostReads = 64;
    uint8_t bytes[512];
    for (int reads = 0; reads < kMostReads; ++reads) {
        size_t n = channelRead(bytes, sizeof bytes, 0);
        if (n == 0) break;
        // Through the queue and out again: a CR at the end still makes the
        // LF or NUL of its Enter, should that come later, part of it.
        receive(bytes, n);
        input.count = 0;
    }
}

int inputPollKey() {
    if (input.doorPos < input.doorCount) return input.door[input.doorPos++];
    input.doorCount = input.doorPos = 0;
    if (input.count == 0 || frontIsPartial()) fill(0);
    while (input.count > 0) {
        FrontKey front = takeFrontKey();
        // A sequence still arriving gets its time; the door asks again after
        // its next time slice.
        if (front.kind == kFrontWaiting) return 0;
        if (front.kind == kFrontByte) return front.byte;
        // A character CP437 lacks is still one key the caller pressed.
        if (front.kind == kFrontRefused) return kRefusedKey;
        if (front.form.cursorFinal != 0) {
            input.door[0] = '[';
            input.door[1] = front.form.cursorFinal;
            input.doorCount = 2;
            return kEsc;
        }
        // Taken by the hook or not, an editing key has no other use here.
        if (front.form.hookKey != 0 && input.hook != nullptr) input.hook(front.form.hookKey);
    }
    return 0;
}

int inputEscapeSequenceExpected() { return input.doorPos < input.doorCount ? 1 : 0; }

int inputWaitForKeys(const char* keys) {
    for (;;) {
        uint16_t key;
        int b = readHostKey(&key);
        if (b == 0) continue;
        for (const char* k = keys; *k != '\0'; ++k) {
            unsigned char want = static_cast<unsigned char>(*k);
            if (want == b || (std::isalpha(want) && std::tolower(want) == std::tolower(b))) {
                return want;
            }
        }
    }
}

void inputLine(char* buffer, int maxLength, int mode) {
    LineEditor editor;
    lineEditStart(&editor, buffer, maxLength, (mode & 0x01) != 0);
    std::string echo;
    for (;;) {
        uint16_t key;
        int b = readHostKey(&key);
        // Key sequences are swallowed whole; a character CP437 lacks is refused.
        if (b == 0 || b == kEsc) continue;
        echo.clear();
        bool done = lineEditByte(&editor, static_cast<uint8_t>(b), &echo);
        outputEcho(echo.data(), echo.size());
        if (done) return;
    }
}

int inputAskYesNo(int defaultYes) {
    outputString(defaultYes ? " [Y/n] " : " [y/N] ");
    for (;;) {
        uint16_t key;
        int b = readHostKey(&key);
        bool yes;
        if (b == 'y' || b == 'Y') {
            yes = true;
        } else if (b == 'n' || b == 'N') {
            yes = false;
        } else if (b == '\r') {
            yes = defaultYes != 0;
        } else {
            continue;
        }
        outputString(yes ? "Yes\n" : "No\n");
        return yes ? 1 : 0;
    }
}

void inputWaitForEnter() {
    for (;;) {
        uint16_t key;
        if (readHostKey(&key) == '\r') return;
    }
}

int inputWaitForAnyKey() {
    uint16_t key;
    return readHostKey(&key);
}

void inputInstallHandler(int kind, KeyHookFn hook) {
    if (kind == kHookKindKeys) input.hook = hook;
}

void inputIdleWait() {
    outputFlush();
    sessionCheck(input.count > 0);
    if (input.count > 0 && !frontIsPartial()) return;  // a key is waiting already
    // A time slice given away before the door has ever looked for input is
    // its multitasker probe at start-up: no one waits for the caller yet, and
    // a tick's wait there would only hold back the first screen. Only once,
    // so that no wait loop can ever spin on it.
    if (!input.asked) {
        input.asked = true;
        return;
    }
    int64_t wait = nanosecondsToNextTick();
    if (channelHungUp()) {
        // Only an unfinished sequence is left to read: let time pass.
        struct timespec t = {0, static_cast<long>(wait)};
        nanosleep(&t, nullptr);
        return;
    }
    fill(wait);
}

void inputPause(int64_t milliseconds) {
    outputFlush();
    // A hang-up does not end the door inside a pause: a line the caller
    // typed just before is still stored, and the next wait for input ends
    // the session.
    if (milliseconds > 0) channelPause(milliseconds * 1000000);
}
