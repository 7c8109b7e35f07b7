#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door_main.h"
#include "door/door_options.h"
#include "platform/door_exit.h"
#include "screens/title_box.h"
#include "tests/support/scripted_host.h"
#include "wall/wall_place.h"

namespace {

struct CommandLineCase {
    const char* what;
    std::vector<std::string> args;  // after the door's own name
    const char* dataDir;
    int wallSize;
    bool expandMacros;
};

const CommandLineCase kCommandLineCases[] = {
    {"no options", {"D:\\BBS"}, "D:\\BBS", 15, true},
    {"small number ignored", {"D:\\BBS", "3"}, "D:\\BBS", 15, true},
    {"20 lines", {"D:\\BBS", "20"}, "D:\\BBS", 20, true},
    {"last number wins", {"D:\\BBS", "20", "7"}, "D:\\BBS", 7, true},
    {"lowest accepted", {"D:\\BBS", "5"}, "D:\\BBS", 5, true},
    {"highest accepted", {"D:\\BBS", "999"}, "D:\\BBS", 999, true},
    {"above 999 ignored", {"D:\\BBS", "1000"}, "D:\\BBS", 15, true},
    {"16-bit wrap ignored", {"D:\\BBS", "65541"}, "D:\\BBS", 15, true},
    {"huge number ignored", {"D:\\BBS", "99999999999999999999"}, "D:\\BBS", 15, true},
    {"negative ignored", {"D:\\BBS", "-20"}, "D:\\BBS", 15, true},
    {"leading blanks and sign", {"D:\\BBS", "  +12"}, "D:\\BBS", 12, true},
    {"leading digits count", {"D:\\BBS", "12lines"}, "D:\\BBS", 12, true},
    {"M switches macros off", {"D:\\BBS", "M"}, "D:\\BBS", 15, false},
    {"m switches macros off", {"D:\\BBS", "m"}, "D:\\BBS", 15, false},
    {"Macros switches macros off", {"D:\\BBS", "Macros"}, "D:\\BBS", 15, false},
    {"data dir on drive M", {"M:\\WALL"}, "M:\\WALL", 15, false},
    {"numeric data dir sets size", {"25"}, "25", 25, true},
    {"one trailing backslash removed", {"D:\\BBS\\WALL\\"}, "D:\\BBS\\WALL", 15, true},
    {"two trailing backslashes keep one", {"D:\\BBS\\WALL\\\\"}, "D:\\BBS\\WALL\\", 15, true},
    {"drive root", {"D:\\"}, "D:", 15, true},
    {"posix dir with slash", {"/bbs/tavi/"}, "/bbs/tavi/", 15, true},
    {"size and macros together", {"/bbs", "m", "30"}, "/bbs", 30, false},
};

TEST(CommandLine, Table) {
    for (const auto& c : kCommandLineCases) {
        resetDoorOptions();
        resetWallPlace();
        std::vector<std::string> storage{"TAVI"};
        storage.insert(storage.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (auto& s : storage) argv.push_back(&s[0]);
        ASSERT_TRUE(scanCommandLine(static_cast<int>(argv.size()), argv.data())) << c.what;
        EXPECT_TRUE(wallPlace().dataDirUsable) << c.what;
        EXPECT_STREQ(wallPlace().dataDir, c.dataDir) << c.what;
        EXPECT_EQ(wallPlace().wallSize, c.wallSize) << c.what;
        EXPECT_EQ(options.expandMacros, c.expandMacros) << c.what;
    }
}

TEST(CommandLine, OverlongDataDirMakesEveryFileMissing) {
    ScriptedHost host;
    host.writeWallLine(1, "Anna", "Hello");
    std::string longDir = host.dataDir() + std::string(kDataDirSize, '/');
    host.run({longDir, "M"});
    EXPECT_EQ(host.output.find("Anna"), std::string::npos);
    EXPECT_NE(host.output.find("TAVI"), std::string::npos) << "the wall screen is still shown";
}

TEST(StartUp, MissingPathShowsMessageAndEnds) {
    ScriptedHost host;
    EXPECT_EQ(host.run({}), 0);
    EXPECT_TRUE(host.exited);
    EXPECT_EQ(host.output, "\f\n\x01 Need Path For Tavi Files As An Argument \t");
    EXPECT_TRUE(host.eventsNamed("read_ini_value").empty()) << "no wall pass runs";
}

// A data directory that is missing or a file: the caller is told, the log
// says why, the host hears of it, and the run goes no further.
TEST(StartUp, ADataDirectoryThatCannotHoldAWallEndsTheRun) {
    struct Case {
        const char* what;
        std::vector<std::string> args;  // "DATA" the data directory
        const char* shown;
        const char* logged;  // after the data directory's path, when it has one
        DoorStartFailure failure;
    } cases[] = {
        {"missing", {"DATA/wall"}, "\f\n\x01 Path For Tavi Files Not Found \t", "/wall' does not exist",
         kDoorBadDataDir},
        {"a file", {"DATA/TAVI_1LN.1", "20"}, "\f\n\x01 Path For Tavi Files Is Not A Directory \t",
         "/TAVI_1LN.1' is a file, not a directory", kDoorBadDataDir},
        {"none", {}, "\f\n\x01 Need Path For Tavi Files As An Argument \t", nullptr, kDoorNoDataDir},
        {"empty", {"", "20"}, "\f\n\x01 Need Path For Tavi Files As An Argument \t", nullptr, kDoorNoDataDir},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedHost host;
        host.writeWallLine(1, "Anna", "Hello");
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(a.rfind("DATA", 0) == 0 ? host.dataDir() + a.substr(4) : a);
        EXPECT_EQ(host.run(args), 0) << "the host receives 0 as ever";
        EXPECT_TRUE(host.exited);
        EXPECT_EQ(host.output, c.shown);
        EXPECT_EQ(startFailure(), c.failure);
        std::string reason = c.logged != nullptr ? "the data directory '" + host.dataDir() + c.logged
                                                 : "no data directory on the command line";
        EXPECT_EQ(startFailureReason(), reason);
        EXPECT_EQ(host.log, std::vector<std::string>{"TAVI: " + reason});
        EXPECT_TRUE(host.eventsNamed("read_ini_value").empty()) << "no wall pass runs";
        EXPECT_FALSE(fileExists(host.systemPath("USERDOES.1"))) << "no activity is recorded";
    }
    // The next run starts with no failure.
    ScriptedHost host;
    host.run({"DATA"});
    EXPECT_EQ(startFailure(), kDoorStarted);
    EXPECT_TRUE(host.log.empty());
}

// A number that is no wall size is ignored, and the log says so once.
TEST(StartUp, ANumberThatIsNoWallSizeIsLoggedOnce) {
    struct Case {
        std::vector<std::string> args;
        const char* logged;  // the argument named, or null for no line
    } cases[] = {
        {{"DATA", "3", "1000", "20"}, "3"},
        {{"DATA", "99999999999999999999"}, "99999999999999999999"},
        {{"DATA", "-20", "M"}, "-20"},
        {{"DATA", "20", "Macros", "7"}, nullptr},
    };
    for (const Case& c : cases) {
        ScriptedHost host;
        host.run(c.args);
        std::vector<std::string> expected;
        if (c.logged != nullptr) {
            expected.push_back(std::string("TAVI: the wall size '") + c.logged +
                               "' on the command line is ignored: a wall holds 5 to 999 lines");
        }
        EXPECT_EQ(host.log, expected) << c.args[1];
    }
}

TEST(StartUp, OrderOfFirstSteps) {
    // The multitasker notice (held 500 ms), the key hook, then the title box,
    // which clears the screen once.
    ScriptedHost host;
    host.run({"DATA"});
    std::vector<std::string> first;
    for (const auto& e : host.events) {
        if (e.what == "sleep_ms" || e.what == "install_handler" || e.what == "caller_putchar" ||
            e.what == "caller_printf") {
            first.push_back(e.what == "caller_printf" ? e.what : e.what + " " + e.detail);
        }
    }
    first.resize(3);
    EXPECT_EQ(first, (std::vector<std::string>{"sleep_ms 500", "install_handler 6", "caller_printf"}));
    EXPECT_EQ(host.output.substr(0, titleBoxBytes().size()), titleBoxBytes())
        << "the first screen starts with one clear, the title box's own";
    EXPECT_EQ(host.hookKind, 6);
    EXPECT_NE(host.hook, nullptr);
}

// The lightbar's colours are all a caller without ANSI would lose: such a
// caller gets the yes/no question of USE_CURSKEYS=N, with no INI file.
TEST(StartUp, ACallerWithoutAnsiGetsTheQuestionInsteadOfTheBar) {
    for (bool ascii : {false, true}) {
        SCOPED_TRACE(ascii ? "ASCII" : "ANSI");
        ScriptedHost host;
        host.caller.asciiOnly = ascii;
        host.writeWallLine(1, "Anna", "Hello");
        if (ascii) {
            host.yesNo(false);
        } else {
            host.keys("\r");
        }
        host.run({"DATA"});
        EXPECT_TRUE(host.exited);
        EXPECT_EQ(host.eventsNamed("ask_yes_no").size(), ascii ? 1u : 0u);
        EXPECT_EQ(host.output.find("View History") != std::string::npos, !ascii);
    }
}

TEST(StartUp, EachRunStartsFromFreshState) {
    ScriptedHost first;
    first.run({"DATA", "20", "M"});
    ScriptedHost second;
    second.install();
    loadDoor();
    EXPECT_EQ(wallPlace().wallSize, 15);
    EXPECT_TRUE(options.expandMacros);
    EXPECT_TRUE(options.keepRunning);
    EXPECT_EQ(options.menuChoice, kChoiceQuit);
}

// The visible width of colour-coded text: colour codes take no column.
size_t visibleWidth(const std::string& row) {
    size_t n = 0;
    for (unsigned char c : row) {
        if (c > 0x07 && c != '\n' && c != '\f') ++n;
    }
    return n;
}

TEST(TitleBox, Bytes) {
    ScriptedHost host;
    host.call([] { showTitleBox(); });
    const std::string edge(77, '\xCD');
    const std::string expected = std::string("\f") + "\x04\xC9" + edge + "\xBB\n" +
                                 "\x04\xBA  " + "\x01W\x07" "e\x04X\x03'\x07s  \x06TAVI \x07v1.01\x01 \x07       " +
                                 std::string(50, ' ') + "\x04\xBA\n" + "\x04\xC8" + edge + "\xBC\n\n";
    EXPECT_EQ(host.output, expected);

    // Each of the three rows is 79 columns wide.
    std::string rows = host.output.substr(1);
    size_t start = 0;
    for (int row = 0; row < 3; ++row) {
        size_t end = rows.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(visibleWidth(rows.substr(start, end - start)), 79u) << "row " << row;
        start = end + 1;
    }
}

}  // namespace
