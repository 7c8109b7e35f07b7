#include "host/native/user_names.h"

#include <cerrno>
#include <cstdio>
#include <pwd.h>
#include <vector>

namespace {

// The longest line of /etc/passwd looked at; a longer one ends the search.
constexpr size_t kMaxEntry = 1 << 20;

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
    return true;
}
