#include "hosts/native/key_forms.h"

namespace {

constexpr uint8_t kEsc = 0x1B;

// A sequence longer than this without its final byte is garbage.
constexpr size_t kLongestSequence = 16;

// ESC [ or ESC O and one final letter.
struct FinalForm {
    uint8_t introducer;  // '[' or 'O'
    uint8_t final;
    char cursorFinal;
    uint16_t hookKey;
};
const FinalForm kFinalForms[] = {
    {'[', 'A', 'A', 0},             // Up, the door's own form
    {'[', 'B', 'B', 0},             // Down
    {'[', 'C', 'C', 0},             // Right
    {'[', 'D', 'D', 0},             // Left
    {'O', 'A', 'A', 0},             // Up in application cursor mode (xterm)
    {'O', 'B', 'B', 0},             // Down
    {'O', 'C', 'C', 0},             // Right
    {'O', 'D', 'D', 0},             // Left
    {'[', 'H', 0, kKeyHome},        // Home (SyncTERM, xterm)
    {'O', 'H', 0, kKeyHome},        // Home in application mode
    {'[', 'F', 0, kKeyEnd},         // End (xterm)
    {'O', 'F', 0, kKeyEnd},         // End in application mode
    {'[', 'K', 0, kKeyEnd},         // End (SyncTERM, ANSI-BBS)
    {'[', '@', 0, kKeyInsert},      // Insert (SyncTERM)
    {'[', 'Z', 0, kKeyShiftTab},    // Shift-Tab
    {'O', 'P', 0, kKeyF1},          // F1 (xterm)
};

// ESC [ number ~ (VT220 editing keys).
struct TildeForm {
    int number;
    uint16_t hookKey;
};
const TildeForm kTildeForms[] = {
    {1, kKeyHome},      // Home (PuTTY, Linux console)
    {2, kKeyInsert},    // Insert
    {3, kKeyDelete},    // Delete
    {4, kKeyEnd},       // End (PuTTY, Linux console)
    {5, kKeyPageUp},    // Page Up
    {6, kKeyPageDown},  // Page Down
    {7, kKeyHome},      // Home (rxvt)
    {8, kKeyEnd},       // End (rxvt)
    {11, kKeyF1},       // F1 (VT220 style)
};

KeyForm complete(size_t length, char cursorFinal, uint16_t hookKey) {
    return KeyForm{kKeyFormComplete, length, cursorFinal, hookKey};
}

}  // namespace

KeyForm decodeKeyForm(const uint8_t* bytes, size_t n) {
    KeyForm none{kKeyFormNone, 0, 0, 0};
    KeyForm partial{kKeyFormPartial, 0, 0, 0};
    if (n == 0 || bytes[0] != kEsc) return none;
    if (n == 1) return partial;
    uint8_t introducer = bytes[1];
    if (introducer != '[' && introducer != 'O') return none;  // ESC stands alone
    if (n == 2) return partial;

    for (const FinalForm& form : kFinalForms) {
        if (form.introducer == introducer && form.final == bytes[2]) {
            return complete(3, form.cursorFinal, form.hookKey);
        }
    }
    if (introducer == 'O') return complete(3, 0, 0);  // an SS3 key we do not know

    // A control sequence: parameter bytes 0x30-0x3F, intermediates 0x20-0x2F,
    // then one final byte 0x40-0x7E.
    size_t i = 2;
    int number = 0;
    bool onlyDigits = true;
    while (i < n && bytes[i] >= 0x20 && bytes[i] <= 0x3F) {
        if (bytes[i] >= '0' && bytes[i] <= '9') {
            if (number < 1000) number = number * 10 + (bytes[i] - '0');
        } else {
            onlyDigits = false;
        }
        ++i;
        if (i >= kLongestSequence) return complete(i, 0, 0);
    }
    if (i == n) return partial;
    if (bytes[i] < 0x40 || bytes[i] > 0x7E) {
        // Not a control sequence after all: drop what was read of it.
        return complete(i, 0, 0);
    }
    size_t length = i + 1;
    if (bytes[i] == '~' && onlyDigits && i > 2) {
        for (const TildeForm& form : kTildeForms) {
            if (form.number == number) return complete(length, 0, form.hookKey);
        }
    }
    return complete(length, 0, 0);
}
