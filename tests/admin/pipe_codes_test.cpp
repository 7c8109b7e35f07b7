// The sysop's tool with PIPE_CODES=Y: the codes as colours where a terminal
// or a web page shows them, left out where text is read, and the board's own
// art in the exported screen as the door draws it.
#include <gtest/gtest.h>

#include <string>

#include "tests/admin/admin_process.h"
#include "tests/support/door_screen.h"
#include "tests/support/pty_screen.h"

namespace {

// A wall with pipe codes in a name and a text, one not of the set.
struct CodedWall : DoorDirs {
    explicit CodedWall(bool switchedOn) {
        writeWallLine(1, "|12Anna", "|14Hello |09there, |99 stays");
        writeWallLine(2, "Bob", "plain");
        if (switchedOn) writeFileBytes(system + "/TAVI.INI", "PIPE_CODES=Y\n");
    }
};

TEST(AdminPipeCodes, ListLeavesThemOutOfTextAndShowsThemOnATerminal) {
    CodedWall off(false);
    ProgramResult r = runAdmin({"--system-dir", off.system, off.data, "list"});
    EXPECT_EQ(r.out, "  1  |12Anna  |14Hello |09there, |99 stays\n  2  Bob      plain\n") << "as typed while off";

    CodedWall on(true);
    r = runAdmin({"--system-dir", on.system, on.data, "list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "  1  Anna  Hello there, |99 stays\n  2  Bob   plain\n");
    r = runAdmin({"--system-dir", on.system, on.data, "list", "--json"});
    EXPECT_EQ(r.out,
              "[\n  {\"position\": 1, \"name\": \"Anna\", \"text\": \"Hello there, |99 stays\"},\n"
              "  {\"position\": 2, \"name\": \"Bob\", \"text\": \"plain\"}\n]\n");

    struct Cell {
        int column;
        int index;  // the palette index shown, -1 the terminal's own
        bool bold;
    };
    const Cell coloured[] = {{5, 1, true}, {11, 3, true}, {17, 4, true}, {40, -1, false}};
    for (bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "--plain" : "on a terminal");
        PtyScreen screen;
        screen.useProgram(TAVI_ADMIN_BINARY);
        std::vector<std::string> args = {"--system-dir", on.system, on.data, "list"};
        if (plain) args.push_back("--plain");
        ASSERT_TRUE(screen.start(args));
        ASSERT_TRUE(screen.waitExit(10000));
        EXPECT_EQ(screen.rowText(0), "  1  Anna  Hello there, |99 stays");
        EXPECT_EQ(screen.rowText(1), "  2  Bob   plain");
        for (const Cell& c : coloured) {
            CellColour shown = screen.cellColour(0, c.column);
            EXPECT_EQ(shown.index, plain ? -1 : c.index) << "column " << c.column;
            EXPECT_EQ(shown.bold, plain ? false : c.bold) << "column " << c.column;
        }
        EXPECT_EQ(screen.cellColour(1, 5).index, -1) << "a colour bled into the next row";
    }
}

TEST(AdminPipeCodes, ExportColoursThemInHtmlAndLeavesThemOutOfTextAndJson) {
    CodedWall on(true);
    ProgramResult text = runAdmin({"--system-dir", on.system, on.data, "export", "--format", "text"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("\nAnna             : Hello there, |99 stays\n"), std::string::npos) << text.out;
    ProgramResult json = runAdmin({"--system-dir", on.system, on.data, "export", "--format", "json"});
    EXPECT_NE(json.out.find("\"name\": \"Anna\", \"text\": \"Hello there, |99 stays\""), std::string::npos)
        << json.out;
    ProgramResult html = runAdmin({"--system-dir", on.system, on.data, "export", "--format", "html"});
    const std::string& page = html.out;
    for (const char* part : {"<span class=\"f12\">Anna</span>", "<span class=\"f14\">Hello </span>",
                             "<span class=\"f9\">there, |99 stays</span>", "<span class=\"f12\">Anna</span><span class=\"c2\">       ", ".f12 { color: #ff5555; }"}) {
        EXPECT_NE(page.find(part), std::string::npos) << part << "\n" << page;
    }
    // Without the switch the page is as it was: no pipe colour classes.
    CodedWall off(false);
    html = runAdmin({"--system-dir", off.system, off.data, "export", "--format", "html"});
    EXPECT_EQ(html.out.find(".f12"), std::string::npos);
    EXPECT_NE(html.out.find("|12Anna"), std::string::npos);
}

// The exported ANSI screen is the door's, cell by cell: the board's art in
// place of the title box, and the wall's pipe colours.
TEST(AdminPipeCodes, ExportAnsiWithTheBoardsArtIsTheDoorsScreen) {
    CodedWall on(true);
    writeFileBytes(on.system + "/TAVI_TOP.ANS", readFileBytes(std::string(TAVI_SOURCE_DIR) + "/share/TAVI_TOP.ANS.sample"));
    PtyScreen door;
    std::vector<std::string> args = on.localArgs();
    args.push_back("M");
    ASSERT_TRUE(door.start(args));
    ASSERT_TRUE(door.waitUntil([&] { return highlightedItem(door) != 0; }, 5000)) << door.screenText();

    PtyScreen exported;
    exported.useProgram(TAVI_ADMIN_BINARY);
    ASSERT_TRUE(exported.start({"--system-dir", on.system, on.data, "export", "--format", "ansi"}));
    ASSERT_TRUE(exported.waitExit(10000));
    EXPECT_EQ(exported.exitStatus(), 0);
    EXPECT_NE(door.rowText(2).find("One-liners of the board"), std::string::npos) << door.screenText();
    EXPECT_EQ(door.rowText(7).substr(0, 24), "Anna             : Hello");
    expectSameRows(exported, door, 9);
    door.hangUp();
    door.waitExit(5000);
}

}  // namespace
