// The DOS file layer: the low-level file operations the door was written
// against (handles, sharing modes, create, rename that never replaces), with
// DOS semantics on POSIX. dos_file.cpp says how, division by division (the
// list of them is at its top).
//
// Paths: dosJoinPath puts a name in a directory with the machine's separator,
// and a DOS backslash in a path given still separates directories here.
// Every operation returns a small result; the DOS error of the last failure
// is in dosLastError().
#pragma once

#include <cstddef>
#include <cstdint>

struct stat;

// DOS error codes, as the door's callers tell them apart.
enum DosError : int {
    kDosOk = 0,
    kDosFileNotFound = 2,
    kDosPathNotFound = 3,
    kDosTooManyOpenFiles = 4,
    kDosAccessDenied = 5,
    kDosInvalidHandle = 6,
    kDosNoMemory = 8,
    kDosNotSameDevice = 17,
    kDosWriteProtected = 19,
    kDosGeneralFailure = 31,
    kDosSharingViolation = 32,
    kDosLockViolation = 33,
    kDosDiskFull = 39,
    kDosFileExists = 80,
    kDosInvalidParameter = 87,
};

// Access modes of dosOpen.
enum DosAccess : int {
    kDosRead = 0,
    kDosWrite = 1,
    kDosReadWrite = 2,
};

// Sharing modes of dosOpen: what this open lets other opens do meanwhile.
enum DosShare : int {
    kDosDenyAll = 0x10,    // no other open at all
    kDosDenyWrite = 0x20,  // others may read, not write
    kDosDenyRead = 0x30,   // others may write, not read
    kDosDenyNone = 0x40,   // others may do anything
};

// Origins of dosSeek.
enum DosSeekFrom : int {
    kDosSeekSet = 0,
    kDosSeekCur = 1,
    kDosSeekEnd = 2,
};

// Whether a file (not a directory) exists at path; a symbolic link counts
// as the file it points to.
bool dosExists(const char* path);

// What the stat of the last dosExists found at nativePath, into *st, while
// that stat is still the layer's last system call: a reader that looks at
// the same file right after the door's existence test (the INI reader, on
// the door's every screen) may take it for its own look. False when the
// layer made another call since, or that test was of another file.
bool dosLookJustTaken(const char* nativePath, struct stat* st);

// Whether the directory at path can be searched: kDosOk, kDosPathNotFound
// when there is none, kDosAccessDenied when this program may not look in it.
DosError dosCheckDirectory(const char* path);

// Opens an existing file; returns a handle, or -1 (kDosFileNotFound when the
// file is missing, kDosSharingViolation when another open's sharing mode or
// access conflicts with this one, which also holds between processes).
//
// Every open of this layer refuses what is not a plain file of its own: a
// symbolic link (it is never followed) or anything but a regular file fails
// with kDosAccessDenied, and dosLastRefusal says why.
int dosOpen(const char* path, DosAccess access, DosShare share);

// Creates a file for writing (deny none), cutting an existing one to length 0;
// returns a handle or -1 (kDosSharingViolation, and the file left as it was,
// when another open denies writing to it). A new file belongs to the board:
// the permission bits 0660 whatever the umask (nothing for other users),
// and, made by root, the owner and group of its directory where the file
// system lets root give it away (see dosOnUngivenFile).
int dosCreate(const char* path);

// Creates a file for writing only when no file of that name exists; returns
// a handle, or -1 with kDosFileExists when the name is taken. The new file
// belongs to the board as dosCreate's does.
int dosCreateNew(const char* path);

// Opens the file at path as dosOpen does, making it when it is missing: made
// only when no file has that name (dosCreateNew, so open for reading and
// writing, deny none), with the count bytes of first written into it, and its
// name committed to the disk with its directory before the handle is
// returned, so that nothing kept in the file can count on a name a power cut
// takes away. When another process makes the file in between, that file is
// opened. Returns a handle, or -1 with the error of the step that failed;
// *created (unless null) says whether this call made the file, even when a
// step after that failed.
int dosOpenOrCreate(const char* path, DosAccess access, DosShare share, const void* first, uint32_t count,
                    bool* created);

// Reads up to count bytes from the start of the file at path, in one read,
// as an open for reading (deny none), dosRead and dosClose would, but
// outside the sharing modes: an open elsewhere that denies reading does not
// refuse it. Only for files that nothing opens so (see the Handles division
// of dos_file.cpp). Returns the number of bytes read, or -1
// (kDosFileNotFound when the file is missing; a link, a directory, a FIFO
// and the like refused as dosOpen refuses them, save a device node, which
// root alone can put there).
int32_t dosReadFile(const char* path, void* buffer, uint32_t count);

// The file's length in bytes, or -1.
int64_t dosFileLength(int handle);

// Reads up to count bytes in one go, as DOS does; returns the number read
// (fewer only at the end of the file, 0 there), or -1.
int32_t dosRead(int handle, void* buffer, uint32_t count);

// Moves to offset from the start (64 bits wide, as dosSeek's: a JAM base's
// own offsets reach 4 GiB), then reads exactly count bytes, read after read
// until all are in; false when the seek or a read failed, or the file ended
// first (the last error then left as it was).
bool dosReadAt(int handle, int64_t offset, void* buffer, uint32_t count);

// Writes count bytes; returns the number written, or -1.
int32_t dosWrite(int handle, const void* buffer, uint32_t count);

// Commits an open file to the disk, as DOS's commit does (an fsync): its
// data and length survive a power cut once this returns true (its name only
// once its directory is committed too). False when the disk did not confirm
// it.
bool dosCommit(int handle);

// Moves the file position; returns the new position, or -1. Offsets are 64
// bits wide, so a history log may grow past 2 GiB.
int64_t dosSeek(int handle, int64_t offset, DosSeekFrom from);

// Cuts (or extends) a file open for writing to length bytes, as DOS does for
// a write of zero bytes at that position; returns false on failure.
bool dosSetLength(int handle, int64_t length);

// Closes a handle; returns false (kDosInvalidHandle) when it was not open.
bool dosClose(int handle);

// Renames a file; fails with kDosFileExists when the target exists: a rename
// never replaces a file.
bool dosRename(const char* from, const char* to);

// Swaps the files under two names in one step, so that no moment sees
// either name missing; false when it could not be done (kDosFileNotFound
// when either is missing; a file system without the swap, as NFS, fails
// with kDosInvalidParameter).
bool dosExchange(const char* a, const char* b);

// Gives the file at from the second name to; fails with kDosFileExists
// when to exists: a link never replaces a file.
bool dosLink(const char* from, const char* to);

// Renames from to to, replacing a file under to in one step, so that no
// moment sees to missing (as a file system that cannot swap names can
// still do); false when it could not be done.
bool dosRenameOver(const char* from, const char* to);

// Deletes a file; returns false when it could not be deleted.
bool dosDelete(const char* path);

// Commits the directory that holds path (a file's path) to the disk, an
// fsync of the directory: the names created, renamed and deleted in it so far
// survive a power cut once this returns true. False when the disk did not
// confirm it.
bool dosCommitDirectoryOf(const char* path);

// Locks length bytes from offset of an open file for this handle alone;
// false with kDosLockViolation when another open holds any of them. It never
// waits. Locks go with the handle's close or the end of the process, so a
// crashed node leaves none behind.
bool dosLockRegion(int handle, uint32_t offset, uint32_t length);

// Takes a read lock on length bytes from offset for this handle: every
// region lock (dosLockRegion) of another open is kept out meanwhile, other
// read locks are not; false with kDosLockViolation when another open holds
// a region lock there. It never waits; dosUnlockRegion or the handle's
// close lets it go. Only the wall lock's replacement takes one, for a
// moment.
bool dosShareRegion(int handle, uint32_t offset, uint32_t length);
// dosLockRegion that waits up to waitMs milliseconds for another open to let
// the bytes go, and has them the moment it does; false with
// kDosLockViolation when they were held for the whole wait. Any other
// failure says the wait could not be made (kDosGeneralFailure: no timer to
// end it), and the lock may be tried again after a pause.
bool dosLockRegionWaiting(int handle, uint32_t offset, uint32_t length, int32_t waitMs);

// Releases a region this handle locked; false when it held none there.
bool dosUnlockRegion(int handle, uint32_t offset, uint32_t length);

// Whether another open holds a region lock on any of length bytes from offset
// (a lock that dosLockRegion takes); false when only read locks (of other
// programs, or dosShareRegion's), or nothing is in the way.
// True as well when the question cannot be asked.
bool dosRegionHasLocker(int handle, uint32_t offset, uint32_t length);

// Whether a read lock (of another program, or dosShareRegion's) is what
// keeps a region lock on those bytes out now; false when a region lock, or
// nothing, is in the way, or when the question cannot be asked.
bool dosRegionHasReader(int handle, uint32_t offset, uint32_t length);

// When a file was last written, as DOS keeps it with the file (functions
// 5700h and 5701h of interrupt 21h), to the nanosecond this machine keeps.
struct DosFileTime {
    int64_t seconds;      // since 1970-01-01 00:00 UTC
    int32_t nanoseconds;  // 0 to 999999999
};

// The time the file open as handle was last written; false on failure.
bool dosFileTime(int handle, DosFileTime* time);

// Sets the time of last writing of the file open for writing as handle, so
// that a copy which stands in for a file carries that file's time; a later
// write sets it anew. False on failure.
bool dosSetFileTime(int handle, const DosFileTime& time);

// Whether the file open as handle is the one path names now: false when it
// was renamed or swapped away, deleted, or the question cannot be asked.
bool dosHandleIsPath(int handle, const char* path);

// The DOS error of the last failed operation of this layer.
DosError dosLastError();

// Whether error says that nothing is at a path: no such file
// (kDosFileNotFound), or no such directory on the way to it (kDosPathNotFound).
bool dosNotFound(DosError error);

// Why the last failed open refused the file it found at its path ("a
// symbolic link", kDosRefusedDirectory, "not a regular file"), or null when
// it refused none.
const char* dosLastRefusal();
extern const char kDosRefusedDirectory[];
extern const char kDosRefusedForeignLink[];  // a directory to hold that is another user's link

// True once for each path whose open was refused since dosForgetRefusals,
// so that each refused file is reported once: its native path and the
// reason go to *path and *why. False when the last failure refused nothing
// or that path was reported already.
bool dosTakeRefusal(const char** path, const char** why);

// Forgets the refusals already reported, and the directories whose
// ungiven files were told, as a new run begins.
void dosForgetRefusals();

// A file root made and could not give to the owner of its directory (a
// file system that keeps no owners, or will not let root give files away):
// it stays its maker's, in the group its directory gave it, with the mode
// the layer gives every file it makes.
struct DosUngivenFile {
    const char* path;     // its native path
    unsigned uid, gid;    // whose it is
    unsigned mode;        // its permission bits
    unsigned dirUid, dirGid;  // the directory's owner and group, whose it was to be
    int error;            // why fchown refused
};

// Makes tell hear of the first such file in each directory, once a run
// (until dosForgetRefusals); null for no one. A host tells the sysop.
void dosOnUngivenFile(void (*tell)(const DosUngivenFile& file));

// Closes every handle still open, as DOS does when a program ends.
void dosCloseAll();

// ---- buffered reading (the library's stream reading, "rb") ----
struct DosStream;

// Opens an existing file for buffered binary reading (deny none); null on failure.
DosStream* dosStreamOpen(const char* path);

// Reads at most size - 1 bytes into buffer, stopping after the first LF, and
// terminates them with a NUL; returns the number of bytes read, 0 at the end
// of the file or on a read error.
size_t dosStreamGets(char* buffer, size_t size, DosStream* stream);

void dosStreamClose(DosStream* stream);

// ---- paths ----

// Translates a door path (backslash separators) into a native path in out
// (size bytes); returns false when it does not fit.
bool dosNativePath(const char* path, char* out, size_t size);

// Gives a file just made at the native path, open as fd, to the board as
// this layer's own files are: made by root, the owner and group of the
// directory it is in (where root cannot give it away, it stays root's and
// the listener of dosOnUngivenFile hears of it); and the permission bits
// mode whatever the umask. False, with errno set, when the mode cannot be
// set.
bool dosGiveNewFile(int fd, const char* nativePath, unsigned mode);

// ---- directories held for a run ----

// Holds the directory at path open for the rest of the run (or until
// dosReleaseDirectory), so that every file directly in it, and the
// directory itself, is reached through that open from now on, whatever
// its path names later: a directory renamed and replaced by a link
// meanwhile changes nothing this layer does. A link under the directory's
// own name is followed (once, now) only when root or this program's user
// made it, as a sysop's short path to a board that lies deeper; another
// user's is refused (kDosAccessDenied, dosLastRefusal saying
// kDosRefusedForeignLink), since anyone who may write the directory above
// could put it there. Returns the directory's descriptor, which reaches
// nothing itself but serves the *at calls; or -1, and then no file in it
// is reached for the run: each is missing (kDosPathNotFound) or, where the
// way to it may not be searched, closed (kDosAccessDenied); the directory
// itself is looked at by its path. dosCloseAll leaves it held.
int dosHoldDirectory(const char* path);

// Lets the directory held under path go: its files are reached by their
// paths again.
void dosReleaseDirectory(const char* path);

// For a program's own calls of the *at family on the native path: the
// descriptor of the held directory that holds the file, with the file's
// name in it in *name ("." for the directory itself); AT_FDCWD and the
// path itself when no held directory holds it; -1 (so that every call
// fails) when the directory that holds it could not be held.
int dosDirectoryFor(const char* nativePath, const char** name);

// Builds the path of name in the directory dir with this machine's
// separator (none added when dir ends in one), so that every path the door
// logs or shows is spelt as the sysop spells it; false when it does not
// fit in size bytes.
bool dosJoinPath(const char* dir, const char* name, char* out, size_t size);

// ---- random bytes ----

// Fills buffer with count random bytes from the kernel, never waiting for
// them; false when it cannot give them now.
bool dosRandomBytes(void* buffer, uint32_t count);
