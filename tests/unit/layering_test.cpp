// The house rules of the includes: each folder is a layer and includes only
// from the layers its row of kLayers names, and no file of the door, the
// tool or the echo reaches itself through what it includes, a source and its
// header counted as one. A call across files needs the callee's header, so a
// circle of calls is a circle of includes here too.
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

// Each layer, from the ground up, and the layers below it that it may
// include from (its own folder always). The top (the sysop's tool, the
// programs, the fuzz targets and the tests) may include anything.
const struct Layer {
    const char* folder;
    std::set<std::string> mayInclude;
} kLayers[] = {
    {"platform", {}},  // the seam the door is written against
    {"macros", {"platform"}},
    {"node", {"platform"}},
    {"wall", {"platform", "macros"}},  // storage only
    {"filter", {"platform", "macros", "wall"}},  // the sysop's word filter and flood limit
    {"screens", {"platform", "macros", "node", "wall", "filter"}},
    {"door", {"platform", "macros", "node", "wall", "filter", "screens"}},
    {"interbbs", {"platform", "wall", "filter"}},
    {"hosts", {"platform", "macros", "node", "wall", "filter", "screens", "door", "interbbs"}},
};
const std::set<std::string> kTop = {"admin", "programs", "fuzz", "tests"};

// The folder a path from the root lies in: its first part.
std::string folderOf(const std::string& path) { return path.substr(0, path.find('/')); }

// Every include that climbs: "from -> to" for each file of a layer that
// includes a header of a layer its row does not name.
std::vector<std::string> upwardIncludes(const std::string& root) {
    static const std::regex kInclude(R"(^\s*#\s*include\s*"([^"]+)\")");
    std::map<std::string, const Layer*> layers;
    for (const Layer& layer : kLayers) layers[layer.folder] = &layer;
    std::vector<std::string> found;
    for (const Layer& layer : kLayers) {
        if (!fs::is_directory(root + "/" + layer.folder)) continue;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(root + "/" + layer.folder)) {
            const std::string ext = e.path().extension().string();
            if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            const std::string from = fs::relative(e.path(), root).string();
            std::ifstream in(e.path());
            std::smatch m;
            for (std::string line; std::getline(in, line);) {
                if (!std::regex_search(line, m, kInclude) || !fs::exists(root + "/" + m[1].str())) continue;
                const std::string to = folderOf(m[1].str());
                if (to == layer.folder || layer.mayInclude.count(to) != 0) continue;
                found.push_back(from + " -> " + m[1].str());
            }
        }
    }
    return found;
}

TEST(Layering, AnIncludeThatClimbsIsFound) {
    TempDir tmp;
    const std::map<std::string, std::string> files = {
        {"platform/a.h", ""},
        {"wall/b.h", "#include \"platform/a.h\"\n"},
        {"wall/b.cpp", "#include \"wall/b.h\"\n#include \"screens/c.h\"\n"},
        {"screens/c.h", "#include \"wall/b.h\"\n#include <vector>\n"},
        {"admin/d.cpp", "#include \"screens/c.h\"\n#include \"wall/b.h\"\n"},
    };
    for (const auto& [path, text] : files) {
        fs::create_directories(fs::path(tmp.path() + "/" + path).parent_path());
        writeFileBytes(tmp.path() + "/" + path, text);
    }
    EXPECT_EQ(upwardIncludes(tmp.path()), std::vector<std::string>{"wall/b.cpp -> screens/c.h"});
}

TEST(Layering, EachFolderIncludesOnlyFromTheLayersBelowIt) {
    for (const fs::directory_entry& e : fs::directory_iterator(TAVI_SOURCE_DIR)) {
        const std::string name = e.path().filename().string();
        bool code = false;
        // A build tree in the source tree holds no source of its own.
        if (e.is_directory() && name[0] != '.' && !fs::exists(e.path() / "CMakeCache.txt")) {
            for (const fs::directory_entry& f : fs::recursive_directory_iterator(e.path())) {
                const std::string ext = f.path().extension().string();
                code = code || ext == ".cpp" || ext == ".h";
            }
        }
        bool listed = kTop.count(name) != 0;
        for (const Layer& layer : kLayers) listed = listed || name == layer.folder;
        EXPECT_TRUE(!code || listed) << name << "/ holds code but has no row in the table of layers";
    }
    EXPECT_EQ(upwardIncludes(TAVI_SOURCE_DIR), std::vector<std::string>{});
}

TEST(Layering, NoSourceFileReachesItselfThroughItsIncludes) {
    IncludeGraph graph = includeGraph(
        TAVI_SOURCE_DIR,
        {"admin", "door", "filter", "fuzz", "hosts", "interbbs", "macros", "node", "platform", "programs", "screens", "wall"});
    size_t arrows = 0;
    for (const auto& [unit, to] : graph) arrows += to.size();
    ASSERT_GT(arrows, 200u) << "the includes were not read";
    EXPECT_EQ(findCircle(graph), "");
}

}  // namespace
