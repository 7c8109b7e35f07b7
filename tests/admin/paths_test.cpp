// The files that tavi-admin's messages and the BBS log name are spelt as
// the machine spells them: slashes, never the DOS door's backslash, and no
// doubled separator after a data directory given with a trailing one.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "interbbs/ftn_time.h"
#include "interbbs/outbox.h"
#include "tests/admin/admin_process.h"
#include "tests/support/door_screen.h"
#include "tests/support/temp_dir.h"

namespace {

struct PathCase {
    const char* what;
    std::function<void(const DoorDirs&)> setUp;
    std::vector<std::string> command;
    bool trailingSlash;    // the data directory is given as "DIR/"
    std::string (*named)(const DoorDirs&);  // the path the message must hold
    bool inLog;            // the BBS log names it too
};

std::string outbound(const DoorDirs& d) { return d.tmp.path() + "/toss"; }

void shareTheWall(const DoorDirs& d) {
    writeFileBytes(d.system + "/TAVI.INI", "INTERBBS=Y\nIBOL_ADDRESS=21:1/100\nIBOL_SOURCE=Test Board\nIBOL_BASE=" +
                                               d.tmp.path() + "/fsx_dat\nIBOL_OUTBOUND=" + outbound(d) + "\n");
    char why[256] = "";
    noteOutgoingLine((d.data + "/" + kOutboxFileName).c_str(), "Anna", "to the echo", FtnTime{1767225600, 60}, 0,
                     nullptr, why, sizeof why);
}

// A full wall whose oldest line is a FIFO, which no add can take off.
void oldestLineAFifo(const DoorDirs& d) {
    for (int n = 1; n <= 14; ++n) d.writeWallLine(n, "Anna", "line");
    mkfifo((d.data + "/TAVI_1LN.15").c_str(), 0660);
}

std::string oldestLine(const DoorDirs& d) { return d.data + "/TAVI_1LN.15"; }

TEST(AdminPaths, MessagesNameFilesAsTheMachineSpellsThem) {
    const PathCase cases[] = {
        {"a line that cannot be stored", oldestLineAFifo, {"add", "--name", "Sysop", "a new line"}, false,
         oldestLine, false},
        {"the same, the data directory given with a slash at its end", oldestLineAFifo,
         {"add", "--name", "Sysop", "a new line"}, true, oldestLine, false},
        {"a history log that cannot be read",
         [](const DoorDirs& d) {
             d.writeWallLine(1, "Anna", "line");
             mkfifo((d.data + "/TAVI_HST.LOG").c_str(), 0660);
         },
         {"history"}, false, [](const DoorDirs& d) { return d.data + "/TAVI_HST.LOG': it is not a regular file"; },
         false},
        {"a packet that cannot be made", shareTheWall, {"ibol", "export"}, false,
         [](const DoorDirs& d) { return outbound(d) + "/"; }, true},
    };
    for (const PathCase& c : cases) {
        DoorDirs dirs;
        c.setUp(dirs);
        std::vector<std::string> args = {"--system-dir", dirs.system, dirs.data + (c.trailingSlash ? "/" : "")};
        args.insert(args.end(), c.command.begin(), c.command.end());
        ProgramResult r = runAdmin(args);
        std::string log = readFileBytes(dirs.system + "/TAVI.LOG");
        EXPECT_NE(r.status, 0) << c.what;
        EXPECT_NE(r.err.find(c.named(dirs)), std::string::npos) << c.what << ": " << c.named(dirs) << "\n" << r.err;
        if (c.inLog) {
            EXPECT_NE(log.find(c.named(dirs)), std::string::npos) << c.what << "\n" << log;
        }
        for (const std::string* text : {&r.err, &r.out, &log}) {
            EXPECT_EQ(text->find('\\'), std::string::npos) << c.what << "\n" << *text;
            EXPECT_EQ(text->find("//"), std::string::npos) << c.what << "\n" << *text;
        }
    }
}

}  // namespace
