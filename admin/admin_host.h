// The host table for the sysop's tool: the wall's code runs in it as it runs
// in the door, with the sysop as the caller, the BBS log the door writes to,
// and the "caller's screen" gathered in a buffer instead of sent anywhere.
#pragma once

#include <string>

// Fills `bbs` for the sysop's run: systemDir is the BBS system directory
// (ending in '/'), logPath the BBS log ("" for none: its lines go to
// standard error). False when the system directory cannot be held for the
// run (see servicesStart).
bool adminHostFill(const std::string& systemDir, const std::string& logPath);

// The text the wall's code sent to the caller since the last call (the
// door's colour-coded CP437), taken out of the buffer.
std::string takeCallerText();
