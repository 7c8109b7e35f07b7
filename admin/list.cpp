// list: the wall, newest first, one line each: position, name, text.
#include <cstdio>
#include <string>
#include <vector>

#include "admin/commands.h"
#include "admin/escape.h"
#include "admin/output_file.h"
#include "admin/wall_rows.h"

int runList(const AdminRun& run) {
    bool json = optionValue(*run.args, "json") != nullptr;
    bool expand = optionValue(*run.args, "expand") != nullptr;
    std::vector<WallRow> rows;
    std::vector<int> unreadable;
    collectWallRows(expand ? kRowsShownExpanded : kRowsStored, &rows, &unreadable);

    std::string out;
    if (json) {
        out = wallRowsJson(rows);
    } else {
        std::vector<std::string> names(rows.size());
        size_t width = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            appendTerminalText(rows[i].name.data(), rows[i].name.size(), &names[i]);
            if (terminalColumns(names[i]) > width) width = terminalColumns(names[i]);
        }
        for (size_t i = 0; i < rows.size(); ++i) {
            char position[16];
            std::snprintf(position, sizeof position, "%3d  ", rows[i].position);
            out += position + names[i] + std::string(width - terminalColumns(names[i]), ' ') + "  ";
            appendTerminalText(rows[i].text.data(), rows[i].text.size(), &out);
            while (!out.empty() && out.back() == ' ') out.pop_back();
            out += "\n";
        }
    }
    std::string error;
    if (!writeOutput(nullptr, out, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return kStatusProblem;
    }
    return noteUnreadable(unreadable) ? kStatusProblem : kStatusOk;
}
