#include "hosts/native/user_names.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <vector>

namespace {

// The longest line of /etc/passwd or /etc/group looked at; a longer one
// ends the search.
constexpr size_t kMaxEntry = 1 << 20;

// Calls each(entry) for every entry of the file at path (/etc/passwd or
// /etc/group, read with fgetpwent_r or fgetgrent_r) until it returns false.
template <class Entry, class Read, class Each>
void forEachEntry(const char* path, Read read, Each each) {
    FILE* file = std::fopen(path, "re");
    if (file == nullptr) return;
    Entry entry;
    Entry* found = nullptr;
    std::vector<char> buffer(1024);
    for (;;) {
        int err = read(file, &entry, buffer.data(), buffer.size(), &found);
        // A line too long for the buffer is read again into a larger one.
        if (err == ERANGE && buffer.size() < kMaxEntry) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (err != 0 || !each(*found)) break;
    }
    std::fclose(file);
}

template <class Each>
void forEachGroup(Each each) {
    forEachEntry<struct group>("/etc/group", fgetgrent_r, each);
}

}  // namespace

bool findUserNames(uid_t uid, UserNames* names) {
    bool known = false;
    forEachEntry<struct passwd>("/etc/passwd", fgetpwent_r, [&](const struct passwd& p) {
        if (p.pw_uid != uid) return true;
        names->login = p.pw_name != nullptr ? p.pw_name : "";
        std::string gecos = p.pw_gecos != nullptr ? p.pw_gecos : "";
        names->fullName = gecos.substr(0, gecos.find(','));
        names->group = p.pw_gid;
        known = true;
        return false;
    });
    return known;
}

bool findGroupName(gid_t gid, std::string* name) {
    bool known = false;
    forEachGroup([&](const struct group& g) {
        if (g.gr_gid != gid) return true;
        *name = g.gr_name != nullptr ? g.gr_name : "";
        known = true;
        return false;
    });
    return known;
}

std::vector<gid_t> findMemberGroups(const std::string& login) {
    std::vector<gid_t> groups;
    forEachGroup([&](const struct group& g) {
        for (char** member = g.gr_mem; member != nullptr && *member != nullptr; ++member) {
            if (login == *member) {
                groups.push_back(g.gr_gid);
                break;
            }
        }
        return true;
    });
    return groups;
}
