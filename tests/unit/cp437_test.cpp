// Code page 437's letters in both cases: every byte's small letter is the
// one Unicode gives, where code page 437 has it.
#include <gtest/gtest.h>

#include <clocale>
#include <cwctype>

#include "platform/cp437.h"

namespace {

TEST(Cp437, SmallLetters) {
    struct Case {
        uint8_t capital;
        uint8_t small;
    } cases[] = {
        {'A', 'a'}, {'M', 'm'}, {'Z', 'z'},                 // ASCII
        {0x80, 0x87}, {0x8E, 0x84}, {0x8F, 0x86},           // Ç Ä Å
        {0x90, 0x82}, {0x92, 0x91}, {0x99, 0x94},           // É Æ Ö
        {0x9A, 0x81}, {0xA5, 0xA4}, {0xE4, 0xE5}, {0xE8, 0xED},  // Ü Ñ Σ Φ
    };
    for (const Case& c : cases) EXPECT_EQ(cp437ToLower(c.capital), c.small) << int(c.capital);
    // Every other byte stays as it is.
    for (int b = 0; b < 256; ++b) {
        bool capital = b >= 'A' && b <= 'Z';
        for (const Case& c : cases) capital = capital || c.capital == b;
        if (!capital) {
            EXPECT_EQ(cp437ToLower(static_cast<uint8_t>(b)), b) << b << " changes";
        }
    }
}

// The table against the C library's own idea of case, where a UTF-8 locale
// is there to ask.
TEST(Cp437, SmallLettersAreUnicodes) {
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    for (int b = 0x20; b < 256; ++b) {
        uint32_t c = cp437ToUnicode(static_cast<uint8_t>(b));
        int small = unicodeToCp437(static_cast<uint32_t>(std::towlower(static_cast<wint_t>(c))));
        EXPECT_EQ(cp437ToLower(static_cast<uint8_t>(b)), small >= 0 ? small : b) << b;
    }
    std::setlocale(LC_CTYPE, "C");
}

}  // namespace
