// The keys of TAVI.INI, in one list for every program that reads the file,
// and what the sysop is told of a file that cannot be read or sets a key no
// program reads (a mistyped INTERBSS=Y would otherwise switch the exchange
// off without a word).
#pragma once

#include <cstddef>

// Whether key (length bytes, any case) is one that a program of TAVI reads
// from TAVI.INI.
bool isTaviIniKey(const char* key, size_t length);

// Tells say, one line a problem, what is wrong with the TAVI.INI at native
// path: that something is there that cannot be read, or each key in it that
// isTaviIniKey does not know (the first few by name, then how many more). A
// missing file, and a file of known keys, are no problem: say is not called.
void checkTaviIni(const char* path, void (*say)(const char* text));

// The same for the TAVI.INI of this run, where doorIniPath finds it.
void checkDoorIni(void (*say)(const char* text));
