// The sysop's InterBBS settings in TAVI.INI: whether this wall is shared,
// this system's FTN address and name, the echo, where the tosser keeps the
// echo's JAM base and where packets for the tosser go.
//
//   INTERBBS=Y                        share this wall (off unless Y or y)
//   IBOL_ADDRESS=21:1/100             this system's FTN address
//   IBOL_SOURCE=My BBS                this system's name, as Source: shows it
//   IBOL_AREA=FSX_DAT                 the echo's tag (FSX_DAT when not set)
//   IBOL_BASE=/bbs/msgs/fsx_dat       the echo's JAM base, without extension
//   IBOL_OUTBOUND=/bbs/tavi/outbound  packets for the tosser's TOSSDIR
#pragma once

#include <cstddef>

#include "interbbs/ftn_address.h"

enum : int {
    kIbolPathSize = 512,  // room for IBOL_BASE and IBOL_OUTBOUND, NUL included: well within
                        // the INI reader's line, so that a longer one is refused, never cut
    kIbolSourceColumns = 36,
    kIbolAreaColumns = 60,
};

struct IbolConfig {
    bool enabled;                           // INTERBBS=Y
    FtnAddress address;                     // IBOL_ADDRESS
    char source[kIbolSourceColumns + 1];    // IBOL_SOURCE
    char area[kIbolAreaColumns + 1];        // IBOL_AREA
    char base[kIbolPathSize];               // IBOL_BASE
    char outbound[kIbolPathSize];           // IBOL_OUTBOUND
    bool pipeCodes;                         // PIPE_CODES=Y: lines keep their pipe codes
};

// What reading the settings came to.
enum IbolConfigResult {
    kIbolOff,  // INTERBBS is not Y (or the file is missing): nothing is shared
    kIbolOn,   // every setting is there and sound
    kIbolBad,  // INTERBBS=Y but a setting is missing or unusable: why says which
};

// What a run of the export or the import came to.
enum IbolRunResult {
    kIbolRunDone,  // everything there was to do is done
    kIbolRunLeft,  // something was left for the next run: the report says why
};

// Reads the settings from the INI file at iniPath (a native path) into
// *config; why (which may be null) gets one line naming the bad setting.
// The other settings are only looked at when INTERBBS is Y.
IbolConfigResult readIbolConfig(const char* iniPath, IbolConfig* config, char* why, size_t whySize);
