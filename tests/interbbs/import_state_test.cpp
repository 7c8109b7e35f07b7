// What the import remembers, TAVI_IBI.DAT, on its own: its bytes in each
// version, the keys a batch hands over, told again after a crash, and the
// keys let go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interbbs/import_state.h"
#include "tests/support/scripted_host.h"
#include "tests/support/temp_dir.h"

namespace {

// The file with a mark on message 2 (key 1122334455667788) and two keys,
// 0102030405060708 and a1a2a3a4a5a6a7a8, as this version writes it: the
// signature, the version (2) and whether the mark is set in 16 bits each,
// the mark's number and key, the count of keys, the CRC-32 of the 28 bytes
// before it; then the keys, little-endian.
const char kCurrentFile[] =
    "54 41 56 49 49 42 49 1a 02 00 01 00 02 00 00 00 88 77 66 55 44 33 22 11 02 00 00 00 d4 a4 6f 52 "
    "08 07 06 05 04 03 02 01 a8 a7 a6 a5 a4 a3 a2 a1";

// The same as the first version wrote it: the version (1) and whether the
// mark is set in 32 bits each, no count.
const char kFirstVersionFile[] =
    "54 41 56 49 49 42 49 1a 01 00 00 00 01 00 00 00 02 00 00 00 88 77 66 55 44 33 22 11 e9 d4 2e 73 "
    "08 07 06 05 04 03 02 01 a8 a7 a6 a5 a4 a3 a2 a1";

struct StateFile {
    ScriptedHost host;  // for the BBS log
    TempDir tmp;
    std::string path = tmp.path() + "/" + kImportStateFileName;

    StateFile() { host.install(); }

    void remember(const std::vector<uint64_t>& keys) {
        char why[256] = "";
        EXPECT_TRUE(rememberImportedKeys(path.c_str(), keys.data(), keys.size(), why, sizeof why)) << why;
    }
    // The keys of the file, in order.
    std::vector<uint64_t> keys() const {
        std::string bytes = readFileBytes(path);
        std::vector<uint64_t> found;
        for (size_t at = kImportStateHeaderSize; at + 8 <= bytes.size(); at += 8) {
            uint64_t key = 0;
            for (int i = 7; i >= 0; --i) key = (key << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
            found.push_back(key);
        }
        return found;
    }
};

TEST(ImportState, TheWriterWritesTheseBytes) {
    StateFile f;
    f.remember({0x0102030405060708ull, 0xa1a2a3a4a5a6a7a8ull});
    char why[256] = "";
    ASSERT_TRUE(writeImportMark(f.path.c_str(), ImportMark{true, 2, 0x1122334455667788ull}, why, sizeof why)) << why;
    EXPECT_EQ(readFileBytes(f.path), bytesOfHex(kCurrentFile));
}

TEST(ImportState, EachVersionsBytesAreRead) {
    for (const char* hex : {kCurrentFile, kFirstVersionFile}) {
        StateFile f;
        writeFileBytes(f.path, bytesOfHex(hex));
        ImportKeySet among;
        for (uint64_t key : {0xa1a2a3a4a5a6a7a8ull, 0x99ull}) addImportKey(&among, key);
        ImportState state;
        char why[256] = "";
        ASSERT_TRUE(readImportState(f.path.c_str(), &state, &among, why, sizeof why)) << why;
        EXPECT_EQ(state.form, hex == kCurrentFile ? kImportStateCurrent : kImportStateOld) << hex;
        EXPECT_TRUE(state.mark.set) << hex;
        EXPECT_EQ(state.mark.number, 2u) << hex;
        EXPECT_EQ(state.mark.key, 0x1122334455667788ull) << hex;
        EXPECT_EQ(state.keysInFile, 2) << hex;
        EXPECT_TRUE(importStateHolds(state, 0xa1a2a3a4a5a6a7a8ull)) << hex;
        EXPECT_FALSE(importStateHolds(state, 0x0102030405060708ull)) << hex << ": not asked for";
        EXPECT_FALSE(importStateHolds(state, 0x99ull)) << hex;
        // The next mark makes the file of the first version this version's.
        ASSERT_TRUE(writeImportMark(f.path.c_str(), ImportMark{true, 2, 0x1122334455667788ull}, why, sizeof why))
            << why;
        EXPECT_EQ(readFileBytes(f.path), bytesOfHex(kCurrentFile)) << hex;
    }
}

TEST(ImportState, AFileCutAtAnyLengthOrFailingItsCheckIsNoStateToTrust) {
    // A key torn at the end, past the keys the header counts, is no damage.
    const std::string whole = bytesOfHex(kCurrentFile) + "\x01\x02\x03";
    for (size_t length = 0; length <= whole.size(); ++length) {
        StateFile f;
        writeFileBytes(f.path, whole.substr(0, length));
        ImportState state;
        char why[256] = "";
        ASSERT_TRUE(readImportState(f.path.c_str(), &state, nullptr, why, sizeof why)) << why;
        const ImportStateForm form = length == 0                          ? kImportStateMissing
                                     : length < whole.size() - 3 ? kImportStateDamaged
                                                                          : kImportStateCurrent;
        EXPECT_EQ(state.form, form) << "cut at " << length;
        EXPECT_EQ(state.mark.set, form == kImportStateCurrent) << "cut at " << length;
    }
    for (size_t at : {0, 9, 13, 20, 26, 29}) {
        StateFile f;
        std::string bytes = whole;
        bytes[at] ^= 0x04;
        writeFileBytes(f.path, bytes);
        ImportState state;
        ASSERT_TRUE(readImportState(f.path.c_str(), &state, nullptr, nullptr, 0));
        EXPECT_EQ(state.form, kImportStateDamaged) << "byte " << at << " changed";
        EXPECT_FALSE(state.mark.set) << "byte " << at << " changed";
    }
    StateFile missing;
    ImportState state;
    ASSERT_TRUE(readImportState(missing.path.c_str(), &state, nullptr, nullptr, 0));
    EXPECT_EQ(state.form, kImportStateMissing);
}

TEST(ImportState, ABatchToldAgainAddsNoKey) {
    struct Case {
        const char* what;
        std::vector<std::vector<uint64_t>> told;  // the batches, in turn
        std::vector<uint64_t> keys;               // what the file holds then
    };
    const Case cases[] = {
        {"one batch", {{1, 2, 3}}, {1, 2, 3}},
        {"the same batch again, after a crash", {{1, 2, 3}, {1, 2, 3}}, {1, 2, 3}},
        {"a batch whose start got in", {{1, 2}, {1, 2, 3}}, {1, 2, 3}},
        {"an earlier batch, then one whose start got in", {{7, 8}, {1}, {1, 2, 3}}, {7, 8, 1, 2, 3}},
        {"one line again", {{5}, {5}}, {5}},
        {"other batches", {{1, 2}, {3, 4}}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        StateFile f;
        for (const std::vector<uint64_t>& batch : c.told) f.remember(batch);
        EXPECT_EQ(f.keys(), c.keys) << c.what;
    }
}

TEST(ImportState, KeysKeptAreKeptOnce) {
    StateFile f;
    f.remember({1, 2});
    f.remember({2, 3});
    f.remember({1, 4});
    ImportKeySet held;
    for (uint64_t key : {1, 2, 4}) addImportKey(&held, key);
    int64_t kept = 0;
    char why[256] = "";
    ASSERT_TRUE(keepImportedKeys(f.path.c_str(), held, &kept, why, sizeof why)) << why;
    EXPECT_EQ(kept, 3);
    EXPECT_EQ(f.keys(), std::vector<uint64_t>({1, 2, 4}));
}

}  // namespace
