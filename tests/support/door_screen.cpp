#include "tests/support/door_screen.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <cstdio>
#include <sys/stat.h>

#include "tests/support/scripted_host.h"

namespace {

// The colours the terminal shows for the door's colour codes 3 and 4.
constexpr int kGreen = 2, kBlue = 4;

// Whether every cell of the item's text has the colour and brightness.
bool itemIs(const PtyScreen& screen, const MenuItem& item, int index, bool bold) {
    for (int i = 0; item.text[i] != '\0'; ++i) {
        CellColour colour = screen.cellColour(kMenuRow, item.column + i);
        if (colour.index != index || colour.bold != bold) return false;
    }
    return true;
}

}  // namespace

const MenuItem kMenuItems[kMenuItemCount] = {
    {"Quit", 1}, {"Use Real Name", 11}, {"Use Alias", 30}, {"Get some Help", 45}, {"View History", 64},
};

const char kMenuRowText[] =
    " Quit      Use Real Name      Use Alias      Get some Help      View History";

DoorDirs::DoorDirs() : data(tmp.path() + "/data"), system(tmp.path() + "/system") {
    mkdir(data.c_str(), 0755);
    mkdir(system.c_str(), 0755);
}

void DoorDirs::writeWallLine(int n, const std::string& name, const std::string& text) const {
    writeDataFile("TAVI_1LN." + std::to_string(n), wallRecord(name, text));
}

void DoorDirs::writeDataFile(const std::string& name, const std::string& bytes) const {
    writeFileBytes(data + "/" + name, bytes);
}

std::vector<std::string> DoorDirs::localArgs() const {
    return {"--local", "--utf8", "--system-dir", system, data};
}

std::string doorSysWithTimeLeft(int secondsLeft, const std::string& handle) {
    std::string lines[53];
    lines[1] = "COM0:";
    lines[4] = "1";
    lines[10] = "Jane Doe";
    lines[18] = std::to_string(secondsLeft);
    lines[19] = std::to_string(secondsLeft / 60);
    lines[20] = "GR";
    lines[36] = handle;
    std::string file;
    for (int i = 1; i <= 52; ++i) file += lines[i] + "\r\n";
    return file;
}

bool writeLineUnderRealName(PtyScreen& screen, const std::string& line) {
    if (!waitForBar(screen, 1, 3000)) return false;
    screen.send("\x1b[C\r");  // Use Real Name
    if (!screen.waitFor("Maximum 60 Chars")) return false;
    screen.send(line + "\r");
    return screen.waitExit(3000);
}

int highlightedItem(const PtyScreen& screen) {
    if (screen.rowText(kMenuRow) != kMenuRowText) return 0;
    int found = 0;
    for (int i = 0; i < kMenuItemCount; ++i) {
        if (itemIs(screen, kMenuItems[i], kGreen, false)) {
            if (found != 0) return 0;
            found = i + 1;
        } else if (!itemIs(screen, kMenuItems[i], kBlue, true)) {
            return 0;
        }
    }
    return found;
}

bool waitForBar(PtyScreen& screen, int item, int timeoutMs) {
    return screen.waitUntil([&] { return highlightedItem(screen) == item; }, timeoutMs);
}

void expectRestored(const PtyScreen& screen) {
    struct termios now;
    ASSERT_TRUE(screen.terminalSettings(&now));
    const struct termios& before = screen.initialSettings();
    EXPECT_EQ(now.c_lflag, before.c_lflag);
    EXPECT_EQ(now.c_iflag, before.c_iflag);
    EXPECT_EQ(now.c_oflag, before.c_oflag);
    EXPECT_EQ(now.c_cflag, before.c_cflag);
}

SwitchedBoard::SwitchedBoard(const std::string& ini, int emulation) : dropfile(tmp.path() + "/DOOR32.SYS") {
    writeFileBytes(system + "/TAVI.INI", ini);
    writeFileBytes(dropfile, "0\r\n0\r\n38400\r\nTest BBS\r\n1\r\nJane Doe\r\nJD\r\n20\r\n60\r\n" +
                                 std::to_string(emulation) + "\r\n1\r\n");
}

bool SwitchedBoard::start(PtyScreen& screen) const {
    return screen.start({"-D", dropfile, "--utf8", "--system-dir", system, data});
}

std::string SwitchedBoard::bytesToTheQuestion() const {
    PtyScreen screen;
    if (!start(screen) || !screen.waitFor("Would you like to enter a OneLiner")) return "";
    screen.send("n");
    return screen.waitExit(3000) ? screen.rawOutput() : "";
}

std::string SwitchedBoard::lineOne() const { return readFileBytes(data + "/TAVI_1LN.1"); }

int SwitchedBoard::logged(const std::string& text) const {
    std::string log = readFileBytes(system + "/TAVI.LOG");
    int count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
}

void expectSameRows(const PtyScreen& a, const PtyScreen& b, int rows) {
    for (int row = 0; row < rows; ++row) {
        EXPECT_EQ(a.rowText(row), b.rowText(row)) << "row " << row;
        for (int column = 0; column < 80; ++column) {
            CellColour x = a.cellColour(row, column);
            CellColour y = b.cellColour(row, column);
            EXPECT_TRUE(x.index == y.index && x.bold == y.bold && x.background == y.background)
                << "row " << row << " column " << column;
        }
    }
}
