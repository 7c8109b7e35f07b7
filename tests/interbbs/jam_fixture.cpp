#include "tests/interbbs/jam_fixture.h"

#include <cctype>
#include <fcntl.h>
#include <unistd.h>

#include "interbbs/crc32.h"
#include "tests/support/temp_dir.h"

namespace {

void put16(std::string* s, uint16_t v) {
    s->push_back(static_cast<char>(v & 0xFF));
    s->push_back(static_cast<char>(v >> 8));
}

void put32(std::string* s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

// JAM's CRC: CRC-32 without the final inversion, of the lower-case text.
uint32_t jamCrc(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ~crc32(lower.data(), lower.size());
}

std::string fieldOf(const JamFixtureMessage& m, uint16_t id) {
    for (const JamSubfield& f : m.subfields) {
        if (f.id == id) return f.data;
    }
    return "";
}

}  // namespace

JamFiles buildJamBase(const std::vector<JamFixtureMessage>& messages, uint32_t baseNumber, bool lying) {
    JamFiles f;
    uint32_t active = 0;
    for (const JamFixtureMessage& m : messages) active += !m.noHeader && !(m.attribute & 0x80000000u);
    f.jhr = "JAM";
    f.jhr.push_back('\0');
    put32(&f.jhr, 1767225600);                 // created
    put32(&f.jhr, 7);                          // modification counter
    put32(&f.jhr, lying ? 4242 : active);      // active messages
    put32(&f.jhr, 0xFFFFFFFF);                 // no password
    put32(&f.jhr, baseNumber);
    f.jhr.resize(1024, '\0');
    uint32_t number = baseNumber;
    for (const JamFixtureMessage& m : messages) {
        if (m.noHeader) {
            put32(&f.jdx, 0xFFFFFFFF);
            put32(&f.jdx, 0xFFFFFFFF);
            ++number;
            continue;
        }
        std::string fields;
        for (const JamSubfield& sf : m.subfields) {
            put16(&fields, sf.id);
            put16(&fields, 0);
            put32(&fields, static_cast<uint32_t>(sf.data.size()));
            fields += sf.data;
        }
        uint32_t offset = static_cast<uint32_t>(f.jhr.size());
        std::string msgid = fieldOf(m, 4);
        f.jhr += "JAM";
        f.jhr.push_back('\0');
        put16(&f.jhr, 1);                                      // revision
        put16(&f.jhr, 0);
        put32(&f.jhr, static_cast<uint32_t>(fields.size()));
        put32(&f.jhr, 0);                                      // times read
        put32(&f.jhr, lying ? 0x13572468u * number : jamCrc(msgid));
        put32(&f.jhr, lying ? 0x2468ACE0u + number : 0xFFFFFFFF);  // REPLY CRC
        put32(&f.jhr, 0);                                      // reply to
        put32(&f.jhr, 0);                                      // first reply
        put32(&f.jhr, 0);                                      // next reply
        put32(&f.jhr, m.dateWritten);
        put32(&f.jhr, m.dateWritten + 60);                     // received
        put32(&f.jhr, m.dateWritten + 60);                     // processed
        put32(&f.jhr, number);
        put32(&f.jhr, m.attribute);
        put32(&f.jhr, 0);                                      // attribute 2
        put32(&f.jhr, static_cast<uint32_t>(f.jdt.size()));    // text offset
        put32(&f.jhr, static_cast<uint32_t>(m.text.size()));
        put32(&f.jhr, 0xFFFFFFFF);                             // no password
        put32(&f.jhr, 0);                                      // cost
        f.jhr += fields;
        f.jdt += m.text;
        put32(&f.jdx, lying ? 0xDEADBEEFu ^ number : jamCrc(fieldOf(m, 3)));
        put32(&f.jdx, offset);
        ++number;
    }
    return f;
}

void writeJamBase(const std::string& basePath, const JamFiles& files) {
    writeFileBytes(basePath + ".jhr", files.jhr);
    writeFileBytes(basePath + ".jdt", "");
    int fd = open((basePath + ".jdt").c_str(), O_WRONLY);
    if (fd >= 0) {
        // A short write shows in the test that reads the base.
        ssize_t put = pwrite(fd, files.jdt.data(), files.jdt.size(), files.jdtHole);
        (void)put;
        close(fd);
    }
    writeFileBytes(basePath + ".jdx", files.jdx);
    writeFileBytes(basePath + ".jlr", files.jlr);
}

JamFixtureMessage onelinerJamMessage(const std::string& author, const std::string& source,
                                     const std::string& text, const std::string& msgid) {
    JamFixtureMessage m;
    m.subfields = {{2, author},
                   {3, "IBBS1LINE"},
                   {6, "InterBBS Oneliner"},
                   {0, "21:1/101"},
                   {4, msgid},
                   {7, "Mystic 1.12"},
                   {2000, "TZUTC: 0100"},
                   {2000, "CHRS: CP437 2"},
                   {2002, "1/101 100"}};
    m.text = "Author: " + author + "\rSource: " + source + "\rOneliner: " + text + "\r--- Mystic\r * Origin: " +
             source + " (21:1/101)\r";
    return m;
}

void moveJamTextBehindHole(JamFiles* files, uint32_t hole) {
    for (size_t i = 0; i * 8 < files->jdx.size(); ++i) {
        uint32_t offset = get32(files->jdx, i * 8 + 4);
        if (offset == 0xFFFFFFFF) continue;
        uint32_t text = get32(files->jhr, offset + 60) + hole;
        for (int b = 0; b < 4; ++b) files->jhr[offset + 60 + b] = static_cast<char>((text >> (8 * b)) & 0xFF);
    }
    files->jdtHole = hole;
}

uint32_t jamHeaderOffset(const JamFiles& files, uint32_t index) { return get32(files.jdx, index * 8 + 4); }
