// The wall as one self-contained web page: the caller's screen in the
// door's colours, CP437 as Unicode, every stored byte escaped, no script.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "admin/local_time.h"

// The page for the door's screen text (colour codes 1 to 7, "\f", "\n",
// CP437), in UTF-8, under the board's name (CP437, as %SYSTEM shows it) and
// with the local time it was made. Screen row i (from 0) ends in the time
// rowTimes[i] when there is one: when the wall line on that row was written.
std::string wallHtmlPage(const std::string& doorText, const std::string& boardName, const struct tm& made,
                         const std::vector<const TimeTexts*>& rowTimes = {});
