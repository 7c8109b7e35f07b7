// scripts/install-deps.sh as make test runs it for an ordinary user with
// sudo, on a machine that lacks every package: apt-get, sudo and the
// service helpers are stand-ins that only note how they were called, so
// that the machine is not changed. The README names everything it installs.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/admin/admin_process.h"
#include "tests/docs/doc_blocks.h"
#include "tests/support/temp_dir.h"

namespace {

// The commands the script ran through sudo, one a line, when dpkg-query
// reports installed only the packages of installed.
std::vector<std::string> sudoCommands(const std::string& installed, const std::string& option) {
    TempDir tmp;
    const std::string bin = tmp.path() + "/bin", log = tmp.path() + "/sudo.log";
    EXPECT_EQ(mkdir(bin.c_str(), 0755), 0);
    const std::vector<std::pair<std::string, std::string>> stubs = {
        {"id", "#!/bin/sh\necho 1000\n"},
        // Only notes the command; what tee would write is read and dropped.
        {"sudo", "#!/bin/sh\necho \"$*\" >>'" + log + "'\n[ \"$1\" = tee ] && cat >/dev/null\nexit 0\n"},
        {"dpkg-query", "#!/bin/sh\nfor p; do :; done\ncase \" " + installed +
                           " \" in *\" $p \"*) echo 'install ok installed';; *) exit 1;; esac\n"},
    };
    for (const auto& [name, script] : stubs) {
        writeFileBytes(bin + "/" + name, script);
        chmod((bin + "/" + name).c_str(), 0755);
    }
    std::string out;
    EXPECT_EQ(runScript("'" + sourceDir() + "/scripts/install-deps.sh' " + option + "\n", tmp.path(),
                        {{"PATH", bin + ":/usr/bin:/bin"}, {"DEBIAN_FRONTEND", ""}}, &out),
              0)
        << out;
    return splitLines(readFileBytes(log));
}

std::string installLine(const std::vector<std::string>& commands) {
    for (const std::string& c : commands) {
        if (c.find(" apt-get install ") != std::string::npos) return c;
    }
    return "";
}

size_t indexOf(const std::vector<std::string>& commands, const std::string& command) {
    for (size_t i = 0; i < commands.size(); ++i) {
        if (commands[i] == command) return i;
    }
    return commands.size();
}

// sudo clears the environment: apt-get gets the front-end on its own
// command line. The binkd it installed is disabled for every init system
// afterwards; a binkd that was there already is left as its sysop has it.
TEST(DocsInstall, TestDependenciesUnderSudoAskNothingAndLeaveNoServiceEnabled) {
    std::vector<std::string> fresh = sudoCommands("", "--test");
    const std::string install = installLine(fresh);
    EXPECT_EQ(install.rfind("env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ", 0), 0u) << install;
    EXPECT_NE(install.find(" binkd "), std::string::npos) << install;
    EXPECT_LT(indexOf(fresh, "env DEBIAN_FRONTEND=noninteractive apt-get update -qq"), indexOf(fresh, install));
    const size_t disable = indexOf(fresh, "update-rc.d binkd disable");
    EXPECT_LT(disable, fresh.size()) << "binkd's service is left enabled";
    EXPECT_GT(disable, indexOf(fresh, install)) << "disabled before it was installed";

    std::vector<std::string> hadBinkd = sudoCommands("binkd", "--test");
    EXPECT_EQ(installLine(hadBinkd).find(" binkd"), std::string::npos) << installLine(hadBinkd);
    for (const std::string& c : hadBinkd) EXPECT_EQ(c.find("disable"), std::string::npos) << c;
}

// Every package make test installs is named in the README.
TEST(DocsInstall, TheReadmeNamesWhatMakeTestInstalls) {
    std::vector<std::string> words = splitCommandLine(installLine(sudoCommands("", "--test")));
    const std::string readme = readFileBytes(sourceDir() + "/README.md");
    ASSERT_GT(words.size(), 10u);
    for (size_t i = 6; i < words.size(); ++i) {  // after env, the front-end, apt-get install -y -qq
        EXPECT_NE(readme.find("`" + words[i] + "`"), std::string::npos) << words[i] << " is not named in README.md";
    }
}

}  // namespace
