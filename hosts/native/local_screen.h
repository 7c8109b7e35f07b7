// The node's local screen in a local session: the terminal the sysop sits
// at is that screen, so what the door draws on it through the video BIOS
// (the start-up box) is drawn on the terminal as well, and the cursor is
// hidden while the door hides the local one. A caller never sees the local
// screen.
#pragma once

// Starts mirroring the emulated local screen onto the session's terminal
// when mirror is true (a local session on a terminal that takes ANSI): the
// screen model is blank, the terminal is cleared to match it before the
// first cell the video BIOS writes, and every such cell is drawn on it.
// With mirror false no display shows the local screen: the emulated PC
// says so to the door, which then holds nothing there for anyone to read.
void localScreenStart(bool mirror);

// Shows the terminal's cursor again if the door left the local one hidden
// (a session that ended while the start-up box was up).
void localScreenEnd();
