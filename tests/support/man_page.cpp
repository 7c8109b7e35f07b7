#include "tests/support/man_page.h"

#include <regex>

#include "tests/support/temp_dir.h"

std::string manPageText(const std::string& path) {
    std::string page = readFileBytes(path);
    page = std::regex_replace(page, std::regex(R"(\\-)"), "-");
    return std::regex_replace(page, std::regex(R"(\\f[BIRP])"), "");
}

std::set<std::string> longOptionsIn(const std::string& text) {
    std::set<std::string> found;
    std::regex option(R"((^|[\s,(\[])(--[a-z][a-z0-9-]*))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it) {
        found.insert((*it)[2]);
    }
    return found;
}
