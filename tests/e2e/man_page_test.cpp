// The manual page says what --help says: every option of the one is in the
// other, and the version is the program's release.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "tests/support/man_page.h"

namespace {

std::string programOutput(const std::string& arguments) {
    std::string command = std::string(TAVI_BINARY) + " " + arguments;
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    if (pipe == nullptr) return out;
    char bytes[4096];
    size_t n;
    while ((n = fread(bytes, 1, sizeof bytes, pipe)) > 0) out.append(bytes, n);
    pclose(pipe);
    return out;
}

std::string manText() { return manPageText(std::string(TAVI_SOURCE_DIR) + "/man/tavi.1"); }

TEST(ManPage, HasEveryOptionOfHelpAndNoOther) {
    std::string help = programOutput("--help");
    std::string page = manText();
    ASSERT_FALSE(help.empty());
    ASSERT_FALSE(page.empty());
    std::set<std::string> inHelp = longOptionsIn(help), inPage = longOptionsIn(page);
    EXPECT_GE(inHelp.size(), 15u);
    for (const std::string& o : inHelp) EXPECT_TRUE(inPage.count(o)) << o << " is in --help, not in tavi.1";
    for (const std::string& o : inPage) EXPECT_TRUE(inHelp.count(o)) << o << " is in tavi.1, not in --help";
    for (const char* shortOption : {"-D", "-N", "-h"}) {
        EXPECT_NE(page.find(std::string(".BR ") + shortOption), std::string::npos) << shortOption;
    }
}

TEST(ManPage, NamesTheProgramsVersion) {
    std::string version = programOutput("--version");
    ASSERT_FALSE(version.empty());
    version.pop_back();  // its newline
    // The page names the release ("tavi 1.01"), the program its build of
    // it, as the package names it ("tavi 1.01+git20261225.015146").
    EXPECT_EQ(version, "tavi " TAVI_PACKAGE_VERSION);
    std::string release = version.substr(0, version.find('+'));
    EXPECT_EQ(release, "tavi " TAVI_RELEASE);
    std::string page = manText();
    std::string title = page.substr(0, page.find('\n'));
    EXPECT_NE(title.find("\"" + release + "\""), std::string::npos) << title << " vs " << version;
}

}  // namespace
