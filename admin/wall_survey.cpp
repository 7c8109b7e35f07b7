#include "admin/wall_survey.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>

#include "hosts/native/plain_file.h"
#include "platform/dos_file.h"
#include "wall/wall_place.h"

namespace {

// Line files first, by position (those with no position last), then a new
// line 1 not yet in place, the log, the lock and its swap; names in upper
// case before others of the same place.
bool surveyOrder(const SurveyedFile& a, const SurveyedFile& b) {
    auto place = [](const SurveyedFile& f) {
        long line = f.is.line > 0 ? f.is.line : 2000000;
        switch (f.is.kind) {
            case kWallLineFile: return line;
            case kNewLineFile: return 2500000L;
            case kHistoryFile: return 3000000L;
            case kLockFile: return 4000000L;
            default: return 5000000L;
        }
    };
    if (place(a) != place(b)) return place(a) < place(b);
    if (a.is.exactCase != b.is.exactCase) return a.is.exactCase;
    return a.name < b.name;
}

}  // namespace

bool surveyWall(WallSurvey* survey) {
    *survey = WallSurvey{};
    char native[kDoorPathSize];
    if (!wallPlace().dataDirUsable || !dosNativePath(wallPlace().dataDir, native, sizeof native)) {
        survey->listErrno = ENAMETOOLONG;
        return false;
    }
    survey->dir = native[0] != '\0' ? native : "/";
    DIR* listing = openPlainDirectory(survey->dir.c_str());
    if (listing == nullptr) {
        survey->listErrno = errno;
        return false;
    }
    int dirFd = dirfd(listing);
    survey->empty = true;
    while (struct dirent* entry = readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) survey->empty = false;
        WallFileName is = classifyWallFileName(entry->d_name);
        if (is.kind == kNotWallFile) continue;
        SurveyedFile file;
        file.name = entry->d_name;
        file.is = is;
        file.examined = fstatat(dirFd, entry->d_name, &file.st, AT_SYMLINK_NOFOLLOW) == 0;
        file.statErrno = file.examined ? 0 : errno;
        survey->files.push_back(file);
    }
    closedir(listing);
    std::sort(survey->files.begin(), survey->files.end(), surveyOrder);
    survey->listed = true;
    return true;
}

namespace {

// The node of an activity file's name, as the door spells it with "%i":
// "USERDOES." and a decimal without leading zeros; 0 for any other name.
int activityNode(const char* name) {
    const char prefix[] = "USERDOES.";
    if (std::strncmp(name, prefix, sizeof prefix - 1) != 0) return 0;
    const char* digits = name + sizeof prefix - 1;
    size_t length = std::strlen(digits);
    if (length == 0 || length > 6 || digits[0] == '0' || std::strspn(digits, "0123456789") != length) return 0;
    return std::atoi(digits);
}

}  // namespace

std::vector<SystemFile> surveySystemFiles(const SystemLook& look) {
    std::vector<SystemFile> files;
    if (look.dir.empty()) return files;
    DIR* listing = openPlainDirectory(look.dir.c_str());
    if (listing == nullptr) return files;
    int dirFd = dirfd(listing);
    while (struct dirent* entry = readdir(listing)) {
        SystemFile file;
        file.node = activityNode(entry->d_name);
        bool log = look.log && std::strcmp(entry->d_name, "TAVI.LOG") == 0;
        if (file.node == 0 && !log) continue;
        if (fstatat(dirFd, entry->d_name, &file.st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
        file.path = look.dir + entry->d_name;
        files.push_back(file);
    }
    closedir(listing);
    // The log first, then the nodes in order.
    std::sort(files.begin(), files.end(), [](const SystemFile& a, const SystemFile& b) { return a.node < b.node; });
    return files;
}

bool holdsWall(const WallSurvey& survey) { return survey.listed && !survey.files.empty(); }

bool noteUnseenFiles(const WallSurvey& survey, int wallSize) {
    int wrongCase = 0;
    int above = 0;
    for (const SurveyedFile& f : survey.files) {
        if (!f.is.exactCase) {
            ++wrongCase;
        } else if (f.is.kind == kWallLineFile && f.is.line > wallSize) {
            ++above;
        }
    }
    if (wrongCase > 0) {
        std::fprintf(stderr,
                     "tavi-admin: note: %d of the wall's files have names in lower case, which "
                     "the door does not see (see 'check')\n",
                     wrongCase);
    }
    if (above > 0) {
        std::fprintf(stderr,
                     "tavi-admin: note: %d wall files lie above position %d, which the door "
                     "does not read (is --wall-size right?)\n",
                     above, wallSize);
    }
    return wrongCase > 0 || above > 0;
}
