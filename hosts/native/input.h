// Input from the caller: the bytes as they come (Enter in any of its forms
// made one CR), the key sequences of cursor and editing keys, and the
// host's input operations built on them.
#pragma once

#include <cstdint>

#include "platform/bbs_host.h"

// Starts with an empty queue. Typed UTF-8 is decoded in either mode; utf8
// says the terminal speaks nothing else, so that a stray byte from 0x80 up
// is refused rather than taken as a CP437 character.
void inputStart(bool utf8);

// Reads and drops what the caller's side has sent before the door starts:
// keys typed for the BBS (the Enter that chose the door in its menu) are no
// answers to the door's first question. The caller hanging up meanwhile is
// noted as ever.
void inputDiscardWaiting();

// ---- the door's operations ----

// The next byte, or 0 at once when none waits. An editing key is handed to
// the installed key hook here; a cursor key reaches the door as ESC [ A..D.
int inputPollKey();

// After poll_key gave an ESC: non-zero when the rest of a cursor sequence
// is waiting to be read.
int inputEscapeSequenceExpected();

// Waits for one of keys (letters in either case) and returns it as listed.
int inputWaitForKeys(const char* keys);

// Reads a line of at most maxLength characters with echo and editing.
// Mode bit 0x01: a name, which may not begin with a blank.
void inputLine(char* buffer, int maxLength, int mode);

// Shows the choices, waits for y, n or Enter; returns non-zero for yes.
int inputAskYesNo(int defaultYes);

// Waits for Enter.
void inputWaitForEnter();

// Waits for any key; returns it (a plain byte, or 0 for another key).
int inputWaitForAnyKey();

void inputInstallHandler(int kind, KeyHookFn hook);

// ---- waits ----

// Waits until the caller types or the next timer tick of the emulated PC
// passes, whichever comes first; the first call returns at once when the
// door has not looked for input yet (its start-up probe).
void inputIdleWait();

// Pauses milliseconds, the screen written first; a hang-up or a signal
// meanwhile ends the session at the next wait for input, not here.
void inputPause(int64_t milliseconds);
