// The host's display of text files (the help texts): found in the system
// directory, else where the package or the source tree ships them, and
// shown a screen at a time with a pause between screens.
#pragma once

#include <string>

// The directories searched for a text file, in order.
std::string textFileDir(int which);

// The path of the text file base name (any case) in dir, .ANS first for an
// ANSI caller, else .ASC; "" when there is none.
std::string findTextFile(const std::string& dir, const char* name, bool ansi);

// The door's show_text_file: the text file name (a base name) on a cleared
// screen, 23 lines at a time with a pause after each that the caller may
// stop, then a pause for any key. A file found nowhere, refused (a link, no
// regular file) or unreadable shows nothing and is written to the BBS log.
void serviceShowTextFile(int mode, const char* name);
