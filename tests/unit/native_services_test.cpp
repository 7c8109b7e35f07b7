// The native host's services: text files with their pauses, the BBS log,
// INI values.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "hosts/native/channel.h"
#include "hosts/native/input.h"
#include "hosts/native/output.h"
#include "hosts/native/services.h"
#include "hosts/native/session.h"
#include "hosts/native/text_file.h"
#include "platform/dos_file.h"
#include "platform/dos_syscalls.h"
#include "platform/ini_file.h"
#include "tests/support/temp_dir.h"

namespace {

class NativeServices : public ::testing::Test {
protected:
    void start(bool ansi) {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
        channelOpen(ChannelSetup{fds_[0], fds_[0], true, false, false});
        outputSetStyle(OutputStyle{ansi, false});
        inputStart(false);
        sessionStart(0, -1);
        system_ = tmp_.path() + "/system/";
        mkdir(system_.c_str(), 0755);
        servicesStart(ServicesSetup{system_, system_ + "TAVI.LOG", 3});
    }
    void TearDown() override {
        close(fds_[0]);
        close(fds_[1]);
    }
    void type(const std::string& bytes) {
        ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::string shown() {
        outputFlush();
        std::string out;
        char bytes[8192];
        ssize_t n;
        while ((n = recv(fds_[1], bytes, sizeof bytes, MSG_DONTWAIT)) > 0) out.append(bytes, n);
        return out;
    }
    TempDir tmp_;
    std::string system_;
    int fds_[2] = {-1, -1};
};

std::string numberedLines(const std::string& prefix, int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += prefix + std::to_string(i) + "\r\n";
    return text;
}

TEST_F(NativeServices, TextFileOfAnyCaseWithAPausePerScreen) {
    start(true);
    writeFileBytes(system_ + "tavi_hlp.ans", numberedLines("ansi line ", 30) + "\x1a" "SAUCE00");
    writeFileBytes(system_ + "Tavi_Hlp.Asc", numberedLines("plain line ", 30));
    type("\r\r");  // go on after the first screen, then leave at the end
    serviceShowTextFile(5, "TAVI_HLP");
    std::string out = shown();
    size_t more = out.find("-- more --");
    ASSERT_NE(more, std::string::npos) << out;
    EXPECT_LT(out.find("ansi line 23\r\n"), more);
    EXPECT_GT(out.find("ansi line 24\r\n"), more);
    EXPECT_NE(out.find("ansi line 30\r\n"), std::string::npos);
    EXPECT_EQ(out.find("SAUCE"), std::string::npos);
    EXPECT_EQ(out.find("plain line"), std::string::npos);
}

TEST_F(NativeServices, CallerWithoutAnsiGetsThePlainText) {
    start(false);
    writeFileBytes(system_ + "TAVI_NOM.ANS", "\x1b[1mansi\r\n");
    writeFileBytes(system_ + "TAVI_NOM.ASC", "plain\r\n");
    type("\r");
    serviceShowTextFile(5, "TAVI_NOM");
    std::string out = shown();
    EXPECT_NE(out.find("plain\r\n"), std::string::npos);
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
}

TEST_F(NativeServices, QStopsATextAtItsPause) {
    start(true);
    writeFileBytes(system_ + "TAVI_HLP.ASC", numberedLines("line ", 60));
    type("q\r");
    serviceShowTextFile(5, "TAVI_HLP");
    std::string out = shown();
    EXPECT_NE(out.find("line 23\r\n"), std::string::npos);
    EXPECT_EQ(out.find("line 24\r\n"), std::string::npos);
}

TEST_F(NativeServices, MissingTextFallsBackToTheShippedOne) {
    start(true);
    type("\r\r");
    serviceShowTextFile(5, "TAVI_HLP");
    EXPECT_NE(shown().find("%FIRSTNAME"), std::string::npos);
}

TEST_F(NativeServices, TextMissingEverywhereShowsNothingAndIsLogged) {
    start(true);
    serviceShowTextFile(5, "NO_SUCH");
    EXPECT_EQ(shown(), "");
    EXPECT_NE(readFileBytes(system_ + "TAVI.LOG").find("NO_SUCH not found"), std::string::npos);
}

TEST_F(NativeServices, LogWritesOneStampedLinePerCall) {
    start(true);
    serviceLogPrintf(0, "TAVI ALIAS: %s used %s as an ALIAS", "Jane Doe", "JD");
    serviceLogPrintf(2, "two\nlines\r");
    std::string log = readFileBytes(system_ + "TAVI.LOG");
    // Each line: "YYYY-MM-DD HH:MM:SS node 3: " and the text.
    const char* texts[] = {"TAVI ALIAS: Jane Doe used JD as an ALIAS", "two lines"};
    size_t start = 0;
    for (const char* text : texts) {
        size_t end = log.find('\n', start);
        ASSERT_NE(end, std::string::npos) << log;
        std::string line = log.substr(start, end - start);
        ASSERT_GT(line.size(), 20u) << line;
        for (size_t i : {4u, 7u}) EXPECT_EQ(line[i], '-') << line;
        for (size_t i : {13u, 16u}) EXPECT_EQ(line[i], ':') << line;
        EXPECT_EQ(line.substr(19), std::string(" node 3: ") + text);
        start = end + 1;
    }
    EXPECT_EQ(start, log.size());
}

TEST_F(NativeServices, IniValuesByDoorPath) {
    start(true);
    writeFileBytes(system_ + "TAVI.INI", "; switches\r\nFREE_ALIAS = Y\r\n");
    char value[6];
    std::string doorPath = system_ + "TAVI.INI";
    EXPECT_EQ(serviceReadIniValue(doorPath.c_str(), "free_alias", value, sizeof value), 1);
    EXPECT_STREQ(value, "Y");
    EXPECT_EQ(serviceReadIniValue(doorPath.c_str(), "USE_CURSKEYS", value, sizeof value), 0);
    EXPECT_STREQ(value, "");
}

// What is done to an INI file between two reads of it.
void rewriteInPlace(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "N", 1, 13), 1);  // USE_CURSKEYS=Y becomes =N
    close(fd);
}
void writeAgain(const std::string& path) { writeFileBytes(path, "USE_CURSKEYS=N\r\n"); }
void replaceByRename(const std::string& path) {
    writeFileBytes(path + ".new", "USE_CURSKEYS=N\r\n");
    ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
}
void appendLine(const std::string& path) { writeFileBytes(path, readFileBytes(path) + "FREE_ALIAS=N\r\n"); }
void removeFile(const std::string& path) { unlink(path.c_str()); }
void leaveAlone(const std::string&) {}

// A clock 4 seconds ahead of the system's: a file written just before reads
// as settled, past the 3 seconds of a coarse file system clock.
int clockAhead(clockid_t id, struct timespec* t) {
    int result = clock_gettime(id, t);
    t->tv_sec += 4;
    return result;
}

// Sets the file's modification time 4 seconds back, as if it had been
// written then: a change now moves it, however coarse the file system's
// clock (its change time is now's; the clock ahead settles it).
void writtenBefore(const std::string& path) {
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 4;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST_F(NativeServices, IniFileChangedBetweenReadsIsReadAfresh) {
    start(true);
    struct Case {
        const char* what;
        void (*change)(const std::string& path);
        const char* key;    // read after the change
        const char* value;  // what it gives then
    } cases[] = {
        {"a byte rewritten in place", rewriteInPlace, "USE_CURSKEYS", "N"},
        {"cut and written again, as long as before", writeAgain, "USE_CURSKEYS", "N"},
        {"replaced by another file", replaceByRename, "USE_CURSKEYS", "N"},
        {"a line added after the first", appendLine, "FREE_ALIAS", "N"},
        {"removed", removeFile, "USE_CURSKEYS", ""},
        {"left alone", leaveAlone, "USE_CURSKEYS", "Y"},
    };
    // Once just after the files are written, when a change may leave their
    // times as they were, and once after they have settled and are kept
    // between reads (past the 3 seconds of a coarse file system clock), on
    // the clock the INI reader is given.
    for (bool settled : {false, true}) {
        for (const Case& c : cases) writeFileBytes(system_ + c.what, "USE_CURSKEYS=Y\r\n");
        if (settled) {
            for (const Case& c : cases) writtenBefore(system_ + c.what);
            setIniFileClock(clockAhead);
        }
        for (const Case& c : cases) {
            std::string path = system_ + c.what;
            char value[6];
            serviceReadIniValue(path.c_str(), "USE_CURSKEYS", value, sizeof value);
            EXPECT_STREQ(value, "Y") << c.what;
            c.change(path);
            serviceReadIniValue(path.c_str(), c.key, value, sizeof value);
            EXPECT_STREQ(value, c.value) << c.what << (settled ? ", settled" : ", just written");
        }
    }
    setIniFileClock(nullptr);
}

TEST_F(NativeServices, LogIsNeverWrittenThroughALink) {
    start(true);
    writeFileBytes(tmp_.path() + "/profile", "PATH=/usr/bin\n");
    ASSERT_EQ(symlink((tmp_.path() + "/profile").c_str(), (system_ + "TAVI.LOG").c_str()), 0);
    hostLog("tavi: a line %s", "`rm -rf ~`");
    EXPECT_EQ(readFileBytes(tmp_.path() + "/profile"), "PATH=/usr/bin\n");
}

TEST_F(NativeServices, NewLogGivesOtherUsersNothing) {
    // 0660 whatever the umask, so that the board's group may write it too.
    for (mode_t mask : {0, 022, 077}) {
        start(true);
        unlink((system_ + "TAVI.LOG").c_str());
        mode_t old = umask(mask);
        hostLog("tavi: first line");
        umask(old);
        struct stat st;
        ASSERT_EQ(stat((system_ + "TAVI.LOG").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0660u) << "umask " << mask;
    }
}

TEST_F(NativeServices, ALogRootMakesBelongsToTheSystemDirectorysOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "not run as root: only root makes files for another user";
    start(true);
    ASSERT_EQ(chown(system_.c_str(), 4242, 4243), 0);
    mode_t old = umask(022);
    hostLog("tavi: first line");
    umask(old);
    struct stat st;
    ASSERT_EQ(stat((system_ + "TAVI.LOG").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4242u);
    EXPECT_EQ(st.st_gid, 4243u);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    // Appending later changes none of it.
    hostLog("tavi: second line");
    ASSERT_EQ(stat((system_ + "TAVI.LOG").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4242u);
    EXPECT_NE(readFileBytes(system_ + "TAVI.LOG").find("second line"), std::string::npos);
}

int refusedFchown(int, uid_t, gid_t) {
    errno = EPERM;
    return -1;
}

// Root where chown fails: the log is made all the same (0660, root's, the
// directory's group), and says of itself whose it is and why before the
// line that made it; a data file made later in another directory is told
// there too, once.
TEST_F(NativeServices, ALogRootCannotGiveAwayIsMadeAndSaysWhoseItIs) {
    if (geteuid() != 0) GTEST_SKIP() << "not run as root: only root gives files away";
    start(true);
    ASSERT_EQ(chown(system_.c_str(), 4242, 4243), 0);
    ASSERT_EQ(chmod(system_.c_str(), 02770), 0);
    dosForgetRefusals();
    dosSetSyscall("fchown", reinterpret_cast<DosSyscallPtr>(refusedFchown));
    hostLog("tavi: first line");
    const std::string data = tmp_.path() + "/data";
    mkdir(data.c_str(), 0755);
    ASSERT_EQ(chown(data.c_str(), 4242, 4243), 0);
    ASSERT_EQ(chmod(data.c_str(), 02770), 0);
    int made = dosCreateNew((data + "\\TAVI_1LN.NEW").c_str());
    int again = dosCreateNew((data + "\\TAVI.LCK").c_str());
    hostLog("tavi: second line");
    dosResetSyscalls();
    EXPECT_GE(made, 0);
    EXPECT_GE(again, 0);
    dosCloseAll();
    struct stat st;
    ASSERT_EQ(stat((system_ + "TAVI.LOG").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 4243u);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    std::vector<std::string> lines;
    const std::string log = readFileBytes(system_ + "TAVI.LOG");
    for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = log.substr(at, end - at);
        lines.push_back(line.substr(line.find(": ") + 2));  // after the stamp and the node
    }
    const std::string why = "this file system does not let root give files away (Operation not permitted)";
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "TAVI: " + system_ + "TAVI.LOG stays root:4243, mode 0660, not 4242:4243 as its directory: " + why,
                         "tavi: first line",
                         "TAVI: " + data + "/TAVI_1LN.NEW stays root:4243, mode 0660, not 4242:4243 as its directory: " + why,
                         "tavi: second line",
                     }));
}

// Where the log cannot be written either, the sysop reads it on standard
// error.
TEST_F(NativeServices, AFileRootCannotGiveAwayIsToldOnStandardErrorWithoutALog) {
    if (geteuid() != 0) GTEST_SKIP() << "not run as root: only root gives files away";
    start(true);
    servicesStart(ServicesSetup{system_, tmp_.path() + "/no/such/dir/TAVI.LOG", 3});
    const std::string data = tmp_.path() + "/data";
    mkdir(data.c_str(), 0755);
    ASSERT_EQ(chown(data.c_str(), 4242, 4243), 0);
    ASSERT_EQ(chmod(data.c_str(), 02770), 0);
    dosForgetRefusals();
    dosSetSyscall("fchown", reinterpret_cast<DosSyscallPtr>(refusedFchown));
    testing::internal::CaptureStderr();
    int made = dosCreateNew((data + "\\TAVI_1LN.NEW").c_str());
    std::string err = testing::internal::GetCapturedStderr();
    dosResetSyscalls();
    EXPECT_GE(made, 0);
    dosCloseAll();
    EXPECT_EQ(err, std::string(program_invocation_short_name) + ": TAVI: " + data +
                       "/TAVI_1LN.NEW stays root:4243, mode 0660, not 4242:4243 as its directory: this file system "
                       "does not let root give files away (Operation not permitted)\n");
}

TEST_F(NativeServices, LinkedTextFileIsNotShownAndIsLoggedOnce) {
    start(true);
    writeFileBytes(tmp_.path() + "/secret", "the secret text\r\n");
    ASSERT_EQ(symlink((tmp_.path() + "/secret").c_str(), (system_ + "TAVI_HLP.ASC").c_str()), 0);
    serviceShowTextFile(5, "TAVI_HLP");
    serviceShowTextFile(5, "TAVI_HLP");
    EXPECT_EQ(shown().find("the secret text"), std::string::npos);
    std::string log = readFileBytes(system_ + "TAVI.LOG");
    size_t first = log.find("TAVI_HLP.ASC is a symbolic link; not shown");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("TAVI_HLP.ASC is a symbolic link", first + 1), std::string::npos) << "once";
}

}  // namespace
