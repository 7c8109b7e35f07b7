// The key sequences of callers' terminals.
#include "hosts/native/key_forms.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(KeyForms, DecodesEachForm) {
    struct Case {
        const char* bytes;
        KeyFormStatus status;
        size_t length;
        char cursorFinal;
        uint16_t hookKey;
    } cases[] = {
        {"\x1b[A", kKeyFormComplete, 3, 'A', 0},            // Up, the door's own form
        {"\x1b[Dx", kKeyFormComplete, 3, 'D', 0},           // Left, then a key
        {"\x1bOC", kKeyFormComplete, 3, 'C', 0},            // Right, application mode
        {"\x1bOB", kKeyFormComplete, 3, 'B', 0},            // Down, application mode
        {"\x1b[H", kKeyFormComplete, 3, 0, kKeyHome},
        {"\x1bOH", kKeyFormComplete, 3, 0, kKeyHome},
        {"\x1b[1~", kKeyFormComplete, 4, 0, kKeyHome},
        {"\x1b[7~", kKeyFormComplete, 4, 0, kKeyHome},
        {"\x1b[F", kKeyFormComplete, 3, 0, kKeyEnd},
        {"\x1b[K", kKeyFormComplete, 3, 0, kKeyEnd},
        {"\x1b[4~", kKeyFormComplete, 4, 0, kKeyEnd},
        {"\x1bOF", kKeyFormComplete, 3, 0, kKeyEnd},
        {"\x1b[2~", kKeyFormComplete, 4, 0, kKeyInsert},
        {"\x1b[@", kKeyFormComplete, 3, 0, kKeyInsert},
        {"\x1b[3~", kKeyFormComplete, 4, 0, kKeyDelete},
        {"\x1b[Z", kKeyFormComplete, 3, 0, kKeyShiftTab},
        {"\x1b[5~", kKeyFormComplete, 4, 0, kKeyPageUp},
        {"\x1b[6~", kKeyFormComplete, 4, 0, kKeyPageDown},
        {"\x1bOP", kKeyFormComplete, 3, 0, kKeyF1},
        {"\x1b[1;5C", kKeyFormComplete, 6, 0, 0},           // Ctrl-Right: unknown, dropped
        {"\x1b[15~", kKeyFormComplete, 5, 0, 0},            // F5: unknown
        {"\x1bOx", kKeyFormComplete, 3, 0, 0},              // unknown SS3 key
        {"\x1b[\r", kKeyFormComplete, 2, 0, 0},             // broken: drop ESC [
        {"\x1b", kKeyFormPartial, 0, 0, 0},
        {"\x1b[", kKeyFormPartial, 0, 0, 0},
        {"\x1bO", kKeyFormPartial, 0, 0, 0},
        {"\x1b[3", kKeyFormPartial, 0, 0, 0},
        {"\x1b[1;5", kKeyFormPartial, 0, 0, 0},
        {"\x1bx", kKeyFormNone, 0, 0, 0},                   // ESC, then x
        {"\x1b\x1b[A", kKeyFormNone, 0, 0, 0},              // the first ESC stands alone
        {"a", kKeyFormNone, 0, 0, 0},
        {"", kKeyFormNone, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::string bytes = c.bytes;
        KeyForm form = decodeKeyForm(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        std::string name = "\\e" + bytes.substr(bytes.empty() ? 0 : 1);
        EXPECT_EQ(form.status, c.status) << name;
        EXPECT_EQ(form.length, c.length) << name;
        EXPECT_EQ(form.cursorFinal, c.cursorFinal) << name;
        EXPECT_EQ(form.hookKey, c.hookKey) << name;
    }
}

TEST(KeyForms, EndlessParametersAreGarbageNotAWait) {
    std::string bytes = "\x1b[" + std::string(40, '1');
    KeyForm form = decodeKeyForm(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(form.status, kKeyFormComplete);
    EXPECT_EQ(form.hookKey, 0);
    EXPECT_GT(form.length, 2u);
}

}  // namespace
