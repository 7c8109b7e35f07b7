#include "interbbs/packet_writer.h"

#include <cstdio>
#include <cstring>

#include "interbbs/failure_reason.h"
#include "interbbs/little_endian.h"
#include "platform/dos_file.h"

namespace {

// ---------------------------------------------------------------------------
// Buffered output to the packet file
// ---------------------------------------------------------------------------

struct PacketOutput {
    int handle;           // the packet file
    char buffer[4096];    // bytes not yet written
    size_t used;          // of buffer
    bool failed;          // a write failed; nothing more is written
    DosError error;       // why it failed
};

void flush(PacketOutput* out) {
    if (out->failed || out->used == 0) return;
    int32_t n = dosWrite(out->handle, out->buffer, static_cast<uint32_t>(out->used));
    if (n < 0 || static_cast<size_t>(n) != out->used) {
        out->failed = true;
        out->error = n < 0 ? dosLastError() : kDosDiskFull;  // a short write: no room
    }
    out->used = 0;
}

void put(PacketOutput* out, const void* bytes, size_t length) {
    const char* at = static_cast<const char*>(bytes);
    while (length > 0 && !out->failed) {
        size_t room = sizeof out->buffer - out->used;
        size_t n = length < room ? length : room;
        std::memcpy(out->buffer + out->used, at, n);
        out->used += n;
        at += n;
        length -= n;
        if (out->used == sizeof out->buffer) flush(out);
    }
}

void putText(PacketOutput* out, const char* text) { put(out, text, std::strlen(text)); }

// Puts at most limit bytes of text and the NUL that ends a header string.
void putHeaderString(PacketOutput* out, const char* text, size_t limit) {
    size_t n = text ? strnlen(text, limit) : 0;
    put(out, text, n);
    put(out, "", 1);
}

// ---------------------------------------------------------------------------
// Packet and message layout
// ---------------------------------------------------------------------------

// The packet header: FTS-0001's fields with FSC-0048's type 2+ additions.
void putPacketHeader(PacketOutput* out, const PacketOrigin& origin) {
    unsigned char h[kPacketHeaderSize];
    std::memset(h, 0, sizeof h);
    FtnLocalTime t = ftnLocalTime(origin.created);
    const bool fromPoint = origin.from.point != 0;
    putU16(h + 0, origin.from.node);
    putU16(h + 2, origin.to.node);
    putU16(h + 4, static_cast<uint16_t>(t.year));
    putU16(h + 6, static_cast<uint16_t>(t.month));
    putU16(h + 8, static_cast<uint16_t>(t.day));
    putU16(h + 10, static_cast<uint16_t>(t.hour));
    putU16(h + 12, static_cast<uint16_t>(t.minute));
    putU16(h + 14, static_cast<uint16_t>(t.second));
    putU16(h + 16, 0);  // baud
    putU16(h + 18, 2);  // packet type
    // A point's packet names net -1 and its boss's net as the auxiliary net,
    // so that type 2 readers take it for a node they do not know.
    putU16(h + 20, fromPoint ? 0xFFFF : origin.from.net);
    putU16(h + 22, origin.to.net);
    h[24] = 0xFE;  // product code, low byte: none allocated
    h[25] = 1;     // revision, major
    // 26..33: no packet password.
    putU16(h + 34, origin.from.zone);
    putU16(h + 36, origin.to.zone);
    putU16(h + 38, fromPoint ? origin.from.net : 0);
    putU16(h + 40, 0x0100);  // capability word, byte-swapped copy
    h[42] = 0;               // product code, high byte
    h[43] = 0;               // revision, minor
    putU16(h + 44, 0x0001);  // capability word: type 2+
    putU16(h + 46, origin.from.zone);
    putU16(h + 48, origin.to.zone);
    putU16(h + 50, origin.from.point);
    putU16(h + 52, origin.to.point);
    // 54..57: product data, none.
    put(out, h, sizeof h);
}

// The origin line, FTS-0004's " * Origin: text (address)", in at most 79
// columns: the text is cut, never the address.
void putOriginLine(PacketOutput* out, const char* text, const char* address) {
    constexpr size_t kColumns = 79;
    const char* prefix = " * Origin: ";
    size_t fixed = std::strlen(prefix) + std::strlen(address) + 3;  // " (" and ")"
    size_t room = fixed < kColumns ? kColumns - fixed : 0;
    size_t n = text ? strnlen(text, room) : 0;
    putText(out, prefix);
    put(out, text, n);
    putText(out, " (");
    putText(out, address);
    putText(out, ")\r");
}

// One packed message: its FTS-0001 header and its echomail text.
void putMessage(PacketOutput* out, const PacketOrigin& origin, const char* fromText,
                const EchomailMessage& m) {
    unsigned char h[14];
    putU16(h + 0, 2);  // message type
    putU16(h + 2, origin.from.node);
    putU16(h + 4, origin.to.node);
    putU16(h + 6, origin.from.net);
    putU16(h + 8, origin.to.net);
    putU16(h + 10, 0);  // attributes
    putU16(h + 12, 0);  // cost
    put(out, h, sizeof h);

    char date[kFtnDateSize];
    formatFtnDate(m.written, date);
    putHeaderString(out, date, kFtnDateSize - 1);
    putHeaderString(out, m.toName, kPacketNameColumns);
    putHeaderString(out, m.fromName, kPacketNameColumns);
    putHeaderString(out, m.subject, kPacketSubjectColumns);

    char line[160];
    std::snprintf(line, sizeof line, "AREA:%s\r", origin.area);
    putText(out, line);
    std::snprintf(line, sizeof line, "\001MSGID: %s %08x\r", fromText, m.msgidSerial);
    putText(out, line);
    if (origin.program != nullptr && origin.program[0] != '\0') {
        std::snprintf(line, sizeof line, "\001PID: %.60s\r", origin.program);
        putText(out, line);
    }
    char tz[6];
    formatTzutc(m.written, tz);
    std::snprintf(line, sizeof line, "\001TZUTC: %s\r", tz);
    putText(out, line);
    if (m.charset != nullptr && m.charset[0] != '\0') {
        std::snprintf(line, sizeof line, "\001CHRS: %.40s\r", m.charset);
        putText(out, line);
    }

    const char* body = m.body ? m.body : "";
    size_t bodyLength = std::strlen(body);
    put(out, body, bodyLength);
    if (bodyLength > 0 && body[bodyLength - 1] != '\r') putText(out, "\r");

    // FTS-0004 allows a tear line of at most 35 columns.
    std::snprintf(line, sizeof line, "--- %.31s\r", origin.program ? origin.program : "");
    putText(out, line);
    putOriginLine(out, origin.originText, fromText);
    // A node lists itself in SEEN-BY and PATH as it sends the message on; a
    // point leaves both to its boss node, since they hold 2D addresses only.
    if (origin.from.point == 0) {
        std::snprintf(line, sizeof line, "SEEN-BY: %u/%u\r", origin.from.net, origin.from.node);
        putText(out, line);
        std::snprintf(line, sizeof line, "\001PATH: %u/%u\r", origin.from.net, origin.from.node);
        putText(out, line);
    }
    put(out, "", 1);
}

}  // namespace

bool packetTempPath(const char* dir, uint32_t serial, char* out, size_t size) {
    char name[16];
    std::snprintf(name, sizeof name, "%08x.tmp", serial);
    return dosJoinPath(dir, name, out, size);
}

bool writePacketFile(const char* path, const PacketOrigin& origin, const EchomailMessage* messages,
                     int count, char* why, size_t whySize) {
    char fromText[kFtnAddressSize];
    if (!formatFtnAddress(origin.from, fromText, sizeof fromText) || origin.area == nullptr ||
        origin.area[0] == '\0') {
        describeFailure(why, whySize, "the packet's address or area is not set");
        return false;
    }
    // A file of that name is a packet that a run which died before it was
    // published left: the caller writes it anew.
    if (dosExists(path)) dosDelete(path);
    PacketOutput out;
    out.handle = dosCreateNew(path);
    out.used = 0;
    out.failed = false;
    out.error = kDosOk;
    if (out.handle < 0) {
        describeFailure(why, whySize, "cannot create the packet %s: %s", path, lastFileError());
        return false;
    }
    putPacketHeader(&out, origin);
    for (int i = 0; i < count; ++i) putMessage(&out, origin, fromText, messages[i]);
    put(&out, "\0", 2);  // a message type of 0 ends the packet
    flush(&out);
    // On the disk before the journal may say its lines are sent.
    if (!out.failed && !dosCommit(out.handle)) {
        out.failed = true;
        out.error = dosLastError();
    }
    if (!dosClose(out.handle) && !out.failed) {
        out.failed = true;
        out.error = dosLastError();
    }
    if (out.failed) {
        dosDelete(path);
        describeFailure(why, whySize, "cannot write the packet %s: %s", path, fileErrorText(out.error));
        return false;
    }
    return true;
}

bool publishPacket(const char* tempPath, const char* dir, uint32_t nameSeed, char* finalPath,
                   size_t finalSize, char* why, size_t whySize) {
    constexpr int kAttempts = 4096;
    char path[4200];
    for (int i = 0; i < kAttempts; ++i) {
        uint32_t name = nameSeed + static_cast<uint32_t>(i);
        char file[16];
        std::snprintf(file, sizeof file, "%08x.pkt", name);
        if (!dosJoinPath(dir, file, path, sizeof path)) {
            describeFailure(why, whySize, "the outbound directory's path is too long");
            return false;
        }
        if (dosRename(tempPath, path)) {
            if (finalPath != nullptr && finalSize > 0) std::snprintf(finalPath, finalSize, "%s", path);
            return true;
        }
        if (dosLastError() != kDosFileExists) {
            describeFailure(why, whySize, "cannot move the packet into %s: %s", dir, lastFileError());
            return false;
        }
    }
    describeFailure(why, whySize, "no free packet name in %s", dir);
    return false;
}
