// What the board holds, for an import that cannot trust what it remembers
// (interbbs/import_state.h): each name and text on the wall and in the
// history, as many times as they are there, so that a line of the echo
// that is on the board already counts as taken in. Names are compared in
// the 17 columns the history keeps of them (a line from another system
// shows its "Author@Source" there), texts whole; pipe codes and blanks at
// the end of either do not count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

struct BoardLines {
    std::unordered_map<uint64_t, int64_t> counts;  // by boardLineKey: how often it is there
    int64_t lines = 0;                              // wall lines and history entries read
};

// The key of a name and text as the board compares them.
uint64_t boardLineKey(const char* name, size_t nameLength, const char* text, size_t textLength);

// Reads every wall line and history entry into *board, under the wall lock.
// False with the reason in why when the history cannot be read (a wall line
// that cannot be read holds no line, as it shows none).
bool readBoardLines(BoardLines* board, char* why, size_t whySize);

// Whether the board holds a line of key not yet taken; takes it.
bool takeBoardLine(BoardLines* board, uint64_t key);
