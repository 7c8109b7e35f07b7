// tavi-admin(1) says what --help says: every option and every command of
// the one is in the other, and the version is the tool's.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "tests/admin/admin_process.h"
#include "tests/support/man_page.h"

namespace {

std::string manText() { return manPageText(std::string(TAVI_SOURCE_DIR) + "/man/tavi-admin.1"); }

// The commands a text names: in the help, the lines under "Commands:"
// indented by two; in the page, the tags (".B name") of its COMMANDS.
std::set<std::string> helpCommands(const std::string& help) {
    std::set<std::string> found;
    bool inCommands = false;
    for (const std::string& line : splitLines(help)) {
        if (line == "Commands:") inCommands = true;
        else if (line.empty()) inCommands = false;
        else if (inCommands && line.size() > 2 && line[2] != ' ') found.insert(line.substr(2, line.find(' ', 2) - 2));
    }
    return found;
}

std::set<std::string> pageCommands(const std::string& page) {
    std::set<std::string> found;
    size_t from = page.find(".SH COMMANDS");
    std::string commands = page.substr(from, page.find(".SH ", from + 1) - from);
    std::regex tag(R"(\n\.(?:TP|TQ)\n\.B ([a-z]+))");
    for (auto it = std::sregex_iterator(commands.begin(), commands.end(), tag); it != std::sregex_iterator(); ++it) {
        found.insert((*it)[1]);
    }
    return found;
}

TEST(AdminManPage, HasEveryOptionAndCommandOfHelpAndNoOther) {
    std::string help = runAdmin({"--help"}).out;
    std::string page = manText();
    ASSERT_FALSE(help.empty());
    ASSERT_NE(page.find(".SH COMMANDS"), std::string::npos);
    std::set<std::string> inHelp = longOptionsIn(help), inPage = longOptionsIn(page);
    EXPECT_GE(inHelp.size(), 15u);
    for (const std::string& o : inHelp) EXPECT_TRUE(inPage.count(o)) << o << " is in --help, not in tavi-admin.1";
    for (const std::string& o : inPage) EXPECT_TRUE(inHelp.count(o)) << o << " is in tavi-admin.1, not in --help";
    std::set<std::string> helpNames = helpCommands(help), pageNames = pageCommands(page);
    EXPECT_EQ(helpNames.size(), 8u);
    EXPECT_EQ(pageNames, helpNames);
}

TEST(AdminManPage, NamesTheToolsVersion) {
    std::string version = runAdmin({"--version"}).out;
    ASSERT_FALSE(version.empty());
    version.pop_back();  // its newline
    ASSERT_EQ(version.rfind("tavi-admin ", 0), 0u) << version;
    // The page names the package's release ("tavi 1.01"), the version the
    // tool shows its build of ("1.01+git20261225.015146").
    std::string package = version.substr(std::string("tavi-admin ").size());
    std::string release = package.substr(0, package.find('+'));
    EXPECT_EQ(package, TAVI_PACKAGE_VERSION);
    EXPECT_EQ(release, TAVI_RELEASE);
    std::string page = manText();
    std::string title = page.substr(0, page.find('\n'));
    EXPECT_NE(title.find("\"tavi " + release + "\""), std::string::npos) << title << " vs " << version;
}

}  // namespace
