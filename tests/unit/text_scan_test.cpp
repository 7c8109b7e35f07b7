// The scans that find the first byte of the door's text needing more than a
// copy, eight bytes at a time, against the plain byte loop they stand for.
#include "platform/text_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

size_t firstNotPrintable(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x20 && static_cast<unsigned char>(s[i]) < 0x7F) ++i;
    return i;
}

size_t firstControl(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x20 && static_cast<unsigned char>(s[i]) != 0x7F) ++i;
    return i;
}

// Every byte value at every place of texts shorter than, as long as and
// longer than a scan's eight bytes, among plain letters or among CP437's
// high bytes (which only the printable scan stops at).
TEST(TextScan, EveryByteIsFoundWhereverItStands) {
    for (char filler : {'a', '\xC9'}) {
        for (size_t length = 1; length <= 19; ++length) {
            for (size_t at = 0; at < length; ++at) {
                for (int b = 0; b < 256; ++b) {
                    std::string text(length, filler);
                    text[at] = static_cast<char>(b);
                    ASSERT_EQ(printableAsciiRun(text.data(), text.size()), firstNotPrintable(text))
                        << "byte " << b << " at " << at << " of " << length << " among " << int(filler);
                    ASSERT_EQ(firstControlByte(text.data(), text.size()), firstControl(text))
                        << "byte " << b << " at " << at << " of " << length << " among " << int(filler);
                }
            }
        }
    }
    EXPECT_EQ(printableAsciiRun("", 0), 0u);
    EXPECT_EQ(firstControlByte("", 0), 0u);
}

}  // namespace
