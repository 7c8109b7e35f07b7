#include "interbbs/board_lines.h"

#include <cstring>

#include "interbbs/failure_reason.h"
#include "platform/fnv1a.h"
#include "platform/pipe_codes.h"
#include "wall/data_files.h"
#include "wall/history_read.h"
#include "wall/wall_place.h"
#include "wall/wall_read.h"

namespace {

// The history keeps this many columns of a name.
constexpr size_t kHistoryNameColumns = 17;
static_assert(kHistoryNameColumns <= kWallNameColumns, "the history's columns of a name are the wall's first");

size_t withoutTrailingBlanks(const char* bytes, size_t length) {
    while (length > 0 && bytes[length - 1] == ' ') --length;
    return length;
}

}  // namespace

uint64_t boardLineKey(const char* name, size_t nameLength, const char* text, size_t textLength) {
    // Pipe codes do not count, so that a line stored while PIPE_CODES said
    // otherwise is known again.
    char n[kWallNameColumns + 1];
    char t[kWallReadLimit + 1];
    nameLength = nameLength < kHistoryNameColumns ? nameLength : kHistoryNameColumns;
    textLength = textLength < size_t{kWallReadLimit} ? textLength : size_t{kWallReadLimit};
    std::memcpy(n, name, nameLength);
    std::memcpy(t, text, textLength);
    nameLength = withoutTrailingBlanks(n, removePipeCodes(n, nameLength));
    textLength = withoutTrailingBlanks(t, removePipeCodes(t, textLength));
    return fnv1aAdd(fnv1aAddField(kFnv1aStart, n, nameLength), t, textLength);
}

bool readBoardLines(BoardLines* board, char* why, size_t whySize) {
    board->counts.clear();
    board->lines = 0;
    for (int n = 1; n <= wallPlace().wallSize; ++n) {
        char name[kWallNameColumns + 1];
        char text[kWallReadLimit + 1];
        if (!storedWallLine(n, name, text)) continue;
        ++board->counts[boardLineKey(name, std::strlen(name), text, std::strlen(text))];
        ++board->lines;
    }
    HistoryReader* log = openHistoryForReading();
    if (log == nullptr) {
        if (dosLastError() == kDosFileNotFound) return true;
        describeFailure(why, whySize, "cannot read the history to see what the board holds: %s", lastFileError());
        return false;
    }
    char piece[kHistoryEntrySize + 1];
    for (size_t length; (length = readHistoryPiece(log, piece)) > 0;) {
        HistoryEntryFields f = historyEntryFields(piece, length);
        ++board->counts[boardLineKey(piece, f.nameLength, piece + f.textOffset, f.textLength)];
        ++board->lines;
    }
    const bool failed = historyReadFailed(log);
    if (failed) describeFailure(why, whySize, "cannot read the history to see what the board holds: %s", lastFileError());
    closeHistoryReader(log);
    return !failed;
}

bool takeBoardLine(BoardLines* board, uint64_t key) {
    auto found = board->counts.find(key);
    if (found == board->counts.end() || found->second == 0) return false;
    --found->second;
    return true;
}
