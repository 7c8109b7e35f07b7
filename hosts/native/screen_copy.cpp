#include "hosts/native/screen_copy.h"

#include <cstring>

#include "platform/text_scan.h"

namespace {

// The rows the terminal scrolls at, as the copy takes them.
int bottomRow(const ScreenCopy* copy) {
    int rows = copy->terminalRows != nullptr ? copy->terminalRows() : 0;
    return rows > 0 ? rows : kCopiedRows;
}

void clearRow(ScreenCopy* copy, int index) {
    std::memset(copy->characters[index], 0, sizeof copy->characters[index]);
    std::memset(copy->colours[index], 0, sizeof copy->colours[index]);
    copy->known[index] = true;
}

// The cursor to the start of the next row, the screen scrolled up by one
// when it stands on the last: the rows kept move up, and a row below them
// (on a terminal of more rows) comes in unknown.
void newLine(ScreenCopy* copy) {
    copy->column = 1;
    copy->wrapPending = false;
    if (copy->row == 0) return;
    // The terminal is asked only when the cursor may stand on its last row:
    // no terminal that shows the door's screen has fewer than 24.
    int bottom = copy->row < kCopiedRows - 1 ? kCopiedRows : bottomRow(copy);
    if (copy->row < bottom) {
        ++copy->row;
        return;
    }
    int kept = bottom < kCopiedRows ? bottom : kCopiedRows;
    const size_t rowsUp = sizeof copy->characters[0] * static_cast<size_t>(kept - 1);
    std::memmove(copy->characters[0], copy->characters[1], rowsUp);
    std::memmove(copy->colours[0], copy->colours[1], rowsUp);
    std::memmove(copy->known, copy->known + 1, sizeof copy->known[0] * static_cast<size_t>(kept - 1));
    if (bottom <= kCopiedRows) {
        clearRow(copy, kept - 1);
    } else {
        copy->known[kept - 1] = false;
    }
}

// A run of n printable bytes, shown where the cursor stands, the cursor
// moving on after each and past the last column waiting to wrap: a row's
// share of them at once.
void putRun(ScreenCopy* copy, const uint8_t* bytes, size_t n) {
    while (n > 0) {
        if (copy->wrapPending) newLine(copy);
        size_t room = static_cast<size_t>(kCopiedColumns - copy->column + 1);
        size_t k = n < room ? n : room;
        if (copy->row >= 1 && copy->row <= kCopiedRows) {
            std::memcpy(&copy->characters[copy->row - 1][copy->column - 1], bytes, k);
            std::memset(&copy->colours[copy->row - 1][copy->column - 1], copy->colour, k);
        }
        // The last column written waits to wrap, as one character does.
        copy->column += static_cast<int>(k) - (k == room ? 1 : 0);
        copy->wrapPending = k == room;
        bytes += k;
        n -= k;
    }
}

}  // namespace

void screenCopyStart(ScreenCopy* copy, int (*terminalRows)()) {
    std::memset(copy, 0, sizeof *copy);
    copy->terminalRows = terminalRows;
    copy->column = 1;
}

void screenCopyText(ScreenCopy* copy, const char* text, size_t n, bool delShown) {
    for (size_t i = 0; i < n; ++i) {
        // Text from 0x20 up (DEL aside) goes in runs: most of a screen.
        size_t run = firstControlByte(text + i, n - i);
        if (run > 0) {
            putRun(copy, reinterpret_cast<const uint8_t*>(text + i), run);
            i += run - 1;
            continue;
        }
        uint8_t c = static_cast<uint8_t>(text[i]);
        if (c >= 1 && c <= 7) {
            copy->colour = c;
        } else if (c == '\n') {
            newLine(copy);
        } else if (c == '\r') {
            copy->column = 1;
            copy->wrapPending = false;
        } else if (c == '\f') {
            for (int r = 0; r < kCopiedRows; ++r) clearRow(copy, r);
            copy->row = 1;
            copy->column = 1;
            copy->wrapPending = false;
        } else if (c >= 0x20 && (c != 0x7F || delShown)) {
            putRun(copy, &c, 1);
        }
    }
}

void screenCopyMove(ScreenCopy* copy, int column, int row) {
    copy->column = column < 1 ? 1 : column > kCopiedColumns ? kCopiedColumns : column;
    copy->row = row < 1 ? 1 : row;
    copy->wrapPending = false;
}

void screenCopyBackspace(ScreenCopy* copy) {
    if (copy->wrapPending) {
        copy->wrapPending = false;
    } else if (copy->column > 1) {
        --copy->column;
    }
}

void screenCopyLost(ScreenCopy* copy) {
    std::memset(copy->known, 0, sizeof copy->known);
    copy->row = 0;
    copy->wrapPending = false;
}

bool screenCopyRow(const ScreenCopy& copy, int row, std::string* doorText) {
    doorText->clear();
    if (row < 1 || row > kCopiedRows || !copy.known[row - 1]) return false;
    const uint8_t* characters = copy.characters[row - 1];
    const uint8_t* colours = copy.colours[row - 1];
    int last = kCopiedColumns;
    while (last > 0 && characters[last - 1] == 0) --last;
    uint8_t colour = 0;
    for (int i = 0; i < last; ++i) {
        if (characters[i] == 0) {
            doorText->push_back(' ');
            continue;
        }
        if (colours[i] != colour && colours[i] != 0) {
            colour = colours[i];
            doorText->push_back(static_cast<char>(colour));
        }
        doorText->push_back(static_cast<char>(characters[i]));
    }
    return true;
}
