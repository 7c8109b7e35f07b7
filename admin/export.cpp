// export: the wall as plain text, as the ANSI screen a caller sees, as JSON
// or as a web page, to standard output or into a file replaced whole.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "admin/admin_host.h"
#include "admin/commands.h"
#include "admin/escape.h"
#include "admin/html_page.h"
#include "admin/output_file.h"
#include "admin/wall_rows.h"
#include "hosts/native/clock.h"
#include "hosts/native/output.h"
#include "platform/bbs_host.h"
#include "platform/pipe_codes.h"
#include "screens/title_box.h"
#include "screens/wall_screen.h"

namespace {

// The caller's screen as the door sends it: the title box, then the wall,
// its codes filled in for the sysop when expand; *wallRow (unless null)
// gets the screen row the wall begins on.
std::string wallScreenText(bool expand, bool pipeCodes, size_t* wallRow = nullptr) {
    takeCallerText();
    showTitleBox();
    std::string title = takeCallerText();
    showWall(expand, pipeCodes);
    if (wallRow != nullptr) *wallRow = static_cast<size_t>(std::count(title.begin(), title.end(), '\n'));
    return title + takeCallerText();
}

// Each screen row's time of writing, for the rows of the wall from wallRow
// on: the wall shows a row for every line whose file is there, read or not
// (an unreadable one as an empty row, with no time).
std::vector<const TimeTexts*> rowTimes(const std::vector<WallRow>& rows, const std::vector<int>& unreadable,
                                       size_t wallRow) {
    std::vector<const TimeTexts*> times(wallRow, nullptr);
    size_t r = 0;
    size_t u = 0;
    while (r < rows.size() || u < unreadable.size()) {
        if (u == unreadable.size() || (r < rows.size() && rows[r].position < unreadable[u])) {
            times.push_back(rows[r].timeKnown ? &rows[r].written : nullptr);
            ++r;
        } else {
            times.push_back(nullptr);
            ++u;
        }
    }
    return times;
}

// The screen without colours, each row's trailing blanks cut, in UTF-8.
std::string plainText(const std::string& doorText) {
    std::string out;
    for (size_t i = 0; i < doorText.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(doorText[i]);
        if (pipeColourAt(doorText.data() + i, doorText.size() - i) >= 0) {
            ++i;  // a pipe colour's code byte goes with it
        } else if (c == '\n') {
            while (!out.empty() && out.back() == ' ') out.pop_back();
            out.push_back('\n');
        } else if (c >= 0x20 && c != 0x7F) {
            if (c < 0x80) out.push_back(static_cast<char>(c));
            else appendCp437(c, &out);
        }
        // Colours and the clear screen have no plain form.
    }
    return out;
}

// The screen as the door's host sends it to an ANSI caller: SGR colours,
// CP437, CR LF; UTF-8 instead when it goes to the sysop's terminal, where a
// CP437 byte could read as a control.
std::string ansiScreen(const std::string& doorText, bool utf8) {
    OutputCursor cursor = {0, 0};
    std::string out;
    translateDoorText(OutputStyle{true, utf8}, &cursor, doorText.data(), doorText.size(), &out);
    out += "\x1b[0m";
    return out;
}

}  // namespace

int runExport(const AdminRun& run) {
    const char* format = optionValue(*run.args, "format");
    const char* output = optionValue(*run.args, "output");
    bool expand = optionValue(*run.args, "expand") != nullptr;
    bool times = optionValue(*run.args, "time") != nullptr;
    if (format == nullptr) {
        std::fprintf(stderr, "tavi-admin: export: --format is needed (text, ansi, json or html)\n");
        return kStatusBadArgument;
    }
    const char* const kFormats[] = {"text", "ansi", "json", "html"};
    bool known = false;
    for (const char* f : kFormats) known = known || std::strcmp(format, f) == 0;
    if (!known) {
        std::fprintf(stderr, "tavi-admin: export: bad format '%s' (text, ansi, json or html)\n", format);
        return kStatusBadArgument;
    }
    const bool json = std::strcmp(format, "json") == 0;
    if (times && !json && std::strcmp(format, "html") != 0) {
        std::fprintf(stderr, "tavi-admin: export: --time is for json and html; %s is the caller's screen\n", format);
        return kStatusBadArgument;
    }

    // The rows tell which lines could not be read; the screen shows those
    // as empty lines, as the door does.
    std::vector<WallRow> rows;
    std::vector<int> unreadable;
    bool pipeCodes = pipeCodesSwitchedOn();
    collectWallRows(expand ? kRowsShownExpanded : kRowsShown, pipeCodes, &rows, &unreadable, times);
    std::string bytes;
    if (json) {
        bytes = wallRowsJson(rows, pipeCodes, times);
    } else if (std::strcmp(format, "text") == 0) {
        bytes = plainText(wallScreenText(expand, pipeCodes));
    } else if (std::strcmp(format, "ansi") == 0) {
        bytes = ansiScreen(wallScreenText(expand, pipeCodes), outputIsTerminal(output));
    } else {
        size_t wallRow = 0;
        std::string screen = wallScreenText(expand, pipeCodes, &wallRow);
        bytes = wallHtmlPage(screen, bbs.system_record->systemName, localNow(),
                             times ? rowTimes(rows, unreadable, wallRow) : std::vector<const TimeTexts*>{});
    }
    std::string error;
    if (!writeOutput(output, bytes, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return kStatusProblem;
    }
    return noteUnreadable(unreadable) ? kStatusProblem : kStatusOk;
}
