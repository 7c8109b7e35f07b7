// The board's word filter (TAVI_BAD.TXT) and the flood limit's count of a
// caller's lines, on the scripted host with real files: what matches and
// what does not, the file read once a run, and a file that cannot be used.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unistd.h>
#include <vector>

#include "filter/bad_words.h"
#include "filter/own_lines.h"
#include "platform/cp437.h"
#include "tests/support/scripted_host.h"

namespace {

// A host whose system directory holds TAVI_BAD.TXT with words, the door
// loaded as a run begins.
void loadWithWords(ScriptedHost& host, const std::string& words) {
    host.writeSystemFile("TAVI_BAD.TXT", words);
    std::snprintf(host.system.sysopName, sizeof host.system.sysopName, "%s", "Evil Sysop");
    host.load({"DATA"});
    host.install();
}

TEST(BadWords, WholeWordsAndPhrasesInAnyCaseAsAReaderSeesThem) {
    const std::string words =
        "darn\r\n"
        "  Heck  \r\n"
        "\r\n"
        "blast it\n"
        "\x90t\x82\n"      // Été in CP437: its capital and small letters fold
        "f*ck\n"           // a sign inside a word
        "boo!\n"           // a word that ends in a sign
        "evil\n"           // in the sysop's name, which %SYSOP fills in
        "\xe4\xe5";        // Σσ, no line end at the file's end
    const struct {
        const char* line;
        bool refused;
    } cases[] = {
        {"what a darn day", true},
        {"DARN", true},
        {"Darn!", true},
        {"(darn)", true},
        {"darned fine", false},     // a longer word holds it: not whole
        {"undarn", false},
        {"heck yes", true},
        {"check this", false},
        {"blast it all", true},
        {"blast    it all", true},  // blanks of a phrase match any run
        {"blast, it", false},
        {"blastit", false},
        {"\x82t\x82 here", true},   // été against Été
        {"\x90T\x90", true},        // ÉTÉ
        {"f*ck off", true},
        {"xf*ck", false},
        {"f*cking", false},
        {"boo!!", true},            // the word's end is a sign: no boundary there
        {"aboo!", false},
        {"da|12rn day", true},      // a pipe code in it shows nothing
        {"da|24rn day", false},     // |24 is no colour: it shows as typed
        {"%SYSOP was here", true},  // as readers with macros on see it
        {"%SYSOPS", true},          // read as "Evil SysopS"
        {"%SYSTEM", false},
        {"\xe5\xe4 so", true},      // σΣ against Σσ
        {"nothing at all", false},
        {"", false},
    };
    ScriptedHost host;
    loadWithWords(host, words);
    EXPECT_TRUE(host.call([&] {
        ASSERT_TRUE(badWordsInUse());
        for (const auto& c : cases) EXPECT_EQ(lineHoldsBadWord(c.line), c.refused) << c.line;
        // Names take no macro codes: "%SYSOP" is the name as it reads.
        EXPECT_FALSE(nameHoldsBadWord("%SYSOP"));
        EXPECT_TRUE(nameHoldsBadWord("Darn@Far BBS"));
        EXPECT_TRUE(nameHoldsBadWord("|04Heck"));
        EXPECT_FALSE(nameHoldsBadWord("Anna"));
    }));
    EXPECT_TRUE(host.log.empty());
}

TEST(BadWords, TheFileIsReadOnceARunAndAMissingOneFiltersNothing) {
    ScriptedHost host;
    loadWithWords(host, "darn\n");
    EXPECT_TRUE(host.call([&] {
        EXPECT_TRUE(lineHoldsBadWord("darn"));
        // Changed during the run: the run keeps what it read.
        writeFileBytes(host.systemPath("TAVI_BAD.TXT"), "heck\n");
        EXPECT_TRUE(lineHoldsBadWord("darn"));
        EXPECT_FALSE(lineHoldsBadWord("heck"));
        // The next run reads it afresh.
        resetBadWords();
        EXPECT_FALSE(lineHoldsBadWord("darn"));
        EXPECT_TRUE(lineHoldsBadWord("heck"));
        unlink(host.systemPath("TAVI_BAD.TXT").c_str());
        resetBadWords();
        EXPECT_FALSE(badWordsInUse());
        EXPECT_FALSE(lineHoldsBadWord("heck"));
    }));
    EXPECT_TRUE(host.log.empty());
}

TEST(BadWords, AFileItCannotUseIsLoggedAndFiltersWhatItCan) {
    // Longer than the size read: the line cut by it is no word.
    std::string big;
    while (big.size() < 32 * 1024 - 3) big += "zzzz\n";
    big.resize(32 * 1024 - 3);
    big += "darnit\nheck\n";
    ScriptedHost host;
    loadWithWords(host, big);
    EXPECT_TRUE(host.call([&] {
        EXPECT_TRUE(lineHoldsBadWord("zzzz"));
        EXPECT_FALSE(lineHoldsBadWord("darn"));  // "dar" of "darnit" was cut off
        EXPECT_FALSE(lineHoldsBadWord("heck"));
    }));
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_NE(host.log[0].find("TAVI_BAD.TXT is longer than 32768 bytes"), std::string::npos) << host.log[0];

    // A link in its place is never followed.
    ScriptedHost linked;
    writeFileBytes(linked.root() + "/words", "darn\n");
    ASSERT_EQ(symlink((linked.root() + "/words").c_str(), linked.systemPath("TAVI_BAD.TXT").c_str()), 0);
    linked.load({"DATA"});
    linked.install();
    EXPECT_TRUE(linked.call([&] { EXPECT_FALSE(lineHoldsBadWord("darn")); }));
    ASSERT_EQ(linked.log.size(), 1u);
    EXPECT_NE(linked.log[0].find("a symbolic link"), std::string::npos) << linked.log[0];
}

// The folding pairs are code page 437's capitals and small letters: each
// capital of Latin-1 or Greek that has its small letter (32 code points on)
// in code page 437 folds to it, and nothing else beyond ASCII folds.
TEST(BadWords, FoldingIsCodePage437sCaseMapping) {
    for (int b = 0; b < 256; ++b) {
        const uint32_t u = cp437ToUnicode(static_cast<uint8_t>(b));
        int small = -1;
        bool capital = (u >= 0x41 && u <= 0x5A) || (u >= 0xC0 && u <= 0xDE && u != 0xD7) || (u >= 0x391 && u <= 0x3A9);
        if (capital) small = unicodeToCp437(u + 0x20);
        const int expected = small >= 0 ? small : b;
        EXPECT_EQ(cp437ToLower(static_cast<uint8_t>(b)), expected) << "byte " << b;
    }
}

TEST(OwnLines, TheLinesANameOrHandleSignsInAnyCase) {
    ScriptedHost host;
    host.writeWallLine(1, "Jane Doe", "one");
    host.writeWallLine(2, "JD", "two");
    host.writeWallLine(3, "jane doe", "three");
    host.writeWallLine(5, "Jane Doe2", "not hers");
    host.writeWallLine(6, "JD@Far BBS", "from afar");
    host.writeDataFile("TAVI_1LN.7", "");  // a placeholder signs nothing
    host.writeWallLine(20, "Jane Doe", "beyond the wall");
    host.load({"DATA"});
    host.install();
    EXPECT_TRUE(host.call([&] {
        const char* both[] = {"Jane Doe", "JD"};
        EXPECT_EQ(wallLinesSignedBy(both, 2), 3);
        const char* name[] = {"JANE DOE  "};
        EXPECT_EQ(wallLinesSignedBy(name, 1), 2);
        const char* none[] = {"", "Nobody"};
        EXPECT_EQ(wallLinesSignedBy(none, 2), 0);
    }));
}

}  // namespace
