// The native host's command line.
#include "hosts/native/options.h"

#include <gtest/gtest.h>

#include <regex>

#include <string>
#include <vector>

namespace {

struct Parsed {
    bool ok;
    HostOptions options;
    std::string error;
    std::vector<std::string> door;
};

Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "tavi");
    // The options point into the arguments: they live until the next parse.
    static std::vector<std::string> keep;
    keep = args;
    std::vector<char*> argv;
    for (auto& a : keep) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    Parsed p;
    char error[256];
    p.ok = parseHostOptions(static_cast<int>(args.size()), argv.data(), &p.options, error, sizeof error);
    p.error = error;
    if (p.ok) {
        for (int i = 0; i < p.options.doorArgc; ++i) p.door.push_back(p.options.doorArgv[i]);
    }
    return p;
}

TEST(HostOptions, SplitsHostAndDoorArguments) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> door;
    } cases[] = {
        {{"--local", "/wall"}, {"tavi", "/wall"}},
        {{"-D", "door32.sys", "-N", "3", "/wall", "20", "M"}, {"tavi", "/wall", "20", "M"}},
        {{"--dropfile=door.sys", "--node=2", "/wall", "--local"}, {"tavi", "/wall"}},
        {{"-Ddoor.sys", "-N7", "--", "--odd-dir"}, {"tavi", "--odd-dir"}},
        {{"--local"}, {"tavi"}},
        {{"--local", "-", "x"}, {"tavi", "-", "x"}},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(p.door, c.door) << c.args[0];
    }
}

TEST(HostOptions, Values) {
    Parsed p = parse({"-D", "d.sys", "-N", "4", "--system-dir", "/sys", "--log", "/l", "--socket",
                      "5", "--no-telnet", "--utf8", "--idle", "0", "--sysop", "Sam", "--bbs-name",
                      "Owl", "--location", "Here", "/wall"});
    ASSERT_TRUE(p.ok) << p.error;
    const HostOptions& o = p.options;
    EXPECT_STREQ(o.dropfile, "d.sys");
    EXPECT_EQ(o.node, 4);
    EXPECT_STREQ(o.systemDir, "/sys");
    EXPECT_STREQ(o.logFile, "/l");
    EXPECT_EQ(o.socketFd, 5);
    EXPECT_EQ(o.telnet, kSwitchOff);
    EXPECT_EQ(o.charset, kCharsetUtf8);
    EXPECT_EQ(o.idleSeconds, 0);
    EXPECT_STREQ(o.sysop, "Sam");
    EXPECT_STREQ(o.bbsName, "Owl");
    EXPECT_STREQ(o.location, "Here");

    Parsed defaults = parse({"/wall"});
    EXPECT_EQ(defaults.options.idleSeconds, 300);
    EXPECT_EQ(defaults.options.socketFd, -1);
    EXPECT_EQ(defaults.options.telnet, kSwitchDefault);
    EXPECT_EQ(defaults.options.charset, kCharsetDefault);
    EXPECT_EQ(defaults.options.node, 0);
}

// BBS entries add options at the end of the line: after the data directory
// and the door's own arguments they count as they do before it.
TEST(HostOptions, AfterTheDataDirectoryTheyCountAsBefore) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> door;
        Switch telnet;
        Charset charset;
        int node;
    } cases[] = {
        {{"-D", "d.sys", "--system-dir", "S", "/wall", "--no-telnet"}, {"tavi", "/wall"}, kSwitchOff, kCharsetDefault, 0},
        {{"-D", "d.sys", "/wall", "--utf8"}, {"tavi", "/wall"}, kSwitchDefault, kCharsetUtf8, 0},
        {{"-D", "d.sys", "/wall", "20", "--cp437", "M"}, {"tavi", "/wall", "20", "M"}, kSwitchDefault, kCharsetCp437, 0},
        {{"/wall", "-N", "3", "--telnet", "mw"}, {"tavi", "/wall", "mw"}, kSwitchOn, kCharsetDefault, 3},
        {{"/wall", "--node=5", "7"}, {"tavi", "/wall", "7"}, kSwitchDefault, kCharsetDefault, 5},
        // After "--" every argument is the door's.
        {{"--utf8", "--", "/wall", "--no-telnet", "-N", "4"}, {"tavi", "/wall", "--no-telnet", "-N", "4"}, kSwitchDefault, kCharsetUtf8, 0},
        {{"/wall", "--", "--cp437"}, {"tavi", "/wall", "--cp437"}, kSwitchDefault, kCharsetDefault, 0},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += " " + a;
        Parsed p = parse(c.args);
        ASSERT_TRUE(p.ok) << line << ": " << p.error;
        EXPECT_EQ(p.door, c.door) << line;
        EXPECT_EQ(p.options.telnet, c.telnet) << line;
        EXPECT_EQ(p.options.charset, c.charset) << line;
        EXPECT_EQ(p.options.node, c.node) << line;
    }
}

TEST(HostOptions, BadOptionsAreOneLineErrors) {
    const std::vector<std::string> cases[] = {
        {"--bogus", "/wall"}, {"-x", "/wall"},      {"-N", "0", "/wall"},
        {"-N", "abc"},        {"--node"},           {"--idle", "-1"},
        {"--socket", "x"},    {"--local=yes"},      {"-N", "40000"},
        // after the data directory, as before it
        {"/wall", "--bogus"}, {"/wall", "20", "-N"}, {"/wall", "--utf-8"}, {"/wall", "-7"},
    };
    for (const auto& args : cases) {
        Parsed p = parse(args);
        EXPECT_FALSE(p.ok) << args[0] << " " << args.back();
        EXPECT_EQ(p.error.rfind("tavi: ", 0), 0u) << p.error;
        EXPECT_EQ(p.error.find('\n'), std::string::npos);
    }
}

TEST(HostOptions, HelpAndVersion) {
    EXPECT_TRUE(parse({"-h"}).options.help);
    EXPECT_TRUE(parse({"--help"}).options.help);
    EXPECT_TRUE(parse({"--version"}).options.version);
    EXPECT_EQ(std::string(hostVersion()).rfind("tavi ", 0), 0u);
    // The package's version, as the package names it: the release and the
    // time of the commit built.
    EXPECT_STREQ(hostVersion(), "tavi " TAVI_PACKAGE_VERSION "\n");
    EXPECT_TRUE(std::regex_match(hostVersion(), std::regex("tavi " TAVI_RELEASE "\\+git[0-9]{8}\\.[0-9]{6}\n")))
        << hostVersion();
}

}  // namespace
