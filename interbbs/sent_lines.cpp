#include "interbbs/sent_lines.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <vector>

#include "interbbs/crc32.h"
#include "interbbs/failure_reason.h"
#include "interbbs/jam_reader.h"
#include "interbbs/little_endian.h"
#include "interbbs/packet_writer.h"
#include "platform/dos_file.h"
#include "platform/fnv1a.h"

namespace {

// How long the look waits for the tosser to let the base go.
constexpr int32_t kJamWaitMs = 30000;

// A packet larger than this is no packet of this board's (64 lines a packet).
constexpr int64_t kPacketLimit = 16 * 1024 * 1024;

// ---------------------------------------------------------------------------
// A MSGID of this board's
// ---------------------------------------------------------------------------

// The serial of msgid (length bytes: "<address> <8 hex digits>") when its
// address is self; false for any other.
bool ownSerial(const char* msgid, size_t length, const FtnAddress& self, uint32_t* serial) {
    const char* blank = static_cast<const char*>(std::memchr(msgid, ' ', length));
    FtnAddress address;
    if (blank == nullptr || !parseFtnAddressSpan(msgid, static_cast<size_t>(blank - msgid), &address) ||
        !sameFtnAddress(address, self)) {
        return false;
    }
    uint32_t value = 0;
    size_t digits = 0;
    for (const char* p = blank + 1; p < msgid + length && digits < 8; ++p, ++digits) {
        const char c = *p;
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        if (d < 0) break;
        value = value * 16 + static_cast<uint32_t>(d);
    }
    *serial = value;
    return digits > 0;
}

// Keeps a one-liner of this board's, sent under serial, unless the serial
// lies too far ahead of the clock to be one this board gave.
void keepSent(uint32_t serial, const ReceivedMessage& message, int64_t now, SentLines* sent) {
    if (now >= 0 && int64_t{serial} > now + int64_t{kSerialsAheadOfTheClock}) return;
    ReceivedOneliner line;
    if (readOnelinerMessage(message, &line, nullptr) != kOnelinerRead) return;
    sent->bySerial[serial] = sentLineDigest(line);
    if (serial > sent->highest) sent->highest = serial;
}

// ---------------------------------------------------------------------------
// The packets the tosser has not taken yet
// ---------------------------------------------------------------------------

// The NUL-ended string at *at in [*at, end), at most limit bytes before its
// NUL; *at moves past it. False when none ends in time.
bool skipString(const unsigned char** at, const unsigned char* end, size_t limit) {
    const unsigned char* nul = static_cast<const unsigned char*>(std::memchr(*at, 0, static_cast<size_t>(end - *at)));
    if (nul == nullptr || static_cast<size_t>(nul - *at) > limit) return false;
    *at = nul + 1;
    return true;
}

// Keeps this board's one-liners among the packed messages of a packet's
// bytes (FTS-0001: a 58-byte header, then each message's 14-byte header,
// four strings and its text, ended by a zero type).
void keepSentInPacket(const std::vector<unsigned char>& bytes, const IbolConfig& config, int64_t now,
                      SentLines* sent) {
    const unsigned char* at = bytes.data() + kPacketHeaderSize;
    const unsigned char* end = bytes.data() + bytes.size();
    while (bytes.size() > static_cast<size_t>(kPacketHeaderSize) && end - at >= 14 && getU16(at) == 2) {
        at += 14;
        const unsigned char* to = nullptr;
        bool whole = skipString(&at, end, 20);  // the date
        if (whole) to = at;
        whole = whole && skipString(&at, end, kPacketNameColumns) && skipString(&at, end, kPacketNameColumns) &&
                skipString(&at, end, kPacketSubjectColumns);
        const unsigned char* text = at;
        if (!whole || !skipString(&at, end, static_cast<size_t>(end - at))) return;
        const size_t textLength = static_cast<size_t>(at - 1 - text);
        const char* kludge = "\001MSGID: ";
        const unsigned char* found = std::search(text, text + textLength, kludge, kludge + std::strlen(kludge));
        if (found == text + textLength) continue;
        const char* msgid = reinterpret_cast<const char*>(found) + std::strlen(kludge);
        const char* textEnd = reinterpret_cast<const char*>(text) + textLength;
        const char* lineEnd = static_cast<const char*>(std::memchr(msgid, '\r', static_cast<size_t>(textEnd - msgid)));
        if (lineEnd == nullptr) continue;
        uint32_t serial = 0;
        if (!ownSerial(msgid, static_cast<size_t>(lineEnd - msgid), config.address, &serial)) continue;
        ReceivedMessage message = {reinterpret_cast<const char*>(to), nullptr, reinterpret_cast<const char*>(text),
                                   textLength};
        keepSent(serial, message, now, sent);
    }
}

// The packets in config's outbound directory, name by name.
void keepSentInOutbound(const IbolConfig& config, int64_t now, SentLines* sent) {
    char native[kIbolPathSize];
    if (!dosNativePath(config.outbound, native, sizeof native)) return;
    DIR* listing = opendir(native);
    if (listing == nullptr) return;  // none yet: the export makes none before it writes a packet
    while (struct dirent* entry = readdir(listing)) {
        const size_t n = std::strlen(entry->d_name);
        if (n < 5 || strcasecmp(entry->d_name + n - 4, ".pkt") != 0) continue;
        char path[kIbolPathSize + 64];
        if (!dosJoinPath(config.outbound, entry->d_name, path, sizeof path)) continue;
        int handle = dosOpen(path, kDosRead, kDosDenyNone);
        if (handle < 0) continue;
        const int64_t length = dosFileLength(handle);
        if (length > kPacketHeaderSize && length <= kPacketLimit) {
            std::vector<unsigned char> bytes(static_cast<size_t>(length));
            if (dosRead(handle, bytes.data(), static_cast<uint32_t>(length)) == static_cast<int32_t>(length)) {
                keepSentInPacket(bytes, config, now, sent);
            }
        }
        dosClose(handle);
    }
    closedir(listing);
}

// ---------------------------------------------------------------------------
// The base
// ---------------------------------------------------------------------------

// A check of a message, to know it again at the same number.
uint32_t checkOf(const JamMessage& m) {
    uint32_t c = crc32(m.msgid, std::strlen(m.msgid));
    c = crc32(m.sender, std::strlen(m.sender), c);
    unsigned char date[4];
    putU32(date, m.dateWritten);
    return crc32(date, sizeof date, c);
}

// The index record to look from: the one after the last looked at, when the
// message there is still the one it was; else the first.
uint32_t firstToLook(const SentLinesLook& look) {
    const uint32_t base = jamBaseNumber();
    if (look.next <= base || look.next - base > jamIndexCount()) return 0;
    JamMessage m;
    if (readJamMessage(look.next - 1 - base, &m, nullptr, 0) != kJamMessageRead || checkOf(m) != look.check) return 0;
    return look.next - base;
}

}  // namespace

uint64_t sentLineDigest(const ReceivedOneliner& line) {
    uint64_t h = kFnv1aStart;
    for (const char* field : {line.author, line.source, line.text}) h = fnv1aAddField(h, field, std::strlen(field));
    return h;
}

bool noteDigest(const char* name, const char* source, const char* text, uint64_t* digest) {
    char body[kOnelinerBodySize];
    if (!formatOnelinerBody(name, source, text, body, sizeof body)) return false;
    ReceivedMessage message = {kOnelinerToName, kOnelinerCharset, body, std::strlen(body)};
    ReceivedOneliner line;
    if (readOnelinerMessage(message, &line, nullptr) != kOnelinerRead) return false;
    *digest = sentLineDigest(line);
    return true;
}

bool findSentLines(const IbolConfig& config, int64_t now, SentLinesLook* look, SentLines* sent, char* why,
                   size_t whySize) {
    // The outbound first: a packet the tosser takes meanwhile is in the base
    // by the time the base is looked at.
    keepSentInOutbound(config, now, sent);
    char reason[kReasonSize] = "";
    JamOpenResult opened = openJamBase(config.base, kJamWaitMs, reason, sizeof reason);
    if (opened == kJamNoBase) return true;
    if (opened != kJamOpened) {
        describeFailure(why, whySize, "cannot look for this board's own lines in the echo's base: %s", reason);
        return false;
    }
    const uint32_t count = jamIndexCount();
    for (uint32_t i = firstToLook(*look); i < count; ++i) {
        JamMessage m;
        if (readJamMessage(i, &m, nullptr, 0) != kJamMessageRead) continue;
        *look = SentLinesLook{jamBaseNumber() + i + 1, checkOf(m)};
        uint32_t serial = 0;
        if (!ownSerial(m.msgid, std::strlen(m.msgid), config.address, &serial)) continue;
        keepSent(serial, ReceivedMessage{m.receiver, m.charset, m.text, m.textLength}, now, sent);
    }
    closeJamBase();
    return true;
}
