// One look at TAVI.INI a screen: the door's existence test of the file is
// the look its reads of the file take, while no other file operation came
// between; the next screen's test looks again, so a changed file is read
// afresh from the next screen on.
#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

#include "platform/dos_file.h"
#include "platform/dos_syscalls.h"
#include "platform/ini_file.h"
#include "tests/support/temp_dir.h"

namespace {

int clockAhead(clockid_t id, struct timespec* t) {
    int result = clock_gettime(id, t);
    t->tv_sec += 4;
    return result;
}

std::string valueOf(const std::string& path) {
    char value[6];
    readIniFileValue(path.c_str(), "USE_CURSKEYS", value, sizeof value);
    return value;
}

TEST(IniLook, TheReadsOfAScreenTakeTheExistenceTestsLook) {
    TempDir dir;
    const std::string other = dir.path() + "/OTHER.INI";
    writeFileBytes(other, "");
    // No look to take: another file's test, a call of the layer in between,
    // a reset of the layer's count. The reader then looks for itself.
    const struct {
        const char* what;
        bool lookTaken;
        void (*between)(const std::string& other);
    } cases[] = {
        {"nothing in between", true, [](const std::string&) {}},
        {"another file tested", false, [](const std::string& o) { dosExists(o.c_str()); }},
        {"a call in between", false, [](const std::string& o) { dosClose(dosOpen(o.c_str(), kDosRead, kDosDenyNone)); }},
        {"the count reset", false, [](const std::string&) { dosResetSyscalls(); }},
    };
    // Each file settled, past a coarse file system clock, so that it is kept:
    // written 4 seconds ago, on a clock 4 seconds ahead.
    for (const auto& c : cases) {
        const std::string path = dir.path() + "/" + c.what;
        writeFileBytes(path, "USE_CURSKEYS=Y\r\n");
        struct timespec times[2];
        clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= 4;
        times[1] = times[0];
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    }
    setIniFileClock(clockAhead);
    for (const auto& c : cases) {
        const std::string path = dir.path() + "/" + c.what;
        ASSERT_EQ(valueOf(path), "Y") << c.what;
        // Changed between a screen's test and its reads: the screen reads
        // the file as its test found it, the next screen as it is.
        ASSERT_TRUE(dosExists(path.c_str()));
        writeFileBytes(path, "USE_CURSKEYS=N\r\n");
        c.between(other);
        EXPECT_EQ(valueOf(path), c.lookTaken ? "Y" : "N") << c.what;
        EXPECT_EQ(valueOf(path), c.lookTaken ? "Y" : "N") << c.what;
        ASSERT_TRUE(dosExists(path.c_str()));
        EXPECT_EQ(valueOf(path), "N") << c.what << ": the next screen";
    }
    setIniFileClock(nullptr);
}

}  // namespace
