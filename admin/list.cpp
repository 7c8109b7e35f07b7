// list: the wall, newest first, one line each: position, name, text (and
// with --time when the line was written, after the position).
#include <cstdio>
#include <string>
#include <vector>

#include "admin/commands.h"
#include "admin/escape.h"
#include "admin/output_file.h"
#include "admin/wall_rows.h"

namespace {

// Appends stored bytes for the sysop's terminal; with pipe codes switched
// on, the codes are colours when colours and are left out otherwise.
void appendShown(const std::string& bytes, bool pipeCodes, bool colours, std::string* out) {
    if (pipeCodes) {
        appendPipeCodedText(bytes.data(), bytes.size(), colours, out);
    } else {
        appendTerminalText(bytes.data(), bytes.size(), out);
    }
}

}  // namespace

int runList(const AdminRun& run) {
    bool json = optionValue(*run.args, "json") != nullptr;
    bool expand = optionValue(*run.args, "expand") != nullptr;
    bool times = optionValue(*run.args, "time") != nullptr;
    bool pipeCodes = pipeCodesSwitchedOn();
    bool colours = pipeCodes && optionValue(*run.args, "plain") == nullptr && outputIsTerminal(nullptr);
    std::vector<WallRow> rows;
    std::vector<int> unreadable;
    collectWallRows(expand ? kRowsShownExpanded : kRowsStored, pipeCodes, &rows, &unreadable, times);

    std::string out;
    if (json) {
        out = wallRowsJson(rows, pipeCodes, times);
    } else {
        std::vector<std::string> names(rows.size());
        std::vector<size_t> columns(rows.size());
        size_t width = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            std::string shown;
            appendShown(rows[i].name, pipeCodes, false, &shown);
            appendShown(rows[i].name, pipeCodes, colours, &names[i]);
            columns[i] = terminalColumns(shown);
            if (columns[i] > width) width = columns[i];
        }
        for (size_t i = 0; i < rows.size(); ++i) {
            char position[16];
            std::snprintf(position, sizeof position, "%3d  ", rows[i].position);
            out += position;
            if (times) {
                // A time the file cannot tell takes the same columns.
                const std::string& written = rows[i].written.person;
                out += rows[i].timeKnown ? written + "  " : "-" + std::string(kPersonTimeColumns + 1, ' ');
            }
            out += names[i] + std::string(width - columns[i], ' ') + "  ";
            std::string text = rows[i].text;
            while (!text.empty() && text.back() == ' ') text.pop_back();
            appendShown(text, pipeCodes, colours, &out);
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
