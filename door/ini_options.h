// The sysop's switches in TAVI.INI.
#pragma once

// Reads FREE_ALIAS and USE_CURSKEYS into the options; they only ever move
// away from their defaults during a run. Silent on every failure.
void readIniOptions();
