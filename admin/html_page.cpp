#include "admin/html_page.h"

#include <cstdio>

#include "admin/escape.h"
#include "admin/local_time.h"
#include "platform/pipe_codes.h"

namespace {

// The door's colour codes as the PC text colours a caller's terminal shows
// them on black (the VGA palette).
const char* const kColourCss[8] = {
    nullptr,
    "#ff5555",  // 1: bright red, highlights and the title's initial
    "#ffff55",  // 2: yellow, the writers' names
    "#00aa00",  // 3: green, separators
    "#5555ff",  // 4: bright blue, frames
    "#aa00aa",  // 5: magenta
    "#55ffff",  // 6: bright cyan, the door's name
    "#aaaaaa",  // 7: light grey, plain text
};

// The PC's sixteen text colours (the VGA palette), for pipe colours: the
// foregrounds as classes f0 to f15, the backgrounds 1 to 7 as g1 to g7.
const char* const kPcColourCss[16] = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
};

// The text colour before the first code, as on a cleared PC screen.
constexpr int kDefaultColour = 7;

// The colour of a span while a pipe colour is in force.
constexpr int kPipeColour = 8;

// A span's class: a colour code's, or a pipe colour's by its attribute.
std::string spanClass(int colour, uint8_t attribute) {
    if (colour != kPipeColour) return "c" + std::to_string(colour);
    std::string c = "f" + std::to_string(attribute & 0x0F);
    if ((attribute & 0x70) != 0) c += " g" + std::to_string((attribute >> 4) & 0x07);
    return c;
}

// Nothing may load or run: the page holds its own style and nothing else.
const char kHead[] =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
    "style-src 'unsafe-inline'\">\n"
    "<meta name=\"viewport\" content=\"width=device-width\">\n"
    "<meta name=\"generator\" content=\"tavi-admin\">\n";

const char kStyle[] =
    "<style>\n"
    "body { background: #000; margin: 1em; }\n"
    "pre.wall, h1, p.made { font-family: \"Perfect DOS VGA 437\", \"DejaVu Sans Mono\", "
    "\"Courier New\", monospace; font-size: 16px; line-height: 1.15; background: #000; "
    "color: #aaaaaa; margin: 0; }\n"
    "h1 { font-weight: normal; color: #55ffff; margin-bottom: 1em; }\n"
    "p.made { margin-top: 1em; }\n";

}  // namespace

std::string wallHtmlPage(const std::string& doorText, const std::string& boardName, const struct tm& made,
                         const std::vector<const TimeTexts*>& rowTimes) {
    std::string board;
    appendHtmlText(boardName.data(), boardName.size(), &board);
    const TimeTexts madeTime = timeTexts(made);

    std::string page = kHead;
    page += "<title>One-liners of " + board + "</title>\n";
    page += kStyle;
    for (int c = 1; c <= 7; ++c) {
        page += "pre.wall .c" + std::to_string(c) + " { color: " + kColourCss[c] + "; }\n";
    }
    if (doorText.find(kPipeColourByte) != std::string::npos) {
        for (int c = 0; c < 16; ++c) {
            page += "pre.wall .f" + std::to_string(c) + " { color: " + kPcColourCss[c] + "; }\n";
        }
        for (int c = 1; c < 8; ++c) {
            page += "pre.wall .g" + std::to_string(c) + " { background: " + kPcColourCss[c] + "; }\n";
        }
    }
    if (!rowTimes.empty()) page += "pre.wall time { color: #555555; }\n";
    page += "</style>\n</head>\n<body>\n<h1>" + board + "</h1>\n<pre class=\"wall\">";

    // Each run of one colour is a span; a line end closes the span so that
    // each screen row stands on its own line of the source.
    int colour = kDefaultColour;
    uint8_t attribute = 0;  // with kPipeColour: the PC attribute in force
    size_t row = 0;
    bool open = false;
    size_t start = 0;
    auto closeSpan = [&]() {
        if (open) page += "</span>";
        open = false;
    };
    for (size_t i = 0; i <= doorText.size(); ++i) {
        unsigned char c = i < doorText.size() ? static_cast<unsigned char>(doorText[i]) : '\n';
        bool code = c >= 1 && c <= 7;
        int pipe = i < doorText.size() ? pipeColourAt(doorText.data() + i, doorText.size() - i) : -1;
        if (!code && pipe < 0 && c != '\f' && c != '\n' && i < doorText.size()) continue;
        if (i > start) {
            if (!open) page += "<span class=\"" + spanClass(colour, attribute) + "\">";
            open = true;
            appendHtmlText(doorText.data() + start, i - start, &page);
        }
        start = i + 1;
        if (pipe >= 0) {
            uint8_t under = colour == kPipeColour ? attribute : kDoorColourAttribute[colour];
            uint8_t now = pipeAttribute(under, pipe);
            if (colour != kPipeColour || now != attribute) closeSpan();
            colour = kPipeColour;
            attribute = now;
            start = ++i + 1;
        } else if (code && c != colour) {
            closeSpan();
            colour = c;
        } else if (c == '\n') {
            closeSpan();
            const TimeTexts* written = row < rowTimes.size() ? rowTimes[row] : nullptr;
            if (written != nullptr) {
                page += "  <time datetime=\"" + written->machine + "\">" + written->person + "</time>";
            }
            ++row;
            if (i < doorText.size()) page += "\n";
        }
    }
    page += "</pre>\n<p class=\"made\">The one-liners as of <time datetime=\"" + madeTime.machine + "\">" +
            madeTime.person + "</time></p>\n</body>\n</html>\n";
    return page;
}
