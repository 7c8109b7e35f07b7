// Expansion of the "%" codes of a one-liner for the caller reading it.
#pragma once

#include <cstddef>

// Room a working buffer needs for any expansion of a text of length n.
constexpr size_t macroBufferSize(size_t n) { return n + 33 * 99 + 1; }

// Expands text in place; text has room for macroBufferSize(strlen(text))
// bytes. Returns text.
char* expandMacroCodes(char* text);
