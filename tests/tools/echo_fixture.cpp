// tavi-echo-fixture: an echo of N one-liners from another system, for the
// benchmarks of `tavi-admin ibol import` and the tosser it is set against.
//
//   tavi-echo-fixture jam BASE N [FIRST]  a JAM base (BASE.jhr, .jdt, .jdx, .jlr)
//   tavi-echo-fixture pkt FILE N [FIRST]  the same messages in one packet,
//                                         for `crashmail TOSSFILE FILE`
//
// The messages are those crashmail stores of a one-liner of 21:1/101, each
// with its own MSGID (serials FIRST, FIRST + 1, ...; 1 when not given), so
// that a second base from FIRST = N + 1 holds N new ones.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interbbs/oneliner_message.h"
#include "interbbs/packet_writer.h"
#include "tests/interbbs/jam_fixture.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: tavi-echo-fixture jam BASE N [FIRST] | pkt FILE N [FIRST]\n");
    return 2;
}

std::string textOf(unsigned long i) {
    return "one-liner number " + std::to_string(i) + " from a system far away, as long as most";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) return usage();
    const std::string kind = argv[1];
    char* end = nullptr;
    const unsigned long count = std::strtoul(argv[3], &end, 10);
    if (*end != '\0' || count == 0 || count > 10000000) return usage();
    unsigned long first = 1;
    if (argc == 5) {
        first = std::strtoul(argv[4], &end, 10);
        if (*end != '\0' || first == 0) return usage();
    }
    if (kind == "jam") {
        std::vector<JamFixtureMessage> messages;
        messages.reserve(count);
        for (unsigned long i = first; i < first + count; ++i) {
            char msgid[32];
            std::snprintf(msgid, sizeof msgid, "21:1/101 %08lx", i);
            messages.push_back(onelinerJamMessage("Writer " + std::to_string(i % 97), "Far BBS", textOf(i), msgid));
        }
        writeJamBase(argv[2], buildJamBase(messages));
        return 0;
    }
    if (kind != "pkt") return usage();
    std::vector<std::string> bodies(count);
    std::vector<std::string> names(count);
    std::vector<EchomailMessage> messages(count);
    for (unsigned long k = 0; k < count; ++k) {
        const unsigned long i = first + k;
        names[k] = "Writer " + std::to_string(i % 97);
        char body[kOnelinerBodySize];
        if (!formatOnelinerBody(names[k].c_str(), "Far BBS", textOf(i).c_str(), body, sizeof body)) return 1;
        bodies[k] = body;
        messages[k] = EchomailMessage{names[k].c_str(), kOnelinerToName, kOnelinerSubject,
                                      FtnTime{1767225600 + static_cast<int64_t>(i), 60}, static_cast<uint32_t>(i),
                                      kOnelinerCharset, bodies[k].c_str()};
    }
    FtnAddress from = {21, 1, 101, 0};
    FtnAddress to = {21, 1, 100, 0};
    PacketOrigin origin = {from, to, "FSX_DAT", "Far BBS", "tavi-echo-fixture", FtnTime{1767225600, 60}};
    char why[256] = "";
    if (!writePacketFile(argv[2], origin, messages.data(), static_cast<int>(count), why, sizeof why)) {
        std::fprintf(stderr, "tavi-echo-fixture: %s\n", why);
        return 1;
    }
    return 0;
}
