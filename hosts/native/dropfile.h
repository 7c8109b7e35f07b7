// The dropfiles in which BBS packages hand a door its caller: DOOR32.SYS,
// DOOR.SYS (52 lines, or the older 31) and DORINFOn.DEF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/bbs_host.h"

enum DropfileKind {
    kDropfileUnknown,
    kDropfileDoor32,    // DOOR32.SYS
    kDropfileDoorSys,   // DOOR.SYS
    kDropfileDorinfo,   // DORINFOn.DEF
};

// What a dropfile says; a field it does not carry is empty, 0 or the
// "unknown" value named beside it.
struct Dropfile {
    DropfileKind kind;
    CallerRecord caller;   // never holds the dropfile's password
    SystemRecord system;   // only what the dropfile carries
    int commType;          // 0 local, 1 serial, 2 telnet; -1 unknown
    long commHandle;       // the socket or port handle; -1 none
    bool local;            // the dropfile says the session is local
    int node;              // 0 unknown
    long secondsLeft;      // the caller's time left; -1 unknown
    bool ansi;             // the caller's terminal takes ANSI sequences
    char bbsSoftware[41];  // DOOR32.SYS line 4, the BBS's name and version; "" if none
};

// Reads a dropfile's bytes; its kind is told by the file name (any case,
// any directory) and then by the content. A caller's name that is blank
// (or holds only controls) is the handle instead. Returns false when the
// bytes are none of the known kinds (out is then cleared).
bool parseDropfile(const char* fileName, const char* bytes, size_t n, Dropfile* out);

// A date as the dropfiles write it: mm/dd/yy, mm-dd-yy, mm/dd/yyyy or
// mm-dd-yyyy, into month, day, two-digit year; false (and a zero date) for
// anything else, placeholders such as 00/00/00 included.
bool parseDropfileDate(const char* text, DosDate* date);

// A time as the dropfiles write it: hh:mm, hh:mm:ss, or 12-hour with am/pm,
// into hour, minute, second; false (and a zero time) for anything else.
bool parseDropfileTime(const char* text, RecordTime* time);

// ---- the files beside the dropfile ----

// The file to read for path: path itself when it names a file, else its file
// name all in upper case or all in lower case in the same directory (BBSes
// write DOOR32.SYS or door32.sys, as configured); "" when none of them is a
// file.
std::string findInEitherCase(const std::string& path);

// What the terminal.ini that Synchronet writes beside the dropfile says of
// the caller's character set ("chars=UTF-8", "chars=CP437").
enum TerminalCharset {
    kTerminalCharsetUnknown,  // no such file, or it does not say
    kTerminalCharsetCp437,
    kTerminalCharsetUtf8,
};
TerminalCharset terminalIniCharset(const std::string& dropfilePath);

// Whether the BBS that ran the door turns the door's CP437 output into
// UTF-8 for a UTF-8 caller itself: Synchronet does for every online program
// (it names itself on DOOR32.SYS line 4 and sets SBBSNODE for the programs
// it runs; sbbsNode is that variable's value, null when unset). Its
// terminal.ini then names the caller's terminal, not what the door is to
// send.
bool bbsTranslatesOutput(const Dropfile& dropfile, const char* sbbsNode);
