// A FUSE file system that a test starts: bindfs showing one directory at
// another, as a board's data directory may lie on a FUSE file system (a
// bind of another user's directory, sshfs, a NAS). bindfs cannot swap two
// names (renameat2 with RENAME_EXCHANGE fails with EINVAL), like most FUSE
// file systems and NFS, and gives each name of a file a node of its own,
// so a lock taken through one name is not seen through another.
//
//   TempDir tmp;  // first: it outlives the mount
//   FuseMount fuse(tmp.path() + "/real", tmp.path() + "/fuse");
//   if (!fuse.mounted) GTEST_SKIP() << fuse.whyNot;
#pragma once

#include <string>

struct FuseMount {
    std::string source;  // the directory shown (made when missing)
    std::string at;      // where it is shown (made when missing)
    bool mounted = false;
    std::string whyNot;  // why it is not, for a test that skips

    FuseMount(const std::string& source, const std::string& at);
    ~FuseMount();  // unmounts
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;
};

// Whether two names in dir can be swapped in one step (renameat2 with
// RENAME_EXCHANGE), tried on two files made there for it.
bool swapsNames(const std::string& dir);
