// What the import remembers, TAVI_IBI.DAT, on its own: the keys a batch
// hands over, told again after a crash, and the keys let go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interbbs/import_state.h"
#include "tests/support/scripted_host.h"
#include "tests/support/temp_dir.h"

namespace {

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
