#include "hosts/native/text_file.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include "hosts/native/input.h"
#include "hosts/native/output.h"
#include "hosts/native/plain_file.h"
#include "hosts/native/services.h"

namespace {

// Lines of a text file shown before the caller is asked to go on.
constexpr int kLinesPerScreen = 23;

// The largest text file shown; the rest is left out.
constexpr size_t kMaxTextFile = 1 << 20;

// The text files' state for the session.
struct TextFileState {
    std::string refused;  // the text file last refused, said once
};
TextFileState textFiles;

// Reads at most kMaxTextFile bytes of the text file at path, a plain file
// and no link; false (and one line to the log for a refused file) when it
// cannot.
bool readWholeFile(const std::string& path, std::string* bytes) {
    int fd = -1;
    const char* refusal = openPlainFile(path.c_str(), O_RDONLY, &fd);
    if (fd < 0 && textFiles.refused != path) {
        if (refusal != nullptr) {
            hostLog("tavi: text file %s is %s; not shown", path.c_str(), refusal);
        } else {
            hostLog("tavi: text file %s cannot be read", path.c_str());
        }
        textFiles.refused = path;
    }
    if (fd < 0) return false;
    bytes->clear();
    char chunk[8192];
    ssize_t got;
    while (bytes->size() < kMaxTextFile && (got = read(fd, chunk, sizeof chunk)) > 0) {
        bytes->append(chunk, static_cast<size_t>(got));
    }
    close(fd);
    if (bytes->size() > kMaxTextFile) bytes->resize(kMaxTextFile);
    return true;
}

// Asks the caller to go on after a screen; false when the caller stops.
bool askMore() {
    outputString("\x07-- more -- (Enter: go on, Q: stop) ");
    int key = inputWaitForAnyKey();
    outputRaw("\r", 1);
    outputString("                                    \r");
    return !(key == 'q' || key == 'Q' || key == 0x1B || key == 'n' || key == 'N');
}

}  // namespace

std::string textFileDir(int which) {
    switch (which) {
        case 0:
            return servicesSystemDir();
        case 1:
            return TAVI_SHARE_DIR "/";
        case 2:
            return TAVI_SOURCE_SHARE_DIR "/";
        default:
            return "";
    }
}

std::string findTextFile(const std::string& dir, const char* name, bool ansi) {
    const char* extensions[2] = {".ANS", ".ASC"};
    DIR* listing = openPlainDirectory(dir.empty() ? "." : dir.c_str());
    if (listing == nullptr) return "";
    std::string found[2];
    size_t nameLength = std::strlen(name);
    while (struct dirent* entry = readdir(listing)) {
        const char* file = entry->d_name;
        if (std::strlen(file) != nameLength + 4 || strncasecmp(file, name, nameLength) != 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (strcasecmp(file + nameLength, extensions[i]) == 0) found[i] = dir + file;
        }
    }
    closedir(listing);
    // Without ANSI only the plain text will do: an ANSI file is all escapes.
    if (ansi && !found[0].empty()) return found[0];
    return found[1];
}

void serviceShowTextFile(int, const char* name) {
    std::string path;
    for (int which = 0; which < 3 && path.empty(); ++which) {
        path = findTextFile(textFileDir(which), name, outputStyle().ansi);
    }
    std::string bytes;
    if (path.empty()) {
        hostLog("tavi: text file %s not found", name);
        return;
    }
    if (!readWholeFile(path, &bytes)) return;
    // A DOS end-of-file byte ends the text; a SAUCE record may follow it.
    size_t end = bytes.find('\x1a');
    if (end != std::string::npos) bytes.resize(end);

    outputString("\f");
    int lines = 0;
    size_t start = 0;
    std::string translated;
    while (start < bytes.size()) {
        size_t stop = bytes.find('\n', start);
        stop = stop == std::string::npos ? bytes.size() : stop + 1;
        translated.clear();
        translateFileText(outputStyle(), bytes.data() + start, stop - start, &translated);
        outputRaw(translated.data(), translated.size());
        start = stop;
        if (++lines % kLinesPerScreen == 0 && start < bytes.size()) {
            outputForgetColour();
            if (!askMore()) break;
        }
    }
    // The file may have set colours of its own.
    outputForgetColour();
    outputRaw("\r\n", 2);
    outputString("\x07-- end -- (press a key) ");
    inputWaitForAnyKey();
    outputString("\n");
}
