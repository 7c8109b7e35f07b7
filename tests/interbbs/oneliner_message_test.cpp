// The one-liner convention: messages this system writes, and messages other
// packages write read as clean wall lines, whatever bytes they hold.
#include <gtest/gtest.h>

#include <string>

#include "interbbs/oneliner_message.h"

namespace {

struct ReadCase {
    const char* what;
    const char* to;
    const char* charset;
    std::string text;
    OnelinerReadResult result;
    const char* author;  // or, for a damaged message, the reason
    const char* source;
    std::string line;
};

const std::string kHead = "Author: Anna\rSource: Test BBS\r";

TEST(OnelinerMessage, Read) {
    const ReadCase cases[] = {
        {"the convention with CR", "IBBS1LINE", nullptr, kHead + "Oneliner: Hello world\r", kOnelinerRead,
         "Anna", "Test BBS", "Hello world"},
        {"CR LF line ends", "IBBS1LINE", nullptr, "Author: Anna\r\nSource: Test BBS\r\nOneliner: Hi\r\n",
         kOnelinerRead, "Anna", "Test BBS", "Hi"},
        {"LF line ends", "IBBS1LINE", nullptr, "Author: Anna\nSource: Test BBS\nOneliner: Hi\n", kOnelinerRead,
         "Anna", "Test BBS", "Hi"},
        {"keywords in any case, receiver too", " ibbs1line ", nullptr,
         "AUTHOR: Anna\rsource: Test BBS\rONELINER: Hi\r", kOnelinerRead, "Anna", "Test BBS", "Hi"},
        {"pipe codes go", "IBBS1LINE", nullptr,
         "Author: |12Anna|07\rSource: |09Test |10BBS\rOneliner: |14Hello |03world|07\r", kOnelinerRead, "Anna",
         "Test BBS", "Hello world"},
        {"a pipe without two digits stays", "IBBS1LINE", nullptr, kHead + "Oneliner: a|b |1x || |\r",
         kOnelinerRead, "Anna", "Test BBS", "a|b |1x || |"},
        {"ANSI escapes go", "IBBS1LINE", nullptr,
         kHead + "Oneliner: \x1b[1;31mRed\x1b[0m and \x1b(Bplain\x1b[\r", kOnelinerRead, "Anna", "Test BBS",
         "Red and plain"},
        {"several Oneliner: lines join with blanks", "IBBS1LINE", nullptr,
         kHead + "Oneliner: the first part\rOneliner:    and the second  \rOneliner: |07\rOneliner: end\r",
         kOnelinerRead, "Anna", "Test BBS", "the first part and the second end"},
        {"cut to 60 columns once the codes are gone", "IBBS1LINE", nullptr,
         kHead + "Oneliner: |01" + std::string(30, 'a') + "|02\x1b[0m\rOneliner: " + std::string(40, 'b') + "\r",
         kOnelinerRead, "Anna", "Test BBS", std::string(30, 'a') + " " + std::string(29, 'b')},
        {"names cut to their field", "IBBS1LINE", nullptr,
         "Author: " + std::string(50, 'N') + "\rSource: " + std::string(50, 'S') + "\rOneliner: Hi\r",
         kOnelinerRead, "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN", "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS", "Hi"},
        {"control bytes dropped, a tab a blank", "IBBS1LINE", nullptr,
         kHead + std::string("Oneliner: \x01\x02He\x07l\0lo\tthere\x7f\x0c!\r", 29), kOnelinerRead, "Anna",
         "Test BBS", "Hello there!"},
        {"UTF-8 found by its form", "IBBS1LINE", nullptr, kHead + "Oneliner: caf\xc3\xa9 \xe2\x94\x80\xe2\x96\x91\r",
         kOnelinerRead, "Anna", "Test BBS", "caf\x82 \xc4\xb0"},
        {"characters CP437 lacks become ?", "IBBS1LINE", nullptr,
         kHead + "Oneliner: 5\xe2\x82\xac \xf0\x9f\x98\x80 \xe2\x8c\x82\r", kOnelinerRead, "Anna", "Test BBS",
         "5? ? ?"},
        {"C1 controls in UTF-8 dropped", "IBBS1LINE", nullptr, kHead + "Oneliner: a\xc2\x85" "b\xc2\x90" "c\r",
         kOnelinerRead, "Anna", "Test BBS", "abc"},
        {"CSI c, a terminal's report asked for, goes whole", "IBBS1LINE", nullptr,
         kHead + "Oneliner: a\xc2\x85" "b\xc2\x9b" "c\r", kOnelinerRead, "Anna", "Test BBS", "ab"},
        {"a C1 CSI sequence in UTF-8 goes whole", "IBBS1LINE", nullptr,
         kHead + "Oneliner: a\xc2\x9b" "1;31mRed\xc2\x9b" "2J \xc3\xa9\r", kOnelinerRead, "Anna", "Test BBS",
         "aRed \x82"},
        {"a C1 CSI sequence in Latin-1 goes whole", "IBBS1LINE", "LATIN-1 2", kHead + "Oneliner: a\x9b" "31mRed\r",
         kOnelinerRead, "Anna", "Test BBS", "aRed"},
        {"the same byte in CP437 is a glyph", "IBBS1LINE", "CP437 2", kHead + "Oneliner: 5\x9b" "31m \x80\x9f\r",
         kOnelinerRead, "Anna", "Test BBS", "5\x9b" "31m \x80\x9f"},
        {"CP437 when not UTF-8", "IBBS1LINE", nullptr, kHead + "Oneliner: caf\x82 \xb0\xb1\xdb\r", kOnelinerRead,
         "Anna", "Test BBS", "caf\x82 \xb0\xb1\xdb"},
        {"CHRS CP437 overrides the guess", "IBBS1LINE", "CP437 2", kHead + "Oneliner: \xc3\xa9\r", kOnelinerRead,
         "Anna", "Test BBS", "\xc3\xa9"},
        {"CHRS IBMPC is CP437", "IBBS1LINE", "IBMPC 2", kHead + "Oneliner: \xc3\xa9\r", kOnelinerRead, "Anna",
         "Test BBS", "\xc3\xa9"},
        {"CHRS LATIN-1", "IBBS1LINE", "LATIN-1 2", kHead + "Oneliner: caf\xe9 \xa3\x80\r", kOnelinerRead, "Anna",
         "Test BBS", "caf\x82 \x9c"},
        {"CHRS UTF-8: a stray byte is ?", "IBBS1LINE", "UTF-8 4", kHead + "Oneliner: a\xff" "b\xc3\r",
         kOnelinerRead, "Anna", "Test BBS", "a?b?"},
        {"CHRS kludge in the text", "IBBS1LINE", nullptr, "\x01" "CHRS: UTF-8 4\r" + kHead + "Oneliner: \xc3\xa9\r",
         kOnelinerRead, "Anna", "Test BBS", "\x82"},
        {"an unknown CHRS falls back on the guess", "IBBS1LINE", "KOI8-R 2", kHead + "Oneliner: \xc3\xa9\r",
         kOnelinerRead, "Anna", "Test BBS", "\x82"},
        {"the first Author: counts", "IBBS1LINE", nullptr, kHead + "Author: Mallory\rOneliner: Hi\r", kOnelinerRead,
         "Anna", "Test BBS", "Hi"},
        {"kludges, tear and origin lines are not text", "IBBS1LINE", nullptr,
         "\x01MSGID: 21:1/101 12345678\r" + kHead + "Oneliner: Hi\r--- Mystic\r * Origin: Far BBS (21:1/101)\r"
         "SEEN-BY: 1/100 101\r\x01PATH: 1/101\r",
         kOnelinerRead, "Anna", "Test BBS", "Hi"},
        {"another kind of message", "All", nullptr, kHead + "Oneliner: Hi\r", kOnelinerNotOneliner, "", "", ""},
        {"no receiver", nullptr, nullptr, kHead + "Oneliner: Hi\r", kOnelinerNotOneliner, "", "", ""},
        {"no Author:", "IBBS1LINE", nullptr, "Source: Test BBS\rOneliner: Hi\r", kOnelinerDamaged,
         "no Author: line", "", ""},
        {"an Author: of codes only", "IBBS1LINE", nullptr, "Author: |07\x1b[0m\rSource: X\rOneliner: Hi\r",
         kOnelinerDamaged, "the Author: line names nobody", "", ""},
        {"no Source:", "IBBS1LINE", nullptr, "Author: Anna\rOneliner: Hi\r", kOnelinerDamaged, "no Source: line",
         "", ""},
        {"no Oneliner:", "IBBS1LINE", nullptr, kHead, kOnelinerDamaged, "no Oneliner: line", "", ""},
        {"a one-liner of codes only", "IBBS1LINE", nullptr, kHead + "Oneliner: |07 \x1b[0m \x01\r",
         kOnelinerDamaged, "the one-liner is empty", "", ""},
        {"no text at all", "IBBS1LINE", nullptr, "", kOnelinerDamaged, "no Author: line", "", ""},
    };
    for (const ReadCase& c : cases) {
        ReceivedMessage m = {c.to, c.charset, c.text.data(), c.text.size()};
        ReceivedOneliner out;
        const char* why = nullptr;
        OnelinerReadResult r = readOnelinerMessage(m, &out, &why);
        EXPECT_EQ(r, c.result) << c.what << ": " << why;
        if (r != c.result) continue;
        if (r == kOnelinerRead) {
            EXPECT_STREQ(out.author, c.author) << c.what;
            EXPECT_STREQ(out.source, c.source) << c.what;
            EXPECT_EQ(std::string(out.text), c.line) << c.what;
        } else if (r == kOnelinerDamaged) {
            EXPECT_STREQ(why, c.author) << c.what;
        }
    }
}

// Pipe codes kept, as the wall shows them with PIPE_CODES=Y: the text's as
// typed, whole or not at all; never the author's or the source's.
TEST(OnelinerMessage, PipeCodesKept) {
    const struct {
        const char* what;
        std::string text;
        const char* line;
    } cases[] = {
        {"the text's codes stay, the names' go",
         "Author: |12Anna|07\rSource: |09Test |10BBS\rOneliner: |14Hello |03world|07\r", "|14Hello |03world|07"},
        {"a code not of the set stays as typed", kHead + "Oneliner: |99 and |1x\r", "|99 and |1x"},
        {"escapes still go", kHead + "Oneliner: |12a\x1b[2Jb\r", "|12ab"},
    };
    for (const auto& c : cases) {
        ReceivedMessage m = {"IBBS1LINE", nullptr, c.text.data(), c.text.size()};
        ReceivedOneliner out;
        ASSERT_EQ(readOnelinerMessage(m, &out, nullptr, true), kOnelinerRead) << c.what;
        EXPECT_STREQ(out.author, "Anna") << c.what;
        EXPECT_STREQ(out.source, "Test BBS") << c.what;
        EXPECT_STREQ(out.text, c.line) << c.what;
    }
    // At the 60th column a code is kept whole or not at all, in one
    // Oneliner: line or across two.
    const std::string cuts[] = {kHead + "Oneliner: |01" + std::string(56, 'a') + "|02b\r",
                                kHead + "Oneliner: |01" + std::string(55, 'a') + "\rOneliner: |05b\r"};
    const std::string kept[] = {"|01" + std::string(56, 'a'), "|01" + std::string(55, 'a')};
    for (int i = 0; i < 2; ++i) {
        ReceivedMessage m = {"IBBS1LINE", nullptr, cuts[i].data(), cuts[i].size()};
        ReceivedOneliner out;
        ASSERT_EQ(readOnelinerMessage(m, &out, nullptr, true), kOnelinerRead);
        EXPECT_EQ(std::string(out.text), kept[i]) << i;
    }
}

TEST(OnelinerMessage, OriginAddress) {
    std::string text = kHead + "Oneliner: Hi\r * Origin: Far (away) BBS (21:1/101.2@fsxnet)\r";
    ReceivedMessage m = {"IBBS1LINE", nullptr, text.data(), text.size()};
    ReceivedOneliner out;
    ASSERT_EQ(readOnelinerMessage(m, &out, nullptr), kOnelinerRead);
    ASSERT_TRUE(out.hasOrigin);
    EXPECT_TRUE(sameFtnAddress(out.origin, FtnAddress{21, 1, 101, 2}));

    text = kHead + "Oneliner: Hi\r * Origin: no address here\r";
    m = {"IBBS1LINE", nullptr, text.data(), text.size()};
    ASSERT_EQ(readOnelinerMessage(m, &out, nullptr), kOnelinerRead);
    EXPECT_FALSE(out.hasOrigin);
}

TEST(OnelinerMessage, HugeHostileText) {
    // A megabyte of codes, half sequences and one-liner lines: one clean,
    // cut line, and nothing read beyond the text's length.
    std::string text = kHead;
    while (text.size() < (1u << 20)) text += "Oneliner: |1\x1b[99;|07\xc3\xa9\xff x\r";
    text += "Oneliner: ";  // the text stops in the middle of a line
    ReceivedMessage m = {"IBBS1LINE", nullptr, text.data(), text.size()};
    ReceivedOneliner out;
    ASSERT_EQ(readOnelinerMessage(m, &out, nullptr), kOnelinerRead);
    // Cut at 60 columns, less a blank that the cut left at the end.
    EXPECT_GE(std::string(out.text).size(), static_cast<size_t>(kWallTextColumns - 1));
    EXPECT_LE(std::string(out.text).size(), static_cast<size_t>(kWallTextColumns));
    for (char c : std::string(out.text)) EXPECT_GE(static_cast<unsigned char>(c), 0x20);
}

TEST(OnelinerMessage, Body) {
    char body[kOnelinerBodySize];
    ASSERT_TRUE(formatOnelinerBody("Anna", "Test BBS", "Hello there", body, sizeof body));
    EXPECT_STREQ(body, "Author: Anna\rSource: Test BBS\rOneliner: Hello there\r");

    // Blanks a wall record fills with, and any control byte, stay out.
    ASSERT_TRUE(formatOnelinerBody("Anna      ", "  Test\rBBS", "Hi\x1b[2J  \x01  ", body, sizeof body));
    EXPECT_STREQ(body, "Author: Anna\rSource: TestBBS\rOneliner: Hi[2J\r");

    EXPECT_FALSE(formatOnelinerBody("   ", "Test BBS", "Hi", body, sizeof body));
    EXPECT_FALSE(formatOnelinerBody("Anna", "", "Hi", body, sizeof body));
    EXPECT_FALSE(formatOnelinerBody("Anna", "Test BBS", "\x01\x02", body, sizeof body));
    char small[20];
    EXPECT_FALSE(formatOnelinerBody("Anna", "Test BBS", "Hi", small, sizeof small));

    // A line's pipe codes go out as typed, as the other systems' scripts
    // expect them, and with PIPE_CODES=Y come back so.
    ASSERT_TRUE(formatOnelinerBody("|12Anna", "Test BBS", "|14Hello |20there|07", body, sizeof body));
    EXPECT_STREQ(body, "Author: |12Anna\rSource: Test BBS\rOneliner: |14Hello |20there|07\r");
    ReceivedMessage coded = {kOnelinerToName, kOnelinerCharset, body, std::string(body).size()};
    ReceivedOneliner back;
    ASSERT_EQ(readOnelinerMessage(coded, &back, nullptr, true), kOnelinerRead);
    EXPECT_STREQ(back.text, "|14Hello |20there|07");

    // What this system writes, it reads back as it was.
    std::string name(36, 'n'), text(60, 't');
    name[0] = '\x8e';  // CP437 letters stay
    ASSERT_TRUE(formatOnelinerBody(name.c_str(), "Test BBS", text.c_str(), body, sizeof body));
    ReceivedMessage m = {kOnelinerToName, kOnelinerCharset, body, std::string(body).size()};
    ReceivedOneliner out;
    ASSERT_EQ(readOnelinerMessage(m, &out, nullptr), kOnelinerRead);
    EXPECT_EQ(std::string(out.author), name);
    EXPECT_STREQ(out.source, "Test BBS");
    EXPECT_EQ(std::string(out.text), text);
}

}  // namespace
