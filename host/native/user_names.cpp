#include "host/native/user_names.h"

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

// Calls each(entry) for every group of /etc/group until it returns false.
template <class Each>
void forEachGroup(Each each) {
    FILE* file = std::fopen("/etc/group", "re");
    if (file == nullptr) return;
    struct group entry;
    struct group* found = nullptr;
    std::vector<char> buffer(1024);
    for (;;) {
        int err = fgetgrent_r(file, &entry, buffer.data(), buffer.size(), &found);
        // A line too long for the buffer is read again into a larger one.
        if (err == ERANGE && buffer.size() < kMaxEntry) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (err != 0 || !each(*found)) break;
    }
    std::fclose(file);
}

}  // namespace

bool findUserNames(uid_t uid, UserNames* names) {
    FILE* file = std::fopen("/etc/passwd", "re");
    if (file == nullptr) return false;
    struct passwd entry;
    struct passwd* found = nullptr;
    std::vector<char> buffer(1024);
    for (;;) {
        int err = fgetpwent_r(file, &entry, buffer.data(), buffer.size(), &found);
        // A line too long for the buffer is read again into a larger one.
        if (err == ERANGE && buffer.size() < kMaxEntry) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (err != 0) found = nullptr;
        if (err != 0 || found->pw_uid == uid) break;
    }
    std::fclose(file);
    if (found == nullptr) return false;
    names->login = found->pw_name != nullptr ? found->pw_name : "";
    std::string gecos = found->pw_gecos != nullptr ? found->pw_gecos : "";
    names->fullName = gecos.substr(0, gecos.find(','));
    names->group = found->pw_gid;
    return true;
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
