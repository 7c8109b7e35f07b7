// history --keep: the history log cut to its last entries, under the wall
// lock, the cut entries optionally appended to a file of the sysop's.
//
// The log is rewritten whole, never cut in place, and nothing it held is
// ever only in memory:
//
// 1. its last entries go into a new file, TAVI_HST.NEW, committed;
// 2. a journal, TAVI_HST.CUT, says how many bytes go, how long the old log
//    is, and where they are saved (the save file and its length before);
//    committed, with its name;
// 3. the two files swap names in one step, and the directory is committed:
//    the log is the new one, and TAVI_HST.NEW holds the old one whole;
// 4. the save file is cut back to its length before (a run cut short may
//    have begun to append) and gets the cut entries, committed;
// 5. the old log goes, then the journal.
//
// A crash or a power cut at any moment leaves the old log or the new one,
// whole, under TAVI_HST.LOG; the next cut finishes what the journal tells
// of first (the old log under the new name is the sign that the swap was
// made), so the cut entries reach the save file exactly once. Where the
// file system cannot swap two names (NFS), the log is not cut.
#pragma once

#include "admin/commands.h"  // AdminStatus

// Cuts the log to its last keep entries (pieces as the viewer reads them);
// save, unless null, gets the cut entries appended. Returns an AdminStatus.
int keepLastHistoryEntries(long keep, const char* save);
