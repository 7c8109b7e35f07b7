// Reading JAM bases: messages found by their subfields whatever their order,
// CRCs and counts that lie ignored, and every broken, cut or lying file
// reported as damage, never followed.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "interbbs/jam_reader.h"
#include "platform/dos_syscalls.h"
#include "tests/interbbs/jam_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

void put32At(std::string* s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Three messages: a one-liner as crashmail stores it, another message in the
// echo, and a one-liner whose subfields come in another order.
std::vector<JamFixtureMessage> threeMessages() {
    JamFixtureMessage other;
    other.subfields = {{2, "ibbslastcall"}, {3, "All"}, {6, "ibbslastcall-data"}, {4, "21:1/102 0000beef"}};
    other.text = ">>> BEGIN\r...\r>>> END\r";
    JamFixtureMessage reversed = onelinerJamMessage("Bob", "Far BBS", "Second line", "21:1/101 00000002");
    std::vector<JamSubfield> backwards(reversed.subfields.rbegin(), reversed.subfields.rend());
    reversed.subfields = backwards;
    reversed.subfields.push_back({2000, "CHRS: UTF-8 4"});  // only the first CHRS counts
    return {onelinerJamMessage("Anna", "Far BBS", "First line", "21:1/101 00000001"), other, reversed};
}

struct Read {
    JamReadResult result;
    JamMessage message;
    std::string text;
    std::string why;
};

// Opens the base and reads every index record.
std::vector<Read> readAll(const std::string& base, JamOpenResult* opened = nullptr) {
    std::vector<Read> all;
    char why[256] = "";
    JamOpenResult r = openJamBase(base.c_str(), 0, why, sizeof why);
    if (opened != nullptr) *opened = r;
    if (r != kJamOpened) return all;
    for (uint32_t i = 0; i < jamIndexCount(); ++i) {
        Read one;
        why[0] = '\0';
        one.result = readJamMessage(i, &one.message, why, sizeof why);
        one.text.assign(one.message.text, one.message.textLength);
        one.why = why;
        all.push_back(one);
    }
    closeJamBase();
    return all;
}

TEST(JamReader, MessagesAsTossersStoreThem) {
    for (bool lying : {false, true}) {
        TempDir tmp;
        std::string base = tmp.path() + "/fsx_dat";
        writeJamBase(base, buildJamBase(threeMessages(), 41, lying));
        std::vector<Read> all = readAll(base);
        ASSERT_EQ(all.size(), 3u) << "lying " << lying;
        for (const Read& r : all) ASSERT_EQ(r.result, kJamMessageRead) << r.why;
        EXPECT_EQ(all[0].message.number, 41u);
        EXPECT_STREQ(all[0].message.sender, "Anna");
        EXPECT_STREQ(all[0].message.receiver, "IBBS1LINE");
        EXPECT_STREQ(all[0].message.subject, "InterBBS Oneliner");
        EXPECT_STREQ(all[0].message.msgid, "21:1/101 00000001");
        EXPECT_STREQ(all[0].message.originAddress, "21:1/101");
        EXPECT_STREQ(all[0].message.charset, "CP437 2");
        EXPECT_EQ(all[0].message.attribute, 0x01000000u);
        EXPECT_EQ(all[0].text, "Author: Anna\rSource: Far BBS\rOneliner: First line\r--- Mystic\r"
                               " * Origin: Far BBS (21:1/101)\r");
        EXPECT_EQ(all[1].message.number, 42u);
        EXPECT_STREQ(all[1].message.receiver, "All");
        EXPECT_STREQ(all[2].message.sender, "Bob");
        EXPECT_STREQ(all[2].message.receiver, "IBBS1LINE");
        EXPECT_STREQ(all[2].message.msgid, "21:1/101 00000002");
        EXPECT_STREQ(all[2].message.charset, "CP437 2");
    }
}

TEST(JamReader, GoneMessages) {
    std::vector<JamFixtureMessage> messages = threeMessages();
    messages[0].attribute |= kJamDeleted;
    messages[1].noHeader = true;
    TempDir tmp;
    std::string base = tmp.path() + "/b";
    writeJamBase(base, buildJamBase(messages));
    std::vector<Read> all = readAll(base);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].result, kJamMessageGone);
    EXPECT_EQ(all[1].result, kJamMessageGone);
    EXPECT_EQ(all[2].result, kJamMessageRead);
    EXPECT_EQ(all[2].message.number, 3u);
}

TEST(JamReader, BrokenBases) {
    TempDir tmp;
    const JamFiles good = buildJamBase(threeMessages());
    struct Case {
        const char* what;
        JamOpenResult result;
        std::function<void(const std::string& base)> make;
    };
    const Case cases[] = {
        {"no base yet", kJamNoBase, [](const std::string&) {}},
        {"a directory as .jhr", kJamBroken, [](const std::string& b) { mkdir((b + ".jhr").c_str(), 0755); }},
        {"a FIFO as .jhr", kJamBroken, [](const std::string& b) { mkfifo((b + ".jhr").c_str(), 0644); }},
        {"no .jdx", kJamBroken,
         [&](const std::string& b) { writeFileBytes(b + ".jhr", good.jhr); writeFileBytes(b + ".jdt", good.jdt); }},
        {"no .jdt", kJamBroken,
         [&](const std::string& b) { writeFileBytes(b + ".jhr", good.jhr); writeFileBytes(b + ".jdx", good.jdx); }},
        {"a .jhr shorter than its header", kJamBroken,
         [&](const std::string& b) {
             writeJamBase(b, good);
             writeFileBytes(b + ".jhr", good.jhr.substr(0, 1023));
         }},
        {"not a JAM header", kJamBroken,
         [&](const std::string& b) {
             JamFiles f = good;
             f.jhr[1] = 'X';
             writeJamBase(b, f);
         }},
        {"a good base", kJamOpened, [&](const std::string& b) { writeJamBase(b, good); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string base = tmp.path() + "/base" + std::to_string(n++);
        c.make(base);
        char why[256] = "";
        EXPECT_EQ(openJamBase(base.c_str(), 0, why, sizeof why), c.result) << c.what;
        if (c.result != kJamOpened) {
            EXPECT_NE(std::string(why), "") << c.what;
            EXPECT_EQ(jamIndexCount(), 0u) << c.what;
        }
        closeJamBase();
    }
}

TEST(JamReader, ABasePastTwoGibibytesIsRead) {
    TempDir tmp;
    // The texts past 2 GiB of .jdt (of 32 offset bits, JAM's limit is 4 GiB).
    JamFiles files = buildJamBase(threeMessages());
    moveJamTextBehindHole(&files, (uint32_t{1} << 31) + 4096);
    writeJamBase(tmp.path() + "/big", files);
    JamOpenResult opened = kJamFailed;
    std::vector<Read> all = readAll(tmp.path() + "/big", &opened);
    ASSERT_EQ(opened, kJamOpened);
    ASSERT_EQ(all.size(), 3u);
    for (const Read& r : all) EXPECT_EQ(r.result, kJamMessageRead) << r.why;
    EXPECT_NE(all[2].text.find("Oneliner: Second line"), std::string::npos) << all[2].text;
}

TEST(JamReader, LyingHeadersAreDamage) {
    struct Case {
        const char* what;
        std::function<void(JamFiles* f, uint32_t header)> spoil;  // spoils message 1
    };
    const Case cases[] = {
        {"subfields of 4 GB", [](JamFiles* f, uint32_t h) { put32At(&f->jhr, h + 8, 0xFFFFFFFF); }},
        {"subfields beyond the limit",
         [](JamFiles* f, uint32_t h) { put32At(&f->jhr, h + 8, kJamSubfieldLimit + 1); }},
        {"subfields past the file's end", [](JamFiles* f, uint32_t h) { put32At(&f->jhr, h + 8, 5000); }},
        {"a subfield longer than the subfields",
         [](JamFiles* f, uint32_t h) { put32At(&f->jhr, h + 76 + 4, 0x7FFFFFF0); }},
        {"text of 4 GB", [](JamFiles* f, uint32_t h) { put32At(&f->jhr, h + 64, 0xFFFFFFFF); }},
        {"text past the file's end", [](JamFiles* f, uint32_t h) { put32At(&f->jhr, h + 60, 0xFFFFFFF0); }},
        {"a 1 MB body",
         [](JamFiles* f, uint32_t h) {
             put32At(&f->jhr, h + 60, static_cast<uint32_t>(f->jdt.size()));
             put32At(&f->jhr, h + 64, 1u << 20);
             f->jdt += "Author: x\rSource: y\rOneliner: " + std::string(1u << 20, 'z');
         }},
        {"an index pointing into the base header", [](JamFiles* f, uint32_t) { put32At(&f->jdx, 12, 16); }},
        {"an index pointing past the file", [](JamFiles* f, uint32_t) { put32At(&f->jdx, 12, 0x7FFFFF00); }},
        {"no JAM signature", [](JamFiles* f, uint32_t h) { f->jhr[h] = 'j'; }},
        {"another revision", [](JamFiles* f, uint32_t h) { f->jhr[h + 4] = 2; }},
    };
    for (const Case& c : cases) {
        TempDir tmp;
        JamFiles f = buildJamBase(threeMessages());
        c.spoil(&f, jamHeaderOffset(f, 1));
        writeJamBase(tmp.path() + "/b", f);
        std::vector<Read> all = readAll(tmp.path() + "/b");
        ASSERT_EQ(all.size(), 3u) << c.what;
        EXPECT_EQ(all[0].result, kJamMessageRead) << c.what;
        EXPECT_EQ(all[1].result, kJamMessageDamaged) << c.what;
        EXPECT_NE(all[1].why, "") << c.what;
        EXPECT_EQ(all[1].text, "") << c.what;
        EXPECT_EQ(all[2].result, kJamMessageRead) << c.what;
        EXPECT_STREQ(all[2].message.sender, "Bob") << c.what;
    }
}

TEST(JamReader, LongMsgidIsDamage) {
    std::vector<JamFixtureMessage> messages = threeMessages();
    messages[0].subfields[4].data = "21:1/101 " + std::string(200, '7');
    TempDir tmp;
    writeJamBase(tmp.path() + "/b", buildJamBase(messages));
    std::vector<Read> all = readAll(tmp.path() + "/b");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].result, kJamMessageDamaged);
    EXPECT_STREQ(all[0].message.msgid, "");
    EXPECT_STREQ(all[0].message.receiver, "IBBS1LINE");  // read before the MSGID
    EXPECT_EQ(all[1].result, kJamMessageRead);
}

TEST(JamReader, EveryCutOfEveryFile) {
    // A tosser that died half-way, or a copy cut short: at every length of
    // each file, every message reads whole or is reported, never wrong.
    const JamFiles good = buildJamBase(threeMessages());
    TempDir whole;
    writeJamBase(whole.path() + "/b", good);
    const std::vector<Read> expected = readAll(whole.path() + "/b");
    ASSERT_EQ(expected.size(), 3u);
    for (int file = 0; file < 3; ++file) {
        const std::string& bytes = file == 0 ? good.jhr : file == 1 ? good.jdt : good.jdx;
        for (size_t length = 0; length < bytes.size(); ++length) {
            JamFiles f = good;
            (file == 0 ? f.jhr : file == 1 ? f.jdt : f.jdx).resize(length);
            TempDir tmp;
            writeJamBase(tmp.path() + "/b", f);
            JamOpenResult opened;
            std::vector<Read> all = readAll(tmp.path() + "/b", &opened);
            if (opened != kJamOpened) {
                EXPECT_TRUE(file == 0 && length < 1024) << "file " << file << " cut at " << length;
                continue;
            }
            EXPECT_EQ(all.size(), file == 2 ? length / 8 : 3u) << "file " << file << " cut at " << length;
            for (size_t i = 0; i < all.size(); ++i) {
                if (all[i].result != kJamMessageRead) {
                    EXPECT_EQ(all[i].result, kJamMessageDamaged);
                    continue;
                }
                EXPECT_EQ(all[i].text, expected[i].text) << "file " << file << " cut at " << length;
                EXPECT_STREQ(all[i].message.msgid, expected[i].message.msgid);
                EXPECT_STREQ(all[i].message.receiver, expected[i].message.receiver);
            }
        }
    }
}

// A base is read in large pieces: a whole window of each file at one seek
// and one read, not each message's four pieces one by one; read in any
// order, every message reads as it does in order.
TEST(JamReader, ABaseIsReadInLargePieces) {
    std::vector<JamFixtureMessage> messages;
    for (int i = 0; i < 3000; ++i) {
        char msgid[32];
        std::snprintf(msgid, sizeof msgid, "21:1/101 %08x", i + 1);
        messages.push_back(onelinerJamMessage("Writer " + std::to_string(i), "Far BBS", "Line " + std::to_string(i), msgid));
    }
    const JamFiles files = buildJamBase(messages);
    TempDir tmp;
    writeJamBase(tmp.path() + "/b", files);
    dosResetSyscalls();
    const std::vector<Read> all = readAll(tmp.path() + "/b");
    ASSERT_EQ(all.size(), messages.size());
    // Each window of 64 KiB of the index and 256 KiB of the other two is a
    // seek and a read; opening and closing the base take some twenty calls.
    auto windows = [](size_t bytes, size_t window) { return (bytes + window - 1) / window; };
    const long pieces = 2 * static_cast<long>(windows(files.jdx.size(), 64 * 1024) + windows(files.jhr.size(), 256 * 1024) +
                                              windows(files.jdt.size(), 256 * 1024));
    EXPECT_LE(dosSyscallCount(), pieces + 30) << "for " << all.size() << " messages";
    for (const Read& r : all) ASSERT_EQ(r.result, kJamMessageRead) << r.why;

    char why[256];
    ASSERT_EQ(openJamBase((tmp.path() + "/b").c_str(), 0, why, sizeof why), kJamOpened) << why;
    for (uint32_t i = jamIndexCount(); i-- > 0;) {
        JamMessage m;
        ASSERT_EQ(readJamMessage(i, &m, why, sizeof why), kJamMessageRead) << i;
        EXPECT_EQ(std::string(m.text, m.textLength), all[i].text) << i;
        EXPECT_STREQ(m.msgid, all[i].message.msgid) << i;
    }
    closeJamBase();
}

// A process other than this one, holding the JAM lock as crashmail does:
// a POSIX write lock on byte 0 of .jhr.
class LockHolder {
public:
    explicit LockHolder(const std::string& jhr) {
        int ready[2], release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(release[1]);  // so that the parent's close is the end of the pipe
            int fd = open(jhr.c_str(), O_RDWR);
            struct flock lock = {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = 0;
            lock.l_len = 1;
            char ok = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
            (void)!write(ready[1], &ok, 1);
            char c;
            (void)!read(release[0], &c, 1);
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        release_ = release[1];
        char ok = 'n';
        (void)!read(ready[0], &ok, 1);
        close(ready[0]);
        locked_ = ok == 'y';
    }
    ~LockHolder() { letGo(); }
    bool locked() const { return locked_; }
    void letGo() {
        if (pid_ <= 0) return;
        close(release_);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool locked_ = false;
};

// Whether another process could take the JAM lock now.
bool othersCanLock(const std::string& jhr) {
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(jhr.c_str(), O_RDWR);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0;
        lock.l_len = 1;
        _exit(fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(JamReader, HoldsTheTossersLock) {
    TempDir tmp;
    std::string base = tmp.path() + "/b";
    writeJamBase(base, buildJamBase(threeMessages()));
    {
        LockHolder tosser(base + ".jhr");
        ASSERT_TRUE(tosser.locked());
        char why[256] = "";
        EXPECT_EQ(openJamBase(base.c_str(), 30, why, sizeof why), kJamBusy);
        EXPECT_NE(std::string(why).find("locked"), std::string::npos) << why;
        tosser.letGo();
        EXPECT_EQ(openJamBase(base.c_str(), 30, why, sizeof why), kJamOpened) << why;
    }
    // While the base is open, a tosser waits; afterwards it may write.
    EXPECT_FALSE(othersCanLock(base + ".jhr"));
    closeJamBase();
    EXPECT_TRUE(othersCanLock(base + ".jhr"));
}

}  // namespace
