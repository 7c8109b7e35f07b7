#include "wall/history.h"

#include <cstdio>

void makeHistoryEntry(const char* name, const char* text, char out[kHistoryEntrySize + 1]) {
    // snprintf cuts after 80 bytes: an entry of a full 60-column text ends
    // with CR alone.
    std::snprintf(out, kHistoryEntrySize + 1, "%-17.17s: %-s\r\n", name, text);
}

void appendHistory(const char*) {}
void viewHistory() {}
