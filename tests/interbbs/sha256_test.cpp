// SHA-256 against the digests FIPS 180-4's examples give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "interbbs/sha256.h"

namespace {

std::string hexDigest(const std::string& bytes, size_t pieces = 1) {
    Sha256 s;
    sha256Start(&s);
    // Fed in pieces, as a caller adds its fields.
    const size_t step = bytes.size() / pieces + 1;
    for (size_t at = 0; at < bytes.size(); at += step) sha256Add(&s, bytes.data() + at, std::min(step, bytes.size() - at));
    unsigned char digest[32];
    sha256Finish(&s, digest);
    std::string hex;
    char two[3];
    for (unsigned char b : digest) {
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

TEST(Sha256, KnownDigests) {
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hexDigest(c.message), c.digest) << c.message.size() << " bytes";
        EXPECT_EQ(hexDigest(c.message, 7), c.digest) << c.message.size() << " bytes in pieces";
    }
}

}  // namespace
