// The host's own files (the BBS log, the help texts), opened as the door's
// data files are: never through a symbolic link, only as a regular file,
// and in a directory the DOS layer holds for the run, through it.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

// Opens path with flags, never through a symbolic link and only as a
// regular file; *fd is the descriptor or -1. With O_CREAT a file made now
// belongs to the board as the door's data files do (0660, and root gives
// it to the directory's owner). Returns why the file found there was
// refused, or null.
const char* openPlainFile(const char* path, int flags, int* fd);

// Opens the directory at path for reading its names (through the open the
// DOS layer holds when it holds that directory); null with errno set when
// it cannot be read.
DIR* openPlainDirectory(const char* path);

// open(2), fstatat(2) (atFlags AT_SYMLINK_NOFOLLOW for the entry itself)
// and chmod(2) of path, through the open the DOS layer holds of its
// directory when it holds that (see dosHoldDirectory); as those calls
// fail, with errno set.
int heldOpen(const char* path, int flags);
int heldStat(const char* path, struct stat* st, int atFlags);
int heldChmod(const char* path, mode_t mode);
