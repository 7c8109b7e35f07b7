// The hosts' INI reader: KEY=VALUE lines, keys in any case, blanks around
// "=" trimmed, [sections] allowed and ignored; a ";" or "#" at a line's
// start, or after a blank, begins a comment. Lines end in LF, CR or CR LF,
// and a UTF-8 byte-order mark before the first is passed over, so a file
// reads the same whichever editor wrote it.
#pragma once

#include <cstddef>
#include <ctime>

// Reads key's value from the INI file at native path into value (size
// bytes, NUL included, cut to fit); returns 1 when the key was found, else 0
// with value empty. Only the first 64 KiB of the file count; a link to a
// file is followed, anything but a regular file holds no keys.
int readIniFileValue(const char* path, const char* key, char* value, int size);

// One key to look up, and where its value goes (size bytes, NUL included).
struct IniLookup {
    const char* key;
    char* value;
    int size;
};

// Reads the values of count keys from one look at the INI file at native
// path, each as readIniFileValue would: several keys read at once, as one
// reading of the file.
void readIniFileValues(const char* path, const IniLookup* lookups, int count);

// What a look at an INI file found.
enum IniFileLook {
    kIniFileMissing,     // nothing is at its path
    kIniFileRead,        // it was read
    kIniFileUnreadable,  // something is there that cannot be read as a file of keys
};

// Calls visit(key, length, context) for each key the INI file at native
// path sets, in the file's order (the key not NUL-terminated; a key set
// twice comes twice), from the same look at the file as readIniFileValue's.
// For an unreadable file, why (whySize bytes) says why, as in "it is a
// directory" or "Permission denied".
IniFileLook listIniFileKeys(const char* path, void (*visit)(const char* key, size_t length, void* context),
                            void* context, char* why, size_t whySize);

// How much of text, the length bytes after a line's "=", is the value
// before its comment: a ";" or "#" after a blank starts a comment (sysops
// write "KEY=value   ; what it does"), and the blanks before the comment or
// the end of the line are not the value's. A ";" or "#" right after "=" or
// another character stays ("Joe's;BBS", "Room#5"). Returns that length,
// blanks at the value's start included.
size_t iniValueLength(const char* text, size_t length);

// The clock a read of a file is timed by, to tell a file that has settled
// (changed over 3 seconds before, so kept between reads) from one that may
// change again unseen: clock_gettime, unless a test gives its own; null
// puts it back.
void setIniFileClock(int (*now)(clockid_t, struct timespec*));

// Builds the door path of TAVI.INI: in the directory wex names (the value
// of WEX; also when it is set but empty), else, when wex is null, in the BBS
// system directory systemPath, which ends in a separator. Returns false when
// the path does not fit.
bool iniPathIn(const char* wex, const char* systemPath, char* out, size_t size);

// The same for this run: WEX and the system directory as the host table
// gives them.
bool doorIniPath(char* out, size_t size);
