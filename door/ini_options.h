// The sysop's switches in TAVI.INI.
#pragma once

// Reads FREE_ALIAS, USE_CURSKEYS, PIPE_CODES, HOTKEYS, NUMBERED_MENU,
// CONFIRM_LINE and MAX_OWN_LINES into the options; they only ever move away
// from their defaults during a run. Silent on every failure.
void readIniOptions();
