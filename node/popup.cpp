#include "node/popup.h"

#include <cstring>

#include "node/local_video.h"
#include "node/node_memory.h"
#include "platform/bbs_host.h"

namespace {

constexpr uint8_t kBoxAttribute = 0x1F;  // bright white on blue
constexpr uint8_t kHiddenCursorStart = 0x20;
constexpr int kBoxRows = 3;

// Box characters of code page 437.
constexpr uint8_t kTopLeft = 0xC9, kHorizontal = 0xCD, kTopRight = 0xBB;
constexpr uint8_t kVertical = 0xBA, kBottomLeft = 0xC8, kBottomRight = 0xBC;

// The save area for the time of one call. The host may end the door while
// the box waits (a hang-up inside sleep_ms unwinds through this frame), so
// the area is given back by the destructor on that way out as well.
struct SaveArea {
    uint8_t* bytes;
    ~SaveArea() {
        if (bytes != nullptr) nodeMemory.release(bytes);
    }
};

void putCell(int column, int row, uint8_t character, uint8_t attribute) {
    moveLocalCursor(static_cast<int16_t>(column), static_cast<int16_t>(row));
    writeLocalCell(character, attribute);
}

// One row of the frame: first at the left, fill between, last at the right.
void drawEdgeRow(int column, int row, int width, uint8_t first, uint8_t fill, uint8_t last) {
    putCell(column, row, first, kBoxAttribute);
    for (int i = 1; i < width - 1; ++i) putCell(column + i, row, fill, kBoxAttribute);
    putCell(column + width - 1, row, last, kBoxAttribute);
}

}  // namespace

void showPopupBox(int16_t column, int16_t row, int32_t ms, const char* text) {
    // Where no display shows the local screen, nobody reads the box, and a
    // box drawn only to be taken away again leaves no trace: it is left out,
    // with its wait.
    if (!localDisplayAttached()) return;
    uint8_t shapeStart = getLocalCursorStart();
    uint8_t shapeEnd = getLocalCursorEnd();
    setLocalCursorShape(kHiddenCursorStart, 0);
    int16_t cursorColumn = getLocalCursorColumn();
    int16_t cursorRow = getLocalCursorRow();

    size_t length = std::strlen(text);
    int width = static_cast<int>(length) + 4;
    SaveArea save = {static_cast<uint8_t*>(nodeMemory.allocate(static_cast<size_t>(width) * kBoxRows * 2))};
    if (save.bytes != nullptr) {
        uint8_t* at = save.bytes;
        for (int y = 0; y < kBoxRows; ++y) {
            for (int x = 0; x < width; ++x) {
                moveLocalCursor(static_cast<int16_t>(column + x), static_cast<int16_t>(row + y));
                uint16_t cell = readLocalCell();
                *at++ = static_cast<uint8_t>(cell & 0xFF);
                *at++ = static_cast<uint8_t>(cell >> 8);
            }
        }

        drawEdgeRow(column, row, width, kTopLeft, kHorizontal, kTopRight);
        putCell(column, row + 1, kVertical, kBoxAttribute);
        putCell(column + 1, row + 1, ' ', kBoxAttribute);
        for (size_t i = 0; i < length; ++i) {
            putCell(column + 2 + static_cast<int>(i), row + 1, static_cast<uint8_t>(text[i]), kBoxAttribute);
        }
        putCell(column + width - 2, row + 1, ' ', kBoxAttribute);
        putCell(column + width - 1, row + 1, kVertical, kBoxAttribute);
        drawEdgeRow(column, row + 2, width, kBottomLeft, kHorizontal, kBottomRight);

        bbs.sleep_ms(ms);

        at = save.bytes;
        for (int y = 0; y < kBoxRows; ++y) {
            for (int x = 0; x < width; ++x, at += 2) putCell(column + x, row + y, at[0], at[1]);
        }
        nodeMemory.release(save.bytes);
        save.bytes = nullptr;
    }

    moveLocalCursor(cursorColumn, cursorRow);
    setLocalCursorShape(shapeStart, shapeEnd);
}
