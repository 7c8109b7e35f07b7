// The house rule that every source file stands above all it uses: no file
// of the door, the tool or the echo reaches itself through what it
// includes, a source and its header counted as one. A call across files
// needs the callee's header, so a circle of calls is a circle of includes
// here too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Each source's path from root without its extension, and the others it
// uses: those whose headers it or its header includes, as the includes are
// written (from root). A header with no source of its own (a table's
// declarations, inline helpers) is no file of its own here: what it
// includes counts as included by whoever includes it.
using IncludeGraph = std::map<std::string, std::set<std::string>>;

IncludeGraph includeGraph(const std::string& root, const std::vector<std::string>& folders) {
    static const std::regex kInclude(R"(^\s*#\s*include\s*"([^"]+)\")");
    std::map<std::string, std::vector<std::string>> includes;  // each file's, by its path from root
    for (const std::string& folder : folders) {
        if (!fs::is_directory(root + "/" + folder)) continue;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(root + "/" + folder)) {
            const std::string ext = e.path().extension().string();
            if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            std::vector<std::string>& mine = includes[fs::relative(e.path(), root).string()];
            std::ifstream in(e.path());
            std::smatch m;
            for (std::string line; std::getline(in, line);) {
                if (std::regex_search(line, m, kInclude) && fs::exists(root + "/" + m[1].str())) mine.push_back(m[1]);
            }
        }
    }
    auto unitOf = [&](const std::string& file) {
        const std::string stem = fs::path(file).replace_extension().string();
        return fs::path(file).extension() == ".cpp" || includes.count(stem + ".cpp") != 0 ? stem : std::string();
    };
    IncludeGraph graph;
    for (const auto& [file, itsIncludes] : includes) {
        const std::string unit = unitOf(file);
        if (unit.empty()) continue;
        std::set<std::string>& uses = graph[unit];
        std::vector<std::string> todo = itsIncludes;
        for (std::set<std::string> seen; !todo.empty();) {
            const std::string to = todo.back();
            todo.pop_back();
            const std::string toUnit = unitOf(to);
            auto through = includes.find(to);
            if (!seen.insert(to).second) continue;
            if (!toUnit.empty()) {
                if (toUnit != unit) uses.insert(toUnit);
            } else if (through != includes.end()) {
                todo.insert(todo.end(), through->second.begin(), through->second.end());
            }
        }
    }
    return graph;
}

// The first circle found, from a file back to it ("a -> b -> a"), or "".
std::string findCircle(const IncludeGraph& graph) {
    std::map<std::string, int> state;  // 1 on the path being walked, 2 done
    std::vector<std::string> path;
    std::string circle;
    auto walk = [&](auto& self, const std::string& unit) -> void {
        state[unit] = 1;
        path.push_back(unit);
        auto it = graph.find(unit);
        for (const std::string& to : it != graph.end() ? it->second : std::set<std::string>{}) {
            if (!circle.empty()) break;
            if (state[to] == 1) {
                auto from = std::find(path.begin(), path.end(), to);
                for (; from != path.end(); ++from) circle += *from + " -> ";
                circle += to;
            } else if (state[to] == 0) {
                self(self, to);
            }
        }
        path.pop_back();
        state[unit] = 2;
    };
    for (const auto& [unit, _] : graph) {
        if (circle.empty() && state[unit] == 0) walk(walk, unit);
    }
    return circle;
}

TEST(Layering, ACircleIsFoundThroughHeadersAndSources) {
    const struct {
        const char* what;
        std::map<std::string, std::string> files;  // path from the root, text
        const char* circle;                        // as findCircle tells it, or ""
    } cases[] = {
        {"each source calls into the other",
         {{"w/a.cpp", "#include \"w/a.h\"\n#include \"w/b.h\"\n"}, {"w/a.h", ""},
          {"w/b.cpp", "#include \"w/b.h\"\n#include \"w/a.h\"\n"}, {"w/b.h", ""}},
         "w/a -> w/b -> w/a"},
        {"the way back runs through a header that includes another",
         {{"w/a.cpp", "#include \"w/b.h\"\n"}, {"w/b.h", ""}, {"w/b.cpp", "#include \"w/c.h\"\n"},
          {"w/c.h", "#pragma once\n  #  include \"w/a.h\"\n"}, {"w/c.cpp", ""}, {"w/a.h", ""}},
         "w/a -> w/b -> w/c -> w/a"},
        {"the way back runs through a header with no source of its own",
         {{"w/a.cpp", "#include \"w/t.h\"\n"}, {"w/t.h", "#include \"w/b.h\"\n"}, {"w/b.cpp", "#include \"w/a.h\"\n"},
          {"w/a.h", ""}, {"w/b.h", ""}},
         "w/a -> w/b -> w/a"},
        {"a source's second header, with no source of its own, includes its first",
         {{"w/a.cpp", "#include \"w/a.h\"\n#include \"w/a_table.h\"\n"}, {"w/a.h", ""},
          {"w/a_table.h", "#include \"w/a.h\"\n"}, {"w/b.cpp", "#include \"w/a_table.h\"\n"}},
         ""},
        {"includes that all point down",
         {{"w/a.cpp", "#include \"w/a.h\"\n#include \"w/b.h\"\n#include <vector>\n"}, {"w/a.h", "#include \"w/c.h\"\n"},
          {"w/b.cpp", "#include \"w/c.h\"\n"}, {"w/b.h", ""}, {"w/c.h", ""}},
         ""},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        for (const auto& [path, text] : c.files) {
            fs::create_directories(fs::path(tmp.path() + "/" + path).parent_path());
            writeFileBytes(tmp.path() + "/" + path, text);
        }
        EXPECT_EQ(findCircle(includeGraph(tmp.path(), {"w"})), c.circle) << c.what;
    }
}

TEST(Layering, NoSourceFileReachesItselfThroughItsIncludes) {
    IncludeGraph graph = includeGraph(
        TAVI_SOURCE_DIR, {"admin", "door", "fuzz", "host", "interbbs", "macros", "node", "programs", "ui", "wall"});
    size_t arrows = 0;
    for (const auto& [unit, to] : graph) arrows += to.size();
    ASSERT_GT(arrows, 200u) << "the includes were not read";
    EXPECT_EQ(findCircle(graph), "");
}

}  // namespace
