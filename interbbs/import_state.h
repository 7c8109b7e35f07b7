// What the import remembers with the wall, in TAVI_IBI.DAT in the data
// directory: where in the echo's message base it stopped (the last message
// it looked at, by number and by key, so that a base renumbered by its
// maintenance is noticed), and the keys of the lines it took in, so that no
// line enters the wall twice, whatever the base does. A line's key is a
// digest of its MSGID (or, when it has none, its origin) together with what
// it says, its author, source and text: a message whose MSGID came before
// with other words is another message.
//
// The file is a 32-byte header (a signature, the mark, how many keys it
// held when the header was written, a CRC) and then one 8-byte key per line
// taken in, appended as each line is stored. Every key is kept as long as
// the base may still hold its line: a mark that is lost (its message
// deleted or renumbered) makes the import read the base from its first
// message again, and only the keys keep the lines it took in before from
// coming twice. Keys of lines the base no longer holds go once the file
// holds many more keys than the base has messages: the kept keys are
// written over the first ones in one write and the file is cut. A key torn
// by a crash is written over by the next.
//
// A file that is missing or empty, cut short (inside its header, or below
// the keys its header counts) or whose header fails its check is no state
// to trust: the import then counts what the board holds as taken in
// (interbbs/ibol_import.h). A file of the first version (a 32-byte header of
// its own, keys of the MSGID alone) is read as it is and gets this
// version's header at the import's next mark.
//
// The import takes the import lock for its whole run, so that one import
// runs at a time; every change of the file is made under the wall lock, by
// the import or by whoever settles a line that a crashed import stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The file's name in the data directory.
extern const char kImportStateFileName[];  // "TAVI_IBI.DAT"

enum : int {
    kImportKeysKept = 4096,  // keys kept beyond the base's messages before any go
    kImportStateHeaderSize = 32,
};

// What the file was found to be.
enum ImportStateForm {
    kImportStateMissing,  // no file, or an empty one: nothing was ever remembered in it
    kImportStateCurrent,  // this version's, whole
    kImportStateOld,      // the first version's: read as it is
    kImportStateDamaged,  // cut short, or failing its header's check: its mark is not trusted
};

// The last message of the base that the import looked at.
struct ImportMark {
    bool set;         // false before the first import, or when the header was damaged
    uint32_t number;  // its message number
    uint64_t key;     // its key: to tell whether that number still names it
};

// A set of keys (never 0), open addressing: the import looks each message
// up in it, so a lookup must not grow with the lines taken in.
struct ImportKeySet {
    std::vector<uint64_t> slots;  // 0 for a free slot; a power of two long
    size_t count = 0;             // keys held
};

struct ImportState {
    ImportMark mark;
    ImportKeySet keys;    // the file's keys that were asked for, and those added since
    int64_t keysInFile;   // whole keys in the file when read
    ImportStateForm form; // what the file was found to be
};

// Whether set holds key; adds it (true when it was not there yet).
bool importKeySetHolds(const ImportKeySet& set, uint64_t key);
bool addImportKey(ImportKeySet* set, uint64_t key);
void clearImportKeys(ImportKeySet* set);

// Reads the file at path (a door path) into *state: its form, its mark
// (none unless the form is current or old), the count of its keys, and of
// its keys those that among holds (none when among is null), so that
// looking up a run's few new lines holds no set of every line ever taken
// in. False with the reason in why when it cannot be read.
bool readImportState(const char* path, ImportState* state, const ImportKeySet* among, char* why, size_t whySize);

// Whether key is among the state's keys.
bool importStateHolds(const ImportState& state, uint64_t key);

// Appends count keys to the file at path in one write, creating the file
// when missing. False with the reason in why.
bool rememberImportedKeys(const char* path, const uint64_t* keys, size_t count, char* why, size_t whySize);
bool rememberImportedKey(const char* path, uint64_t key, char* why, size_t whySize);

// Keeps only the keys of the file that held says the base still holds:
// written over the first keys in one write, the rest cut off, so that a
// crash in between leaves every key still wanted. *kept gets how many
// stay. False with the reason in why.
bool keepImportedKeys(const char* path, const ImportKeySet& held, int64_t* kept, char* why, size_t whySize);

// Writes the mark into the file's header, with the count of the keys the
// file holds; a file of the first version, or a damaged one, is of this
// version from then on. False with the reason in why.
bool writeImportMark(const char* path, const ImportMark& mark, char* why, size_t whySize);

// Takes the import lock (a lock on the file's first byte), creating the
// file when missing; returns its handle, or -1 with the reason in why and
// *busy set when another import holds it.
int lockImports(const char* path, bool* busy, char* why, size_t whySize);

// Lets the import lock go; nothing for -1.
void unlockImports(int handle);
