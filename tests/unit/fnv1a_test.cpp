#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/fnv1a.h"

namespace {

// The published 64-bit FNV-1a values: the hashes kept in the lock file's
// notes and the import state are these, and must stay these.
TEST(Fnv1a, KnownValues) {
    const struct {
        const char* bytes;
        uint64_t hash;
    } cases[] = {
        {"", 0xcbf29ce484222325ull},
        {"a", 0xaf63dc4c8601ec8cull},
        {"foobar", 0x85944171f73967e8ull},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fnv1a(c.bytes, std::strlen(c.bytes)), c.hash) << '"' << c.bytes << '"';
    }
}

TEST(Fnv1a, CarriedOnInPiecesIsTheHashOfTheWhole) {
    const std::string whole = "TAVI_1LN.1 and the line in it";
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        uint64_t h = fnv1aAdd(fnv1aAdd(kFnv1aStart, whole.data(), cut), whole.data() + cut, whole.size() - cut);
        EXPECT_EQ(h, fnv1a(whole.data(), whole.size())) << "cut at " << cut;
    }
}

}  // namespace
