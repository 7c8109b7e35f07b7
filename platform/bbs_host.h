// The host's side of the door: the data and operations that a BBS host hands
// the door, and the caller and system records behind them.
//
// A host fills the one table `bbs` before it calls runDoor (door/door_main.h)
// and never changes it during the run. The door reaches the outside world only
// through this table, the DOS file layer (platform/dos_file.h) and the emulated PC
// (platform/pc.h).
#pragma once

#include <cstddef>
#include <cstdint>

// A date as BBS records carry it: three 8-bit fields, the third the year
// (two digits). The door prints all three in stored order and reads only the
// year; this host family stores month, day, year.
struct DosDate {
    uint8_t field[3];
};

// A record time: three unsigned 8-bit fields, printed in stored order
// (hour, minute, second in this host family).
struct RecordTime {
    uint8_t field[3];
};

// The current date and time as the host gives them: signed 8-bit fields.
struct HostDate {
    int8_t field[3];  // month, day, two-digit year
};
struct HostTime {
    int8_t hour;
    int8_t minute;
};

// Sizes of the record strings, NUL included.
enum : int {
    kNameSize = 36,    // a caller's name holds at most 35 characters
    kRecordTextSize = 128,
};

// The host's record of the caller on this node; the door reads it only.
struct CallerRecord {
    char name[kNameSize];
    char handle[kNameSize];  // empty when the caller has none
    uint16_t securityLevel;
    char country[kRecordTextSize];
    char city[kRecordTextSize];
    DosDate birthDate;
    char voicePhone[kRecordTextSize];
    char dataPhone[kRecordTextSize];
    int32_t calls;
    int32_t filesDownloaded;
    int32_t kbDownloaded;
    int32_t filesUploaded;
    int32_t kbUploaded;
    int32_t messagesWritten;
    DosDate lastCallDate;
    RecordTime lastCallTime;
    DosDate expiryDate;
    DosDate firstCallDate;
    bool asciiOnly;  // the caller's terminal takes no ANSI sequences
};

// The host's record of the system.
struct SystemRecord {
    char sysopName[kRecordTextSize];
    char systemName[kRecordTextSize];
    char location[kRecordTextSize];
};

// The key hook the door installs: it gets 16-bit key codes and returns 1 when
// it has taken the key, 0 when the host keeps it.
typedef int (*KeyHookFn)(uint16_t key);

// Hook kind for keys that the caller's terminal or the host's keyboard turns
// into PC extended key codes.
enum : int { kHookKindKeys = 6 };

struct BbsHost {
    // ---- data, set before runDoor and valid for the whole run ----
    const CallerRecord* caller_record;
    const SystemRecord* system_record;
    const char* system_path;  // the BBS system directory, ending in a separator
    int16_t node_number;

    // ---- the caller's terminal ----
    // Text to the caller: bytes 0x01..0x07 select colours, a pipe colour's
    // two bytes (platform/pipe_codes.h) set one of the PC's, "\f" clears the
    // screen, "\n" starts a line, "\r" returns to column 1, a "\t" that ends
    // the text waits for Enter. Returns the number of bytes formatted.
    int (*caller_printf)(const char* format, ...)
        __attribute__((format(printf, 1, 2)));
    void (*caller_putchar)(int c);
    // Reads a line of at most max_length characters into buffer (which has
    // room for max_length + 1); printable characters only.
    void (*input_line)(char* buffer, int max_length, int mode);
    // Asks yes or no; returns non-zero for yes.
    int (*ask_yes_no)(int default_yes);
    // The next byte from the caller, or 0 at once when none waits.
    int (*poll_key)();
    // Asked after an ESC: non-zero when a cursor-key sequence follows.
    int (*escape_sequence_expected)();
    // Waits until the caller types one of keys; returns it.
    int (*wait_for_keys)(const char* keys);
    // Moves the caller's cursor, counted from 1.
    void (*move_cursor)(int column, int row);

    // ---- host services ----
    void (*show_text_file)(int mode, const char* name);
    void (*log_printf)(int level, const char* format, ...)
        __attribute__((format(printf, 2, 3)));
    // Reads key's value from an INI file into value (size bytes, NUL
    // included); returns non-zero when the key was found.
    int (*read_ini_value)(const char* file, const char* key, char* value, int size);
    void (*install_handler)(int kind, KeyHookFn hook);
    void (*sleep_seconds)(int32_t seconds);
    void (*sleep_ms)(int32_t milliseconds);
    // Ends the door at once from any depth; the host receives 0. Never returns.
    void (*exit_to_host)();
    // The date and time now; read afresh at every use.
    HostDate (*current_date)();
    HostTime (*current_time)();
    // The environment lookup of the host's library: null when name is unset.
    const char* (*get_env)(const char* name);
};

// The one host table of the run.
extern BbsHost bbs;

// Copies text into a field of a record of size bytes (at least one), cut to
// fit, as a host fills its records.
void copyText(char* to, size_t size, const char* text);

// Whether text holds something a reader sees: a byte that is neither a
// blank nor a control (which the door never stores). A record's name
// without one is no name.
bool hasVisibleText(const char* text);
