// The host's own files (the BBS log, the help texts), opened as the door's
// data files are: never through a symbolic link, only as a regular file.
#pragma once

// Opens path with flags, never through a symbolic link and only as a
// regular file; *fd is the descriptor or -1. With O_CREAT a file made now
// belongs to the board as the door's data files do (0660, and root gives
// it to the directory's owner). Returns why the file found there was
// refused, or null.
const char* openPlainFile(const char* path, int flags, int* fd);
