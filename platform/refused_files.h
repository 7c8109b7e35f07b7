// The one report of a file the door refuses to use.
#pragma once

// After an open of the DOS layer failed: when it refused the file it found
// (a symbolic link, not a regular file) and that file was not reported yet
// in this run, one line to the BBS log says which and why.
void logRefusedFile();
