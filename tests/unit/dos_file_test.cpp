#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos_file.h"
#include "platform/dos_syscalls.h"
#include "tests/support/temp_dir.h"

namespace {

class DosFile : public ::testing::Test {
protected:
    void TearDown() override {
        dosCloseAll();
        dosResetSyscalls();
        for (const char* held : {"data", "link", "missing"}) dosReleaseDirectory(door(held).c_str());
    }
    // The door's form of a file in the temp dir: backslash before the name.
    std::string door(const std::string& name) const { return dir.path() + "\\" + name; }
    std::string native(const std::string& name) const { return dir.path() + "/" + name; }

    TempDir dir;
};

const char* accessName(DosAccess a) {
    return a == kDosRead ? "read" : a == kDosWrite ? "write" : "read-write";
}
const char* shareName(DosShare s) {
    return s == kDosDenyAll ? "deny-all" : s == kDosDenyWrite ? "deny-write" : s == kDosDenyRead ? "deny-read" : "deny-none";
}

TEST(DosErrors, FromErrno) {
    const struct {
        int err;
        DosError dos;
    } cases[] = {
        {ENOENT, kDosFileNotFound},      {ENOTDIR, kDosPathNotFound},    {ENAMETOOLONG, kDosPathNotFound},
        {ELOOP, kDosPathNotFound},       {EMFILE, kDosTooManyOpenFiles}, {ENFILE, kDosTooManyOpenFiles},
        {EACCES, kDosAccessDenied},      {EPERM, kDosAccessDenied},      {EISDIR, kDosAccessDenied},
        {EBADF, kDosInvalidHandle},      {ENOMEM, kDosNoMemory},         {EXDEV, kDosNotSameDevice},
        {EROFS, kDosWriteProtected},     {EAGAIN, kDosLockViolation},    {ENOSPC, kDosDiskFull},
        {EDQUOT, kDosDiskFull},          {EFBIG, kDosDiskFull},          {EEXIST, kDosFileExists},
        {ENOTEMPTY, kDosFileExists},     {EINVAL, kDosInvalidParameter}, {EIO, kDosGeneralFailure},
        {0, kDosOk},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dosErrorFromErrno(c.err), c.dos) << "errno " << c.err << " (" << std::strerror(c.err) << ")";
    }
}

TEST(DosErrors, NotFoundIsAMissingFileOrAMissingDirectory) {
    const struct {
        DosError error;
        bool notFound;
    } cases[] = {
        {kDosFileNotFound, true},    {kDosPathNotFound, true},     {kDosOk, false},
        {kDosAccessDenied, false},   {kDosFileExists, false},      {kDosSharingViolation, false},
        {kDosGeneralFailure, false}, {kDosInvalidParameter, false},
    };
    for (const auto& c : cases) EXPECT_EQ(dosNotFound(c.error), c.notFound) << "error " << c.error;
}

TEST(DosPaths, BackslashesBecomeSlashes) {
    const struct {
        const char* door;
        const char* native;
    } cases[] = {
        {"/bbs/tavi\\TAVI_1LN.1", "/bbs/tavi/TAVI_1LN.1"},
        {"/bbs/tavi/\\TAVI_1LN.1", "/bbs/tavi//TAVI_1LN.1"},  // data dir given with its separator
        {"data\\sub\\TAVI_HST.LOG", "data/sub/TAVI_HST.LOG"},
        {"", ""},
    };
    for (const auto& c : cases) {
        char out[64];
        ASSERT_TRUE(dosNativePath(c.door, out, sizeof out)) << c.door;
        EXPECT_STREQ(out, c.native) << c.door;
    }
}

TEST(DosPaths, NamesJoinTheirDirectoryWithTheMachinesSeparator) {
    const struct {
        const char* dir;
        const char* name;
        const char* joined;
    } cases[] = {
        {"/bbs/tavi/data", "TAVI_1LN.1", "/bbs/tavi/data/TAVI_1LN.1"},
        {"/bbs/tavi/data/", "TAVI_HST.LOG", "/bbs/tavi/data/TAVI_HST.LOG"},  // given with its separator
        {"data", "TAVI.LCK", "data/TAVI.LCK"},                                // relative to where tavi runs
        {"/", "TAVI.LCK", "/TAVI.LCK"},
        {"", "TAVI.LCK", "/TAVI.LCK"},                                        // as the DOS door's "\\TAVI.LCK"
        {"D:\\BBS\\", "TAVI.INI", "D:\\BBS\\TAVI.INI"},                        // a DOS path keeps its own
        {"/bbs/tavi/data", "", "/bbs/tavi/data/"},
    };
    for (const auto& c : cases) {
        char out[64];
        ASSERT_TRUE(dosJoinPath(c.dir, c.name, out, sizeof out)) << c.dir;
        EXPECT_STREQ(out, c.joined) << c.dir;
    }
    char out[8];
    EXPECT_TRUE(dosJoinPath("ab", "cdef", out, sizeof out));  // 7 bytes and the NUL
    EXPECT_FALSE(dosJoinPath("ab", "cdefg", out, sizeof out));
}

TEST(DosPaths, TooLongForTheBufferFails) {
    char out[8];
    EXPECT_TRUE(dosNativePath("a\\b\\cde", out, sizeof out));  // 7 bytes and the NUL
    EXPECT_FALSE(dosNativePath("a\\b\\cdef", out, sizeof out));
}

TEST_F(DosFile, DataDirWithTrailingSeparatorWorks) {
    std::string path = dir.path() + "/\\TAVI_1LN.1";
    int h = dosCreate(path.c_str());
    ASSERT_GE(h, 0);
    EXPECT_EQ(dosWrite(h, "abc", 3), 3);
    EXPECT_TRUE(dosClose(h));
    EXPECT_TRUE(dosExists(path.c_str()));
    EXPECT_EQ(readFileBytes(native("TAVI_1LN.1")), "abc");
}

TEST_F(DosFile, LongPathsFailAsMissingFiles) {
    for (size_t length : {300u, 5000u, 100000u}) {
        std::string path = dir.path() + "\\" + std::string(length, 'x');
        EXPECT_FALSE(dosExists(path.c_str())) << length;
        EXPECT_EQ(dosOpen(path.c_str(), kDosRead, kDosDenyNone), -1) << length;
        EXPECT_EQ(dosCreate(path.c_str()), -1) << length;
        EXPECT_EQ(dosStreamOpen(path.c_str()), nullptr) << length;
        EXPECT_FALSE(dosDelete(path.c_str())) << length;
        EXPECT_FALSE(dosRename(path.c_str(), door("b").c_str())) << length;
        EXPECT_TRUE(dosLastError() == kDosPathNotFound || dosLastError() == kDosFileNotFound) << length;
    }
}

// Paths of any length the system takes work in every call, short ones and
// those longer than a few hundred bytes alike (the layer keeps the two in
// different places).
TEST_F(DosFile, PathsOfEveryLengthTheSystemTakesWork) {
    std::string nativeDir = dir.path();
    std::string doorDir = dir.path();
    for (size_t target : {200u, 300u, 1000u, 3500u}) {
        while (nativeDir.size() < target) {
            std::string part(std::min<size_t>(200, target - nativeDir.size() + 1), 'd');
            nativeDir += "/" + part;
            doorDir += "\\" + part;
            ASSERT_EQ(mkdir(nativeDir.c_str(), 0755), 0) << nativeDir.size();
        }
        std::string file = doorDir + "\\TAVI_1LN.1";
        int h = dosCreate(file.c_str());
        ASSERT_GE(h, 0) << file.size();
        EXPECT_EQ(dosWrite(h, "abc", 3), 3);
        EXPECT_TRUE(dosClose(h));
        char bytes[8];
        EXPECT_EQ(dosReadFile(file.c_str(), bytes, sizeof bytes), 3) << file.size();
        EXPECT_TRUE(dosRename(file.c_str(), (doorDir + "\\TAVI_1LN.2").c_str())) << file.size();
        EXPECT_TRUE(dosDelete((doorDir + "\\TAVI_1LN.2").c_str())) << file.size();
        EXPECT_FALSE(dosExists(file.c_str()));
    }
}

TEST_F(DosFile, ExistsOnlyForRegularFiles) {
    writeFileBytes(native("file"), "x");
    ASSERT_EQ(mkdir(native("dir").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(native("fifo").c_str(), 0600), 0);
    EXPECT_TRUE(dosExists(door("file").c_str()));
    EXPECT_FALSE(dosExists(door("dir").c_str()));
    EXPECT_FALSE(dosExists(door("fifo").c_str()));
    EXPECT_FALSE(dosExists(door("missing").c_str()));
    // Opening something that is not a file fails at once, a FIFO included.
    EXPECT_EQ(dosOpen(door("dir").c_str(), kDosRead, kDosDenyNone), -1);
    EXPECT_EQ(dosOpen(door("fifo").c_str(), kDosRead, kDosDenyNone), -1);
    EXPECT_EQ(dosLastError(), kDosAccessDenied);
}

TEST_F(DosFile, OpenMissingFileIsFileNotFound) {
    EXPECT_EQ(dosOpen(door("missing").c_str(), kDosWrite, kDosDenyWrite), -1);
    EXPECT_EQ(dosLastError(), kDosFileNotFound);
}

TEST_F(DosFile, ReadWriteSeekLength) {
    int h = dosCreate(door("f").c_str());
    ASSERT_GE(h, 0);
    EXPECT_EQ(dosWrite(h, "hello world", 11), 11);
    EXPECT_EQ(dosFileLength(h), 11);
    EXPECT_EQ(dosSeek(h, 6, kDosSeekSet), 6);
    char buf[16] = {};
    EXPECT_EQ(dosRead(h, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "world");
    EXPECT_EQ(dosRead(h, buf, sizeof buf), 0);
    EXPECT_EQ(dosSeek(h, -5, kDosSeekEnd), 6);
    EXPECT_EQ(dosSeek(h, 0, kDosSeekEnd), 11);
    EXPECT_EQ(dosWrite(h, "!", 1), 1);
    EXPECT_EQ(dosWrite(h, "", 0), 0);
    EXPECT_EQ(dosFileLength(h), 12);
    EXPECT_TRUE(dosClose(h));
    EXPECT_EQ(readFileBytes(native("f")), "hello world!");
}

TEST_F(DosFile, AccessIsKeptToWhatWasAsked) {
    writeFileBytes(native("f"), "data");
    char buf[4];
    int r = dosOpen(door("f").c_str(), kDosRead, kDosDenyNone);
    int w = dosOpen(door("f").c_str(), kDosWrite, kDosDenyNone);
    ASSERT_GE(r, 0);
    ASSERT_GE(w, 0);
    EXPECT_EQ(dosWrite(r, "x", 1), -1);
    EXPECT_EQ(dosLastError(), kDosAccessDenied);
    EXPECT_EQ(dosRead(w, buf, 1), -1);
    EXPECT_EQ(dosLastError(), kDosAccessDenied);
    EXPECT_EQ(readFileBytes(native("f")), "data");
}

TEST_F(DosFile, UnknownHandlesAreInvalid) {
    char buf[1];
    for (int h : {-1, 0, 1, 2, 9999}) {
        EXPECT_EQ(dosRead(h, buf, 1), -1) << h;
        EXPECT_EQ(dosLastError(), kDosInvalidHandle) << h;
        EXPECT_FALSE(dosClose(h)) << h;
    }
}

TEST_F(DosFile, CreateTruncatesAnExistingFile) {
    writeFileBytes(native("f"), "old contents");
    int h = dosCreate(door("f").c_str());
    ASSERT_GE(h, 0);
    EXPECT_EQ(dosFileLength(h), 0);
    EXPECT_EQ(dosWrite(h, "new", 3), 3);
    EXPECT_TRUE(dosClose(h));
    EXPECT_EQ(readFileBytes(native("f")), "new");
}

TEST_F(DosFile, CreateLeavesAFileHeldDenyWriteAlone) {
    writeFileBytes(native("f"), "held");
    int held = dosOpen(door("f").c_str(), kDosWrite, kDosDenyWrite);
    ASSERT_GE(held, 0);
    EXPECT_EQ(dosCreate(door("f").c_str()), -1);
    EXPECT_EQ(dosLastError(), kDosSharingViolation);
    EXPECT_EQ(readFileBytes(native("f")), "held");
}

TEST_F(DosFile, CreateNewRefusesAnExistingName) {
    writeFileBytes(native("f"), "keep me");
    EXPECT_EQ(dosCreateNew(door("f").c_str()), -1);
    EXPECT_EQ(dosLastError(), kDosFileExists);
    EXPECT_EQ(readFileBytes(native("f")), "keep me");

    int h = dosCreateNew(door("g").c_str());
    ASSERT_GE(h, 0);
    EXPECT_EQ(dosWrite(h, "fresh", 5), 5);
    EXPECT_TRUE(dosClose(h));
    EXPECT_EQ(readFileBytes(native("g")), "fresh");
}

TEST_F(DosFile, RenameNeverReplaces) {
    writeFileBytes(native("a"), "from a");
    writeFileBytes(native("b"), "target b");
    EXPECT_FALSE(dosRename(door("a").c_str(), door("b").c_str()));
    EXPECT_EQ(dosLastError(), kDosFileExists);
    EXPECT_EQ(readFileBytes(native("a")), "from a");
    EXPECT_EQ(readFileBytes(native("b")), "target b");

    EXPECT_TRUE(dosRename(door("a").c_str(), door("c").c_str()));
    EXPECT_FALSE(fileExists(native("a")));
    EXPECT_EQ(readFileBytes(native("c")), "from a");

    EXPECT_FALSE(dosRename(door("missing").c_str(), door("d").c_str()));
    EXPECT_EQ(dosLastError(), kDosFileNotFound);
}

int renameUnsupported(const char*, const char*) {
    errno = ENOSYS;
    return -1;
}

TEST_F(DosFile, RenameWithoutNoReplaceFallsBackToLink) {
    ASSERT_TRUE(dosSetSyscall("renameat2", reinterpret_cast<DosSyscallPtr>(renameUnsupported)));
    writeFileBytes(native("a"), "from a");
    writeFileBytes(native("b"), "target b");
    EXPECT_FALSE(dosRename(door("a").c_str(), door("b").c_str()));
    EXPECT_EQ(dosLastError(), kDosFileExists);
    EXPECT_EQ(readFileBytes(native("b")), "target b");
    EXPECT_TRUE(dosRename(door("a").c_str(), door("c").c_str()));
    EXPECT_FALSE(fileExists(native("a")));
    EXPECT_EQ(readFileBytes(native("c")), "from a");
}

int swapUnsupported(const char*, const char*) {
    errno = EINVAL;  // as NFS answers RENAME_EXCHANGE
    return -1;
}

TEST_F(DosFile, TwoNamesSwapInOneStepAndAHandleKnowsWhichItHas) {
    writeFileBytes(native("a"), "from a");
    writeFileBytes(native("b"), "from b");
    int h = dosOpen(door("a").c_str(), kDosRead, kDosDenyNone);
    ASSERT_GE(h, 0);
    EXPECT_TRUE(dosHandleIsPath(h, door("a").c_str()));
    EXPECT_FALSE(dosHandleIsPath(h, door("b").c_str()));
    ASSERT_TRUE(dosExchange(door("a").c_str(), door("b").c_str()));
    EXPECT_EQ(readFileBytes(native("a")), "from b");
    EXPECT_EQ(readFileBytes(native("b")), "from a");
    EXPECT_FALSE(dosHandleIsPath(h, door("a").c_str())) << "swapped away";
    EXPECT_TRUE(dosHandleIsPath(h, door("b").c_str()));
    ASSERT_TRUE(dosDelete(door("b").c_str()));
    EXPECT_FALSE(dosHandleIsPath(h, door("b").c_str())) << "deleted";

    EXPECT_FALSE(dosExchange(door("a").c_str(), door("missing").c_str()));
    EXPECT_EQ(dosLastError(), kDosFileNotFound);
    ASSERT_TRUE(dosSetSyscall("exchange", reinterpret_cast<DosSyscallPtr>(swapUnsupported)));
    writeFileBytes(native("b"), "from b");
    EXPECT_FALSE(dosExchange(door("a").c_str(), door("b").c_str()));
    EXPECT_EQ(dosLastError(), kDosInvalidParameter);
    EXPECT_EQ(readFileBytes(native("a")), "from b") << "no stand-in swaps them by halves";
    dosClose(h);
}

// A file's time of writing is read and set through a handle; only an open
// for writing sets it, and a rename keeps it.
TEST_F(DosFile, FileTimesAreReadSetAndKeptByARename) {
    writeFileBytes(native("f"), "x");
    int h = dosOpen(door("f").c_str(), kDosReadWrite, kDosDenyNone);
    ASSERT_GE(h, 0);
    const DosFileTime then = {946684800, 123456789};  // 2000-01-01 00:00 UTC
    ASSERT_TRUE(dosSetFileTime(h, then));
    DosFileTime got = {};
    ASSERT_TRUE(dosFileTime(h, &got));
    EXPECT_EQ(got.seconds, then.seconds);
    EXPECT_EQ(got.nanoseconds, then.nanoseconds);
    EXPECT_FALSE(dosSetFileTime(h, DosFileTime{then.seconds, 1000000000}));
    EXPECT_EQ(dosLastError(), kDosInvalidParameter);
    dosClose(h);

    ASSERT_TRUE(dosRename(door("f").c_str(), door("g").c_str()));
    struct stat st;
    ASSERT_EQ(stat(native("g").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, then.seconds);
    EXPECT_EQ(st.st_mtim.tv_nsec, then.nanoseconds);

    int reader = dosOpen(door("g").c_str(), kDosRead, kDosDenyNone);
    ASSERT_GE(reader, 0);
    EXPECT_FALSE(dosSetFileTime(reader, then));
    EXPECT_EQ(dosLastError(), kDosAccessDenied);
    ASSERT_TRUE(dosFileTime(reader, &got));
    EXPECT_EQ(got.seconds, then.seconds);
    dosClose(reader);
    EXPECT_FALSE(dosFileTime(reader, &got));
    EXPECT_EQ(dosLastError(), kDosInvalidHandle);
}

TEST_F(DosFile, Delete) {
    writeFileBytes(native("f"), "x");
    EXPECT_TRUE(dosDelete(door("f").c_str()));
    EXPECT_FALSE(fileExists(native("f")));
    EXPECT_FALSE(dosDelete(door("f").c_str()));
    EXPECT_EQ(dosLastError(), kDosFileNotFound);
}

// Two opens in one process conflict as two nodes would: the locks belong to
// each open, not to the process.
TEST_F(DosFile, SharingModesBetweenTwoOpens) {
    const struct {
        DosAccess firstAccess;
        DosShare firstShare;
        DosAccess secondAccess;
        DosShare secondShare;
        bool allowed;
    } cases[] = {
        {kDosRead, kDosDenyNone, kDosRead, kDosDenyNone, true},
        {kDosRead, kDosDenyNone, kDosReadWrite, kDosDenyNone, true},
        {kDosReadWrite, kDosDenyNone, kDosReadWrite, kDosDenyNone, true},
        {kDosRead, kDosDenyWrite, kDosRead, kDosDenyNone, true},
        {kDosRead, kDosDenyWrite, kDosRead, kDosDenyWrite, true},
        {kDosRead, kDosDenyWrite, kDosWrite, kDosDenyNone, false},
        {kDosRead, kDosDenyWrite, kDosReadWrite, kDosDenyNone, false},
        {kDosWrite, kDosDenyWrite, kDosRead, kDosDenyNone, true},   // an append and a viewer
        {kDosWrite, kDosDenyWrite, kDosWrite, kDosDenyWrite, false}, // two appends
        {kDosWrite, kDosDenyWrite, kDosWrite, kDosDenyNone, false},
        {kDosWrite, kDosDenyNone, kDosRead, kDosDenyWrite, false},   // denies what the first does
        {kDosWrite, kDosDenyNone, kDosWrite, kDosDenyNone, true},
        {kDosRead, kDosDenyRead, kDosRead, kDosDenyNone, false},
        {kDosRead, kDosDenyRead, kDosWrite, kDosDenyNone, true},
        {kDosRead, kDosDenyNone, kDosWrite, kDosDenyRead, false},
        {kDosWrite, kDosDenyNone, kDosWrite, kDosDenyRead, true},
        {kDosRead, kDosDenyAll, kDosRead, kDosDenyNone, false},
        {kDosRead, kDosDenyAll, kDosWrite, kDosDenyNone, false},
        {kDosWrite, kDosDenyAll, kDosRead, kDosDenyNone, false},
        {kDosRead, kDosDenyNone, kDosRead, kDosDenyAll, false},
        {kDosWrite, kDosDenyNone, kDosRead, kDosDenyAll, false},
    };
    writeFileBytes(native("f"), "shared");
    for (const auto& c : cases) {
        std::string name = std::string(accessName(c.firstAccess)) + "/" + shareName(c.firstShare) + " then " +
                           accessName(c.secondAccess) + "/" + shareName(c.secondShare);
        int first = dosOpen(door("f").c_str(), c.firstAccess, c.firstShare);
        ASSERT_GE(first, 0) << name;
        int second = dosOpen(door("f").c_str(), c.secondAccess, c.secondShare);
        if (c.allowed) {
            EXPECT_GE(second, 0) << name;
        } else {
            EXPECT_EQ(second, -1) << name;
            EXPECT_EQ(dosLastError(), kDosSharingViolation) << name;
        }
        if (second >= 0) dosClose(second);
        dosClose(first);
    }
}

TEST_F(DosFile, ClosingOneOpenKeepsAnothersSharingMode) {
    writeFileBytes(native("f"), "x");
    int holder = dosOpen(door("f").c_str(), kDosRead, kDosDenyWrite);
    int reader = dosOpen(door("f").c_str(), kDosRead, kDosDenyNone);
    ASSERT_GE(holder, 0);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(dosClose(reader));
    EXPECT_EQ(dosOpen(door("f").c_str(), kDosWrite, kDosDenyNone), -1);
    EXPECT_TRUE(dosClose(holder));
    int writer = dosOpen(door("f").c_str(), kDosWrite, kDosDenyNone);
    EXPECT_GE(writer, 0);
}

TEST_F(DosFile, StreamsHonourDenyRead) {
    writeFileBytes(native("f"), "x");
    int holder = dosOpen(door("f").c_str(), kDosWrite, kDosDenyRead);
    ASSERT_GE(holder, 0);
    EXPECT_EQ(dosStreamOpen(door("f").c_str()), nullptr);
    EXPECT_EQ(dosLastError(), kDosSharingViolation);
}

int locksRefused(int, int, struct flock*) {
    errno = EINVAL;
    return -1;
}

TEST_F(DosFile, WithoutLocksEveryOpenIsAllowed) {
    ASSERT_TRUE(dosSetSyscall("fcntl", reinterpret_cast<DosSyscallPtr>(locksRefused)));
    writeFileBytes(native("f"), "x");
    EXPECT_GE(dosOpen(door("f").c_str(), kDosWrite, kDosDenyAll), 0);
    EXPECT_GE(dosOpen(door("f").c_str(), kDosWrite, kDosDenyAll), 0);
}

// Reads one byte from fd within a second; false on time-out or end.
bool readByte(int fd, char* c) {
    struct pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, 1000) == 1 && read(fd, c, 1) == 1;
}

TEST_F(DosFile, DenyWriteHoldsBetweenProcesses) {
    writeFileBytes(native("log"), "entries");
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(10);  // never outlive a lost parent
        int h = dosOpen(door("log").c_str(), kDosWrite, kDosDenyWrite);
        char c = h >= 0 ? 'y' : 'n';
        if (write(toParent[1], &c, 1) != 1) _exit(2);
        readByte(toChild[0], &c);
        dosClose(h);
        c = 'c';
        if (write(toParent[1], &c, 1) != 1) _exit(2);
        _exit(0);
    }
    char c = 0;
    ASSERT_TRUE(readByte(toParent[0], &c));
    ASSERT_EQ(c, 'y');

    EXPECT_EQ(dosOpen(door("log").c_str(), kDosWrite, kDosDenyWrite), -1);
    EXPECT_EQ(dosLastError(), kDosSharingViolation);
    EXPECT_EQ(dosOpen(door("log").c_str(), kDosReadWrite, kDosDenyNone), -1);
    EXPECT_EQ(dosLastError(), kDosSharingViolation);
    int reader = dosOpen(door("log").c_str(), kDosRead, kDosDenyNone);
    EXPECT_GE(reader, 0);
    dosClose(reader);

    c = 'x';
    ASSERT_EQ(write(toChild[1], &c, 1), 1);
    EXPECT_TRUE(readByte(toParent[0], &c));
    EXPECT_EQ(c, 'c');
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    int writer = dosOpen(door("log").c_str(), kDosWrite, kDosDenyWrite);
    EXPECT_GE(writer, 0);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
}

TEST_F(DosFile, StreamGetsStopsAfterLineFeedOrAtSizeLessOne) {
    writeFileBytes(native("f"), std::string("ab\ncdefgh\n\nxy\rz\0q", 17));
    DosStream* s = dosStreamOpen(door("f").c_str());
    ASSERT_NE(s, nullptr);
    const std::string pieces[] = {"ab\n", "cdef", "gh\n", "\n", "xy\rz", std::string("\0q", 2)};
    char buf[5];
    for (const std::string& want : pieces) {
        size_t n = dosStreamGets(buf, sizeof buf, s);
        EXPECT_EQ(std::string(buf, n), want);
        EXPECT_EQ(buf[n], '\0') << want;
    }
    EXPECT_EQ(dosStreamGets(buf, sizeof buf, s), 0u);
    EXPECT_EQ(dosStreamGets(buf, sizeof buf, s), 0u);
    dosStreamClose(s);
}

TEST_F(DosFile, StreamPiecesCrossTheReadBuffer) {
    // Entries of 80 bytes ending in CR alone, one with CR LF, far more than
    // one internal buffer holds.
    std::string log;
    for (int i = 0; i < 200; ++i) {
        std::string entry = std::to_string(i);
        entry.resize(i == 77 ? 78 : 79, '.');
        log += entry + (i == 77 ? "\r\n" : "\r");
    }
    writeFileBytes(native("log"), log);
    DosStream* s = dosStreamOpen(door("log").c_str());
    ASSERT_NE(s, nullptr);
    std::string back;
    char buf[81];
    int pieces = 0;
    for (size_t n; (n = dosStreamGets(buf, sizeof buf, s)) > 0; ++pieces) {
        EXPECT_EQ(n, 80u) << "piece " << pieces;
        back.append(buf, n);
    }
    EXPECT_EQ(pieces, 200);
    EXPECT_EQ(back, log);
    dosStreamClose(s);
}

TEST_F(DosFile, CloseAllClosesLeftovers) {
    writeFileBytes(native("f"), "x");
    int a = dosOpen(door("f").c_str(), kDosRead, kDosDenyWrite);
    int b = dosCreate(door("g").c_str());
    DosStream* s = dosStreamOpen(door("f").c_str());
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_NE(s, nullptr);
    dosCloseAll();
    EXPECT_FALSE(dosClose(a));
    EXPECT_FALSE(dosClose(b));
    EXPECT_EQ(fcntl(a, F_GETFD), -1);
    EXPECT_EQ(fcntl(b, F_GETFD), -1);
    // Nothing holds the file any more.
    EXPECT_GE(dosOpen(door("f").c_str(), kDosWrite, kDosDenyAll), 0);
}

TEST_F(DosFile, FailedCallReportsItsError) {
    writeFileBytes(native("f"), "x");
    const struct {
        int err;
        DosError dos;
    } cases[] = {
        {EACCES, kDosAccessDenied},
        {EMFILE, kDosTooManyOpenFiles},
        {EIO, kDosGeneralFailure},
    };
    for (const auto& c : cases) {
        dosFailNthCall(1, c.err);
        EXPECT_EQ(dosOpen(door("f").c_str(), kDosRead, kDosDenyNone), -1) << std::strerror(c.err);
        EXPECT_EQ(dosLastError(), c.dos) << std::strerror(c.err);
    }
    // An interrupted call is made again.
    dosFailNthCall(1, EINTR);
    int h = dosOpen(door("f").c_str(), kDosRead, kDosDenyNone);
    EXPECT_GE(h, 0);
}

// What the fsync stand-in saw: the descriptor's file, and the errno it
// fails with (0 for none).
struct {
    struct stat synced;
    int calls;
    int err;
} fsyncSeen;

int seeFsync(int fd) {
    ++fsyncSeen.calls;
    fstat(fd, &fsyncSeen.synced);
    if (fsyncSeen.err == 0) return 0;
    errno = fsyncSeen.err;
    return -1;
}

// A commit is one fsync of the file, a directory's commit one of the
// directory that holds the named file; a file system that cannot commit
// (EINVAL) commits nothing and fails nothing, and every other error is a
// failure, said as DOS says it.
TEST_F(DosFile, CommitsReachTheFileOrItsDirectory) {
    mkdir(native("sub").c_str(), 0700);
    writeFileBytes(native("sub/f"), "x");
    struct stat file, sub;
    ASSERT_EQ(stat(native("sub/f").c_str(), &file), 0);
    ASSERT_EQ(stat(native("sub").c_str(), &sub), 0);
    const struct {
        int err;
        bool committed;
        DosError dos;
    } cases[] = {
        {0, true, kDosOk},
        {EINVAL, true, kDosOk},
        {EIO, false, kDosGeneralFailure},
        {ENOSPC, false, kDosDiskFull},
    };
    ASSERT_TRUE(dosSetSyscall("fsync", reinterpret_cast<DosSyscallPtr>(seeFsync)));
    int h = dosOpen(door("sub\\f").c_str(), kDosRead, kDosDenyNone);
    ASSERT_GE(h, 0);
    for (const auto& c : cases) {
        const std::string where = c.err != 0 ? std::strerror(c.err) : "no error";
        fsyncSeen = {};
        fsyncSeen.err = c.err;
        EXPECT_EQ(dosCommit(h), c.committed) << where;
        EXPECT_EQ(fsyncSeen.calls, 1) << where;
        EXPECT_EQ(fsyncSeen.synced.st_ino, file.st_ino) << where;
        if (!c.committed) {
            EXPECT_EQ(dosLastError(), c.dos) << where;
        }

        fsyncSeen = {};
        fsyncSeen.err = c.err;
        EXPECT_EQ(dosCommitDirectoryOf(door("sub\\f").c_str()), c.committed) << where;
        EXPECT_EQ(fsyncSeen.calls, 1) << where;
        EXPECT_EQ(fsyncSeen.synced.st_ino, sub.st_ino) << where << ": the directory";
        if (!c.committed) {
            EXPECT_EQ(dosLastError(), c.dos) << where;
        }
    }
    EXPECT_FALSE(dosCommit(h + 1000));
    EXPECT_EQ(dosLastError(), kDosInvalidHandle);
}

// The open of a process that loses the race to make a file: another makes
// it just before this one's exclusive create.
int openAfterAnotherMadeIt(const char* path, int flags, mode_t mode) {
    if ((flags & O_EXCL) != 0) writeFileBytes(path, "theirs");
    return open(path, flags, mode);
}

// A file is opened when it is there and made when it is missing, its first
// bytes in it and its name committed with its directory before a handle is
// handed out; a process that loses the race to make it opens the winner's
// file, and a name that could not be committed gives no handle.
TEST_F(DosFile, OpenOrCreateMakesAMissingFileAndCommitsItsName) {
    struct stat top;
    ASSERT_EQ(stat(dir.path().c_str(), &top), 0);
    const struct {
        const char* what;
        const char* before;  // the file's bytes beforehand; null for none
        bool raced;          // another process makes it meanwhile
        int fsyncErr;        // the directory's commit fails so
        bool handed;         // a handle comes back
        bool created;
        int commits;         // commits of the directory
        const char* after;
    } cases[] = {
        {"missing", nullptr, false, 0, true, true, 1, "head"},
        {"there", "kept", false, 0, true, false, 0, "kept"},
        {"there and empty", "", false, 0, true, false, 0, ""},
        {"made by another meanwhile", nullptr, true, 0, true, false, 0, "theirs"},
        {"its name not committed", nullptr, false, EIO, false, true, 1, "head"},
    };
    for (const auto& c : cases) {
        unlink(native("f").c_str());
        if (c.before != nullptr) writeFileBytes(native("f"), c.before);
        fsyncSeen = {};
        fsyncSeen.err = c.fsyncErr;
        ASSERT_TRUE(dosSetSyscall("fsync", reinterpret_cast<DosSyscallPtr>(seeFsync)));
        if (c.raced) {
            ASSERT_TRUE(dosSetSyscall("open", reinterpret_cast<DosSyscallPtr>(openAfterAnotherMadeIt)));
        }
        bool created = !c.created;
        int h = dosOpenOrCreate(door("f").c_str(), kDosReadWrite, kDosDenyNone, "head", 4, &created);
        dosResetSyscalls();
        EXPECT_EQ(h >= 0, c.handed) << c.what;
        EXPECT_EQ(created, c.created) << c.what;
        EXPECT_EQ(fsyncSeen.calls, c.commits) << c.what;
        if (c.commits > 0) {
            EXPECT_EQ(fsyncSeen.synced.st_ino, top.st_ino) << c.what << ": the directory";
        }
        if (!c.handed) {
            EXPECT_EQ(dosLastError(), kDosGeneralFailure) << c.what;
        }
        if (h >= 0) {
            EXPECT_EQ(dosWrite(h, "", 0), 0) << c.what << ": open for writing";
            // A file it made is read on from what it wrote, another from its start.
            char b[8];
            int32_t got = dosRead(h, b, sizeof b);
            EXPECT_EQ(std::string(b, got > 0 ? static_cast<size_t>(got) : 0), c.created ? "" : c.after) << c.what;
            EXPECT_TRUE(dosClose(h)) << c.what;
        }
        EXPECT_EQ(readFileBytes(native("f")), c.after) << c.what;
    }
    EXPECT_EQ(dosOpenOrCreate(door("no such dir\\f").c_str(), kDosRead, kDosDenyNone, nullptr, 0, nullptr), -1);
    EXPECT_TRUE(dosNotFound(dosLastError()));
}

// A read that hands over one byte at a time, as a slow file system might.
ssize_t readOneByte(int fd, void* buffer, size_t count) { return read(fd, buffer, count > 0 ? 1 : 0); }

// A read at an offset takes exactly the bytes asked for, in as many reads as
// the file gives them in; a file that ends first, or an offset that is no
// place in a file, reads as a failure and leaves the last error alone.
TEST_F(DosFile, ReadAtTakesExactlyTheBytesAsked) {
    writeFileBytes(native("f"), "hello world");
    const struct {
        const char* what;
        int64_t offset;
        uint32_t count;
        bool oneByteReads;
        const char* read;  // null when the read fails
    } cases[] = {
        {"the start", 0, 5, false, "hello"},
        {"the end", 6, 5, false, "world"},
        {"nothing", 3, 0, false, ""},
        {"one byte a read", 2, 7, true, "llo wor"},
        {"past the end", 6, 6, false, nullptr},
        {"past the end, one byte a read", 6, 6, true, nullptr},
        {"beyond the file", 20, 1, false, nullptr},
        {"before the file", -1, 1, false, nullptr},
    };
    int h = dosOpen(door("f").c_str(), kDosRead, kDosDenyNone);
    ASSERT_GE(h, 0);
    for (const auto& c : cases) {
        EXPECT_EQ(dosOpen(door("missing").c_str(), kDosRead, kDosDenyNone), -1);
        if (c.oneByteReads) {
            ASSERT_TRUE(dosSetSyscall("read", reinterpret_cast<DosSyscallPtr>(readOneByte)));
        }
        char buffer[16] = {};
        bool whole = dosReadAt(h, c.offset, buffer, c.count);
        dosSetSyscall("read", nullptr);
        EXPECT_EQ(whole, c.read != nullptr) << c.what;
        if (c.read != nullptr) {
            EXPECT_EQ(std::string(buffer, c.count), c.read) << c.what;
        } else {
            EXPECT_EQ(dosLastError(), kDosFileNotFound) << c.what << ": the error before it";
        }
    }
    dosFailNthCall(1, EIO);
    char buffer[4];
    EXPECT_FALSE(dosReadAt(h, 0, buffer, sizeof buffer)) << "the seek failed";
    EXPECT_EQ(dosLastError(), kDosGeneralFailure);
}

TEST_F(DosFile, CountsCallsAndFailsOnlyTheNth) {
    writeFileBytes(native("f"), "x");
    dosResetSyscalls();
    ASSERT_TRUE(dosExists(door("f").c_str()));
    EXPECT_EQ(dosSyscallCount(), 1);
    dosFailNthCall(2, EIO);
    EXPECT_TRUE(dosExists(door("f").c_str()));
    EXPECT_FALSE(dosExists(door("f").c_str()));
    EXPECT_EQ(dosLastError(), kDosGeneralFailure);
    EXPECT_TRUE(dosExists(door("f").c_str()));
    EXPECT_FALSE(dosSetSyscall("no such call", nullptr));
}

// An append to a log, with each of its calls failing in turn: every run ends
// cleanly, leaves nothing open or locked, and never harms what was there. The
// append must not write when its seek failed, or it writes over the start.
TEST_F(DosFile, EveryFailingCallOfAnAppendEndsClean) {
    writeFileBytes(native("log"), "old;");
    auto append = [&] {
        int h = dosOpen(door("log").c_str(), kDosWrite, kDosDenyWrite);
        if (h < 0) return;
        if (dosSeek(h, 0, kDosSeekEnd) >= 0) dosWrite(h, "new;", 4);
        dosClose(h);
    };
    dosResetSyscalls();
    append();
    long calls = dosSyscallCount();
    ASSERT_GT(calls, 3);
    for (long n = 1; n <= calls; ++n) {
        writeFileBytes(native("log"), "old;");
        dosFailNthCall(n, EIO);
        append();
        dosFailNthCall(0, 0);
        std::string after = readFileBytes(native("log"));
        EXPECT_TRUE(after == "old;" || after == "old;new;") << "call " << n << ": " << after;
        int h = dosOpen(door("log").c_str(), kDosWrite, kDosDenyAll);
        EXPECT_GE(h, 0) << "call " << n;
        dosClose(h);
    }
}

}  // namespace

namespace {

TEST_F(DosFile, RegionLocksKeepOtherOpensOutUntilReleased) {
    writeFileBytes(native("lock"), "");
    int first = dosOpen(door("lock").c_str(), kDosReadWrite, kDosDenyNone);
    int second = dosOpen(door("lock").c_str(), kDosReadWrite, kDosDenyNone);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_TRUE(dosLockRegion(first, 0, 1));
    EXPECT_FALSE(dosLockRegion(second, 0, 1));
    EXPECT_EQ(dosLastError(), kDosLockViolation);
    EXPECT_TRUE(dosLockRegion(second, 1, 1)) << "other bytes stay free";
    EXPECT_TRUE(dosUnlockRegion(first, 0, 1));
    EXPECT_TRUE(dosLockRegion(second, 0, 1));
    // Closing the holder frees its locks.
    dosClose(second);
    EXPECT_TRUE(dosLockRegion(first, 0, 1));
    int reader = dosOpen(door("lock").c_str(), kDosRead, kDosDenyNone);
    EXPECT_FALSE(dosLockRegion(reader, 0, 1)) << "a lock needs write access";
    EXPECT_EQ(dosLastError(), kDosAccessDenied);
}

TEST_F(DosFile, RegionLockOfADeadProcessIsGone) {
    writeFileBytes(native("lock"), "");
    int toParent[2];
    ASSERT_EQ(pipe(toParent), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int h = dosOpen(door("lock").c_str(), kDosReadWrite, kDosDenyNone);
        char c = h >= 0 && dosLockRegion(h, 0, 1) ? 'y' : 'n';
        if (write(toParent[1], &c, 1) != 1) _exit(2);
        pause();  // killed while it holds the lock, as a crashed node
        _exit(0);
    }
    char c = 0;
    ASSERT_TRUE(readByte(toParent[0], &c));
    ASSERT_EQ(c, 'y');
    int h = dosOpen(door("lock").c_str(), kDosReadWrite, kDosDenyNone);
    EXPECT_FALSE(dosLockRegion(h, 0, 1));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(dosLockRegion(h, 0, 1));
    close(toParent[0]);
    close(toParent[1]);
}

}  // namespace

namespace {

// dosReadFile on the door path through its directory held for it, and let
// go again, as the wall's screen reads its lines; the read's outcome, its
// last error and refusal kept.
int32_t readFileIn(const std::string& doorPath, char* bytes, uint32_t count) {
    std::string dir = doorPath.substr(0, doorPath.rfind('\\'));
    if (dosHoldDirectory(dir.c_str()) < 0) return -1;
    int32_t got = dosReadFile(doorPath.c_str(), bytes, count);
    dosReleaseDirectory(dir.c_str());  // leaves the read's error and refusal as they were
    return got;
}

// Every kind of open the layer has, on path; true when it gave a handle.
struct OpenKind {
    const char* name;
    bool (*open)(const std::string& path);
};
const OpenKind kOpenKinds[] = {
    {"open for reading", [](const std::string& p) { return dosOpen(p.c_str(), kDosRead, kDosDenyNone) >= 0; }},
    {"open for writing", [](const std::string& p) { return dosOpen(p.c_str(), kDosWrite, kDosDenyWrite) >= 0; }},
    {"create", [](const std::string& p) { return dosCreate(p.c_str()) >= 0; }},
    {"create new", [](const std::string& p) { return dosCreateNew(p.c_str()) >= 0; }},
    {"stream", [](const std::string& p) { return dosStreamOpen(p.c_str()) != nullptr; }},
    {"read file", [](const std::string& p) {
         char bytes[8];
         return dosReadFile(p.c_str(), bytes, sizeof bytes) >= 0;
     }},
    {"read file through its held directory", [](const std::string& p) {
         char bytes[8];
         return readFileIn(p, bytes, sizeof bytes) >= 0;
     }},
};

TEST_F(DosFile, SymbolicLinksAreNeverFollowed) {
    writeFileBytes(native("secret"), "the shadow file");
    ASSERT_EQ(symlink(native("secret").c_str(), native("link").c_str()), 0);
    ASSERT_EQ(symlink(native("nowhere").c_str(), native("dangling").c_str()), 0);
    for (const OpenKind& k : kOpenKinds) {
        for (const char* name : {"link", "dangling"}) {
            dosForgetRefusals();
            EXPECT_FALSE(k.open(door(name))) << k.name << " " << name;
            if (std::string(k.name) == "create new") {
                EXPECT_EQ(dosLastError(), kDosFileExists) << name << ": the name is taken";
                continue;
            }
            EXPECT_EQ(dosLastError(), kDosAccessDenied) << k.name << " " << name;
            ASSERT_NE(dosLastRefusal(), nullptr) << k.name << " " << name;
            EXPECT_STREQ(dosLastRefusal(), "a symbolic link") << k.name << " " << name;
        }
    }
    EXPECT_EQ(readFileBytes(native("secret")), "the shadow file");
    EXPECT_FALSE(fileExists(native("nowhere"))) << "a dangling link made its target";
}

// A read outside the sharing modes takes regular files alone, whatever holds
// them; what else is found under the name is missing or refused, never read.
TEST_F(DosFile, ReadFileTakesRegularFilesOnly) {
    writeFileBytes(native("plain"), "0123456789");
    writeFileBytes(native("held"), "held deny-all");
    ASSERT_EQ(mkdir(native("dir").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(native("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(native("fed fifo").c_str(), 0600), 0);
    // A FIFO that a writer holds open with bytes waiting in it.
    int reader = open(native("fed fifo").c_str(), O_RDONLY | O_NONBLOCK);
    int writer = open(native("fed fifo").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "fifo bytes", 10), 10);
    int holder = dosOpen(door("held").c_str(), kDosReadWrite, kDosDenyAll);
    ASSERT_GE(holder, 0);
    const struct {
        const char* name;
        int32_t count;       // what the read gives; -1 for a failure
        DosError error;      // then the error
        const char* refusal; // and why the file was refused; null for none
        const char* bytes;   // or the bytes read
    } cases[] = {
        {"plain", 8, kDosOk, nullptr, "01234567"},
        {"held", 8, kDosOk, nullptr, "held den"},
        {"missing", -1, kDosFileNotFound, nullptr, ""},
        {"dir", -1, kDosAccessDenied, kDosRefusedDirectory, ""},
        {"fifo", -1, kDosAccessDenied, "not a regular file", ""},
        {"fed fifo", -1, kDosAccessDenied, "not a regular file", ""},
    };
    // By the file's path, and through its directory held.
    const struct {
        const char* what;
        int32_t (*read)(const std::string& doorPath, char* bytes, uint32_t count);
    } reads[] = {
        {"by path", [](const std::string& p, char* b, uint32_t n) { return dosReadFile(p.c_str(), b, n); }},
        {"through its held directory", readFileIn},
    };
    for (const auto& r : reads) {
        for (const auto& c : cases) {
            char bytes[8] = {};
            int32_t got = r.read(door(c.name), bytes, sizeof bytes);
            EXPECT_EQ(got, c.count) << r.what << " " << c.name;
            if (got >= 0) {
                EXPECT_EQ(std::string(bytes, static_cast<size_t>(got)), c.bytes) << r.what << " " << c.name;
                continue;
            }
            EXPECT_EQ(dosLastError(), c.error) << r.what << " " << c.name;
            EXPECT_STREQ(dosLastRefusal(), c.refusal) << r.what << " " << c.name;
        }
    }
    char left[16];
    EXPECT_EQ(read(reader, left, sizeof left), 10) << "the FIFO's bytes are still there";
    dosClose(holder);
    close(writer);
    close(reader);
}

TEST_F(DosFile, EachRefusedPathIsReportedOnce) {
    ASSERT_EQ(symlink("/etc/passwd", native("a").c_str()), 0);
    ASSERT_EQ(mkfifo(native("b").c_str(), 0600), 0);
    writeFileBytes(native("c"), "plain");
    dosForgetRefusals();
    const char* path = nullptr;
    const char* why = nullptr;
    const struct {
        const char* name;
        bool reported;
        const char* why;
    } steps[] = {
        {"a", true, "a symbolic link"}, {"a", false, nullptr}, {"b", true, "not a regular file"},
        {"a", false, nullptr},          {"c", false, nullptr}, {"b", false, nullptr},
    };
    for (const auto& step : steps) {
        int h = dosOpen(door(step.name).c_str(), kDosRead, kDosDenyNone);
        if (h >= 0) dosClose(h);
        EXPECT_EQ(dosTakeRefusal(&path, &why), step.reported) << step.name;
        if (step.reported) {
            EXPECT_EQ(std::string(path), native(step.name));
            EXPECT_STREQ(why, step.why);
        }
    }
    dosForgetRefusals();
    EXPECT_EQ(dosOpen(door("a").c_str(), kDosRead, kDosDenyNone), -1);
    EXPECT_TRUE(dosTakeRefusal(&path, &why)) << "a new run reports it again";
}

// The umasks a sysop's shell or a BBS may run with.
const mode_t kUmasks[] = {0, 002, 022, 027, 077};

TEST_F(DosFile, CreatedFilesGiveOtherUsersNothing) {
    // 0660 whatever the umask: the board's group must be able to write.
    for (mode_t mask : kUmasks) {
        mode_t old = umask(mask);
        std::string a = "a" + std::to_string(mask);
        std::string b = "b" + std::to_string(mask);
        int ha = dosCreate(door(a).c_str());
        int hb = dosCreateNew(door(b).c_str());
        umask(old);
        ASSERT_GE(ha, 0);
        ASSERT_GE(hb, 0);
        for (const std::string& name : {a, b}) {
            struct stat st;
            ASSERT_EQ(stat(native(name).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0660u) << name << ", umask " << mask;
        }
    }
    // A file that was there keeps what it had.
    writeFileBytes(native("old"), "x");
    chmod(native("old").c_str(), 0640);
    ASSERT_GE(dosCreate(door("old").c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat(native("old").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// An owner and group that no one on the machine has, for the BBS's user.
constexpr uid_t kBoardUid = 4242;
constexpr gid_t kBoardGid = 4243;

TEST_F(DosFile, FilesRootMakesBelongToTheDirectorysOwnerAndGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "not run as root: only root makes files for another user";
    writeFileBytes(native("USERDOES.1"), "root's own, from before");
    chmod(native("USERDOES.1").c_str(), 0640);
    ASSERT_EQ(chown(dir.path().c_str(), kBoardUid, kBoardGid), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 02770), 0);
    mode_t old = umask(022);
    int created = dosCreate(door("TAVI_1LN.NEW").c_str());
    int createdNew = dosCreateNew(door("TAVI_HST.LOG").c_str());
    int rewritten = dosCreate(door("USERDOES.1").c_str());
    umask(old);
    ASSERT_GE(created, 0);
    ASSERT_GE(createdNew, 0);
    ASSERT_GE(rewritten, 0);
    const struct {
        const char* name;
        uid_t uid;
        gid_t gid;
        mode_t mode;
    } cases[] = {
        {"TAVI_1LN.NEW", kBoardUid, kBoardGid, 0660},
        {"TAVI_HST.LOG", kBoardUid, kBoardGid, 0660},
        {"USERDOES.1", 0, 0, 0640},  // not made now: left as it was
    };
    for (const auto& c : cases) {
        struct stat st;
        ASSERT_EQ(stat(native(c.name).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.uid) << c.name;
        EXPECT_EQ(st.st_gid, c.gid) << c.name;
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
    }
}

int refusedFchown(int, uid_t, gid_t) {
    errno = EPERM;
    return -1;
}

int refusedFchmod(int, mode_t) {
    errno = EPERM;
    return -1;
}

// A file whose mode cannot be set would be open to other users' read locks:
// it is not made (under a umask of 022, root and others alike set it).
TEST_F(DosFile, AFileWhoseModeCannotBeSetIsNotMade) {
    if (geteuid() == 0) {
        ASSERT_EQ(chown(dir.path().c_str(), kBoardUid, kBoardGid), 0);
    }
    for (int (*create)(const char*) : {dosCreate, dosCreateNew}) {
        mode_t old = umask(022);
        dosSetSyscall("fchmod", reinterpret_cast<DosSyscallPtr>(refusedFchmod));
        int handle = create(door("f").c_str());
        dosResetSyscalls();
        umask(old);
        EXPECT_EQ(handle, -1);
        EXPECT_EQ(dosLastError(), kDosAccessDenied);
        EXPECT_FALSE(fileExists(native("f")));
    }
}

std::vector<DosUngivenFile> ungiven;
std::vector<std::string> ungivenPaths;

void hearUngiven(const DosUngivenFile& file) {
    ungiven.push_back(file);
    ungivenPaths.push_back(file.path);
}

// Root where chown fails (a vfat file system, an NFS server squashing
// root): the file is made as a program without root makes it, root's with
// the group of the directory's set-group-id bit and 0660, and the listener
// hears whose it is and why, once for the directory in a run.
TEST_F(DosFile, AFileRootCannotGiveAwayIsMadeAsWithoutRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "not run as root: only root gives files away";
    ASSERT_EQ(chown(dir.path().c_str(), kBoardUid, kBoardGid), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 02770), 0);
    ungiven.clear();
    ungivenPaths.clear();
    dosForgetRefusals();
    dosOnUngivenFile(hearUngiven);
    mode_t old = umask(022);
    dosSetSyscall("fchown", reinterpret_cast<DosSyscallPtr>(refusedFchown));
    int created = dosCreate(door("TAVI_1LN.NEW").c_str());
    int createdNew = dosCreateNew(door("TAVI_HST.LOG").c_str());
    dosSetSyscall("fchown", nullptr);
    umask(old);
    ASSERT_GE(created, 0);
    ASSERT_GE(createdNew, 0);
    EXPECT_EQ(dosWrite(created, "kept", 4), 4);
    for (const char* name : {"TAVI_1LN.NEW", "TAVI_HST.LOG"}) {
        struct stat st;
        ASSERT_EQ(stat(native(name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_uid, 0u) << name;
        EXPECT_EQ(st.st_gid, kBoardGid) << name;
        EXPECT_EQ(st.st_mode & 07777, 0660u) << name;
    }
    ASSERT_EQ(ungiven.size(), 1u) << "once for the directory";
    EXPECT_EQ(ungivenPaths[0], native("TAVI_1LN.NEW"));
    EXPECT_EQ(ungiven[0].uid, 0u);
    EXPECT_EQ(ungiven[0].gid, kBoardGid);
    EXPECT_EQ(ungiven[0].mode, 0660u);
    EXPECT_EQ(ungiven[0].dirUid, kBoardUid);
    EXPECT_EQ(ungiven[0].dirGid, kBoardGid);
    EXPECT_EQ(ungiven[0].error, EPERM);

    // The next run tells it again.
    dosForgetRefusals();
    dosSetSyscall("fchown", reinterpret_cast<DosSyscallPtr>(refusedFchown));
    EXPECT_GE(dosCreateNew(door("TAVI.LCK").c_str()), 0);
    dosResetSyscalls();
    dosOnUngivenFile(nullptr);
    EXPECT_EQ(ungivenPaths, (std::vector<std::string>{native("TAVI_1LN.NEW"), native("TAVI.LCK")}));
}

// Runs body in a child process that holds read locks on every byte of path
// through a descriptor open for reading only, as a program of another user
// who may read the file can: a classic record lock and an open-file one.
template <class Body>
void withForeignReadLocks(const std::string& path, Body body, off_t length = 0) {
    int ready[2];
    int done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(10);
        int posix = open(path.c_str(), O_RDONLY);
        int ofd = open(path.c_str(), O_RDONLY);
        struct flock lock = {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        lock.l_len = length;  // 0: to the end of every possible file
        char c = posix >= 0 && ofd >= 0 && fcntl(posix, F_SETLK, &lock) == 0 &&
                         fcntl(ofd, F_OFD_SETLK, &lock) == 0
                     ? 'y'
                     : 'n';
        if (write(ready[1], &c, 1) != 1) _exit(2);
        readByte(done[0], &c);
        _exit(0);
    }
    char c = 0;
    ASSERT_TRUE(readByte(ready[0], &c));
    ASSERT_EQ(c, 'y');
    body();
    ASSERT_EQ(write(done[1], "x", 1), 1);
    waitpid(child, nullptr, 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

TEST_F(DosFile, ReadLocksOfAProgramThatMayOnlyReadRefuseNothing) {
    writeFileBytes(native("log"), "entries");
    withForeignReadLocks(native("log"), [&] {
        const struct {
            DosAccess access;
            DosShare share;
        } opens[] = {
            {kDosRead, kDosDenyNone}, {kDosWrite, kDosDenyWrite}, {kDosReadWrite, kDosDenyNone},
            {kDosWrite, kDosDenyNone}, {kDosRead, kDosDenyWrite},
        };
        for (const auto& o : opens) {
            int h = dosOpen(door("log").c_str(), o.access, o.share);
            EXPECT_GE(h, 0) << accessName(o.access) << "/" << shareName(o.share);
            if (h >= 0) dosClose(h);
        }
        int h = dosCreate(door("log").c_str());
        EXPECT_GE(h, 0) << "create";
        dosClose(h);
    });
    EXPECT_EQ(readFileBytes(native("log")), "");
}

TEST_F(DosFile, OffsetsPastTwoGibibytes) {
    const int64_t size = (int64_t{5} << 30) / 2;  // 2.5 GiB, sparse
    int fd = open(native("big").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
    int h = dosOpen(door("big").c_str(), kDosReadWrite, kDosDenyWrite);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dosFileLength(h), size);
    EXPECT_EQ(dosSeek(h, 0, kDosSeekEnd), size);
    EXPECT_EQ(dosWrite(h, "end", 3), 3);
    EXPECT_EQ(dosFileLength(h), size + 3);
    EXPECT_TRUE(dosSetLength(h, size + 1));
    EXPECT_EQ(dosSeek(h, -1, kDosSeekEnd), size);
    char c = 0;
    EXPECT_EQ(dosRead(h, &c, 1), 1);
    EXPECT_EQ(c, 'e');
}

TEST_F(DosFile, KillAtTheNthCallEndsTheProcessBeforeTheCall) {
    for (long n : {1L, 2L, 3L}) {
        writeFileBytes(native("f"), "");
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dosResetSyscalls();
            dosKillAtNthCall(n);
            int h = dosOpen(door("f").c_str(), kDosWrite, kDosDenyNone);  // open, fstat, locks...
            dosWrite(h, "x", 1);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "call " << n;
        EXPECT_EQ(readFileBytes(native("f")), "") << "call " << n;
    }
}

TEST_F(DosFile, RegionLockersAreFoundButReadersAreNot) {
    writeFileBytes(native("lock"), "");
    int mine = dosOpen(door("lock").c_str(), kDosReadWrite, kDosDenyNone);
    int other = dosOpen(door("lock").c_str(), kDosReadWrite, kDosDenyNone);
    ASSERT_GE(mine, 0);
    ASSERT_GE(other, 0);
    EXPECT_FALSE(dosRegionHasLocker(mine, 0, 1));
    ASSERT_TRUE(dosLockRegion(other, 0, 1));
    EXPECT_TRUE(dosRegionHasLocker(mine, 0, 1));
    EXPECT_FALSE(dosRegionHasLocker(other, 0, 1)) << "its own lock is no other's";
    dosUnlockRegion(other, 0, 1);
    withForeignReadLocks(native("lock"), [&] {
        EXPECT_FALSE(dosLockRegion(mine, 0, 1)) << "a read lock keeps a region lock out";
        EXPECT_FALSE(dosRegionHasLocker(mine, 0, 1)) << "but holds no region lock";
        EXPECT_TRUE(dosRegionHasReader(mine, 0, 1));
    }, 1);
    EXPECT_FALSE(dosRegionHasReader(mine, 0, 1)) << "nothing in the way";
    ASSERT_TRUE(dosLockRegion(other, 0, 1));
    EXPECT_FALSE(dosRegionHasReader(mine, 0, 1)) << "a door's lock is no reader's";
}

TEST_F(DosFile, DirectoriesThatCannotBeSearched) {
    ASSERT_EQ(mkdir(native("open").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(native("shut").c_str(), 0600), 0);
    writeFileBytes(native("file"), "x");
    EXPECT_EQ(dosCheckDirectory(door("open").c_str()), kDosOk);
    EXPECT_EQ(dosCheckDirectory(door("missing").c_str()), kDosPathNotFound);
    EXPECT_EQ(dosCheckDirectory(door("file").c_str()), kDosPathNotFound);
    // Root may search any directory: look as a user who may not.
    chmod(dir.path().c_str(), 0755);
    chown(native("shut").c_str(), 0, 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        _exit(dosCheckDirectory(door("shut").c_str()) == kDosAccessDenied ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace


// A directory held for the run and then renamed, with a link to another
// directory put under its name: every call of the layer on a path in it
// still reaches the directory held, and the other is never touched, until
// the directory is let go.
TEST_F(DosFile, AHeldDirectoryIsReachedWhateverItsPathNamesLater) {
    ASSERT_EQ(mkdir(native("data").c_str(), 0770), 0);
    ASSERT_EQ(mkdir(native("other").c_str(), 0770), 0);
    for (const char* name : {"a", "b", "c", "d"}) writeFileBytes(native("data/") + name, name);
    writeFileBytes(native("other/a"), "the other's");
    const std::string data = door("data");
    ASSERT_GE(dosHoldDirectory(data.c_str()), 0);
    ASSERT_EQ(rename(native("data").c_str(), native("held").c_str()), 0);
    ASSERT_EQ(symlink("other", native("data").c_str()), 0);
    auto in = [&](const char* name) { return data + "\\" + name; };
    auto written = [](int h, const char* bytes) {
        uint32_t n = static_cast<uint32_t>(std::strlen(bytes));
        bool ok = h >= 0 && dosWrite(h, bytes, n) == static_cast<int32_t>(n);
        return dosClose(h) && ok;
    };
    char buffer[16] = "";
    int kept = -1;
    const struct {
        const char* what;
        std::function<bool()> step;
    } steps[] = {
        {"create new", [&] { return written(dosCreateNew(in("new").c_str()), "new"); }},
        {"create", [&] { return written(dosCreate(in("made").c_str()), "made"); }},
        {"open or create", [&] { return written(dosOpenOrCreate(in("first").c_str(), kDosReadWrite, kDosDenyNone, "1", 1, nullptr), ""); }},
        {"open", [&] { return (kept = dosOpen(in("a").c_str(), kDosRead, kDosDenyNone)) >= 0 && dosRead(kept, buffer, 1) == 1 && buffer[0] == 'a'; }},
        {"read a file", [&] { return dosReadFile(in("b").c_str(), buffer, sizeof buffer) == 1 && buffer[0] == 'b'; }},
        {"exists", [&] { return dosExists(in("c").c_str()) && !dosExists(in("nowhere").c_str()); }},
        {"a handle is its path", [&] { return dosHandleIsPath(kept, in("a").c_str()); }},
        {"rename", [&] { return dosRename(in("a").c_str(), in("renamed").c_str()); }},
        {"link", [&] { return dosLink(in("b").c_str(), in("linked").c_str()); }},
        {"rename over", [&] { return dosRenameOver(in("linked").c_str(), in("c").c_str()); }},
        {"swap", [&] { return dosExchange(in("c").c_str(), in("d").c_str()); }},
        {"delete", [&] { return dosDelete(in("made").c_str()); }},
        {"commit the directory", [&] { return dosCommitDirectoryOf(in("new").c_str()); }},
        {"search the directory", [&] { return dosCheckDirectory(data.c_str()) == kDosOk; }},
        {"read a stream", [&] {
             DosStream* s = dosStreamOpen(in("new").c_str());
             bool ok = s != nullptr && dosStreamGets(buffer, sizeof buffer, s) == 3;
             dosStreamClose(s);
             return ok;
         }},
    };
    for (const auto& s : steps) EXPECT_TRUE(s.step()) << s.what;
    dosClose(kept);
    EXPECT_EQ(directoryEntries(native("other")), "a=the other's ");
    EXPECT_EQ(directoryEntries(native("held")), "b=b c=d d=b first=1 new=new renamed=a ");
    dosReleaseDirectory(data.c_str());
    EXPECT_EQ(dosReadFile(in("a").c_str(), buffer, sizeof buffer), 11) << "let go, the path is followed again";
}

// Directories held and let go in any order each keep reaching their own
// directory, whatever lies under their names meanwhile.
TEST_F(DosFile, HeldDirectoriesLetGoInAnyOrderKeepTheirOwn) {
    const char* names[] = {"one", "the-second-held", "3", "fourth-one"};
    for (const char* name : names) {
        ASSERT_EQ(mkdir(native(name).c_str(), 0770), 0);
        writeFileBytes(native(name) + "/f", name);
    }
    for (int i = 0; i < 3; ++i) ASSERT_GE(dosHoldDirectory(door(names[i]).c_str()), 0) << names[i];
    dosReleaseDirectory(door(names[1]).c_str());
    ASSERT_GE(dosHoldDirectory(door(names[3]).c_str()), 0);
    dosReleaseDirectory(door(names[0]).c_str());
    for (const char* name : names) {
        ASSERT_EQ(rename(native(name).c_str(), (native(name) + ".old").c_str()), 0);
        ASSERT_EQ(mkdir(native(name).c_str(), 0770), 0);
        writeFileBytes(native(name) + "/f", "new");
    }
    char buffer[32];
    for (const char* name : names) {
        int32_t n = dosReadFile((door(name) + "\\f").c_str(), buffer, sizeof buffer);
        bool held = name == names[2] || name == names[3];
        EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), held ? name : "new") << name;
    }
    for (const char* name : names) dosReleaseDirectory(door(name).c_str());
}

// A directory that is another user's link when it is to be held is
// refused, and so is one that is missing: no file in it is reached for as
// long as it is held, whatever appears under its name.
TEST_F(DosFile, ADirectoryThatCannotBeHeldReachesNoFile) {
    if (geteuid() != 0) GTEST_SKIP() << "not run as root: no link of another user's can be made";
    ASSERT_EQ(mkdir(native("other").c_str(), 0770), 0);
    ASSERT_EQ(symlink("other", native("link").c_str()), 0);
    ASSERT_EQ(lchown(native("link").c_str(), 4242, 4242), 0);
    const std::string link = door("link");
    EXPECT_EQ(dosHoldDirectory(link.c_str()), -1);
    EXPECT_EQ(dosLastError(), kDosAccessDenied);
    EXPECT_STREQ(dosLastRefusal(), kDosRefusedForeignLink);
    const std::string missing = door("missing");
    EXPECT_EQ(dosHoldDirectory(missing.c_str()), -1);
    EXPECT_TRUE(dosNotFound(dosLastError()));
    ASSERT_EQ(mkdir(native("missing").c_str(), 0770), 0);
    for (const std::string& held : {link, missing}) {
        const std::string file = held + "\\TAVI.LCK";
        EXPECT_EQ(dosCreateNew(file.c_str()), -1) << held;
        EXPECT_TRUE(dosNotFound(dosLastError())) << held;
        EXPECT_FALSE(dosExists(file.c_str())) << held;
        const char* name = nullptr;
        std::string path = held;
        std::replace(path.begin(), path.end(), '\\', '/');
        EXPECT_EQ(dosDirectoryFor((path + "/TAVI.LCK").c_str(), &name), -1) << held;
        dosReleaseDirectory(held.c_str());
    }
    EXPECT_EQ(directoryEntries(native("other")), "");
    EXPECT_EQ(directoryEntries(native("missing")), "");
}

// A link this program's user made (root's, for root), and a link to such
// a link, relative or not, is followed when the directory is held, and
// the directory it names is the one held: the sysop's short path to a
// board that lies deeper.
TEST_F(DosFile, ADirectoryUnderALinkOfItsOwnUsersIsHeld) {
    ASSERT_EQ(mkdir(native("deep").c_str(), 0770), 0);
    ASSERT_EQ(mkdir(native("deep/board").c_str(), 0770), 0);
    ASSERT_EQ(mkdir(native("elsewhere").c_str(), 0770), 0);
    ASSERT_EQ(symlink("deep/board/", native("short").c_str()), 0);
    ASSERT_EQ(symlink(native("short").c_str(), native("data").c_str()), 0);
    const std::string data = door("data");
    ASSERT_GE(dosHoldDirectory(data.c_str()), 0);
    ASSERT_EQ(unlink(native("data").c_str()), 0);
    ASSERT_EQ(symlink("elsewhere", native("data").c_str()), 0);
    int h = dosCreateNew((data + "\\TAVI.LCK").c_str());
    EXPECT_GE(h, 0);
    dosClose(h);
    EXPECT_EQ(directoryEntries(native("deep/board")), "TAVI.LCK= ");
    EXPECT_EQ(directoryEntries(native("elsewhere")), "");
}
