// The names the password database gives the user running the program.
#pragma once

#include <string>
#include <vector>
#include <sys/types.h>

struct UserNames {
    std::string login;     // the login name
    std::string fullName;  // the first field of the comment (GECOS); "" when none
    gid_t group;           // the primary group
};

// The names of the user uid as /etc/passwd lists them; false when it lists
// no such user. The file is read here rather than through the C library's
// name services: the programs are linked statically, and those services
// would load their shared modules into them, which holds only with the very
// C library they were built with. A user known to a directory service alone
// is therefore not found.
bool findUserNames(uid_t uid, UserNames* names);

// The name of group gid as /etc/group lists it; false when it lists no such
// group. Read from the file for the same reason.
bool findGroupName(gid_t gid, std::string* name);

// The groups /etc/group lists login as a member of (the primary group is
// not among them unless listed there too).
std::vector<gid_t> findMemberGroups(const std::string& login);
