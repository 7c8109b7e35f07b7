/*
 * Reads the example blocks out of the README, the docs pages and two manual pages, and gives tests
 * the means to run them. The blocks are parsed into one shared list, and a lookup hands out a
 * reference into it. A caller can then rewrite the block's paths and run the text as a bash
 * script, or split a command line into words. A lookup or pattern search that fails records a
 * gtest failure and returns an empty result, so the calling test goes on.
 */
#include "tests/docs/doc_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <netinet/in.h>
#include <regex>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/cp437.h"
#include "tests/admin/admin_process.h"
#include "tests/support/temp_dir.h"

namespace {

// The fenced blocks of one Markdown file.
void readBlocks(const std::string& file, std::vector<DocBlock>* blocks) {
    std::string bytes = readFileBytes(sourceDir() + "/" + file);
    std::vector<std::string> lines = splitLines(bytes);
    for (size_t i = 0; i < lines.size(); ++i) {
        size_t indent = lines[i].find_first_not_of(' ');
        if (indent == std::string::npos || lines[i].compare(indent, 3, "```") != 0) continue;
        DocBlock b;
        b.file = file;
        b.line = static_cast<int>(i) + 1;
        b.info = lines[i].substr(indent + 3);
        // This loop leaves i on the closing fence and the outer loop steps past it, so a closing
        // fence is not taken for an opening one. A block without one runs to the end of the file.
        for (++i; i < lines.size(); ++i) {
            size_t at = lines[i].find_first_not_of(' ');
            if (at != std::string::npos && lines[i].compare(at, 3, "```") == 0) break;
            // With a fence indented by 3, "   make demo" becomes "make demo"; a line no longer
            // than the indent becomes an empty line.
            b.text += (lines[i].size() > indent ? lines[i].substr(indent) : std::string()) + "\n";
        }
        blocks->push_back(b);
    }
}

// The examples of one manual page: its .nf/.fi blocks, each line as the
// reader copies it (the roff escapes \- and \e as - and \).
void readManBlocks(const std::string& file, std::vector<DocBlock>* blocks) {
    std::vector<std::string> lines = splitLines(readFileBytes(sourceDir() + "/" + file));
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != ".nf") continue;
        DocBlock b;
        b.file = file;
        b.line = static_cast<int>(i) + 1;
        b.info = "roff";
        for (++i; i < lines.size() && lines[i] != ".fi"; ++i) {
            std::string line;
            for (size_t at = 0; at < lines[i].size(); ++at) {
                if (lines[i][at] == '\\' && at + 1 < lines[i].size() && (lines[i][at + 1] == '-' || lines[i][at + 1] == 'e')) {
                    line += lines[i][at + 1] == '-' ? '-' : '\\';
                    ++at;
                } else {
                    line += lines[i][at];
                }
            }
            b.text += line + "\n";
        }
        blocks->push_back(b);
    }
}

}  // namespace

std::string sourceDir() { return TAVI_SOURCE_DIR; }
std::string builtTavi() { return TAVI_BINARY; }
std::string builtTaviAdmin() { return TAVI_ADMIN_BINARY; }
std::string buildDir() { return TAVI_BUILD_DIR; }

const std::vector<DocBlock>& allDocBlocks() {
    // Filled by the first call and not changed afterwards, so references into it stay valid for
    // later callers.
    static std::vector<DocBlock> blocks;
    if (!blocks.empty()) return blocks;
    std::vector<std::string> files = {"README.md"};
    std::vector<std::string> docs;
    if (DIR* d = opendir((sourceDir() + "/docs").c_str())) {
        while (struct dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 3 && name.compare(name.size() - 3, 3, ".md") == 0) docs.push_back("docs/" + name);
        }
        closedir(d);
    }
    // readdir gives no fixed order; sorting makes the list the same on each run.
    std::sort(docs.begin(), docs.end());
    files.insert(files.end(), docs.begin(), docs.end());
    for (const std::string& f : files) readBlocks(f, &blocks);
    for (const char* page : {"man/tavi.1", "man/tavi-admin.1"}) readManBlocks(page, &blocks);
    return blocks;
}

const DocBlock& docBlock(const std::string& file, const std::string& start) {
    static const DocBlock none{};
    const DocBlock* found = nullptr;
    // Counts to the end instead of stopping at the first match, so that a start shared by two
    // blocks fails rather than picking one.
    int count = 0;
    for (const DocBlock& b : allDocBlocks()) {
        if (b.file == file && b.text.compare(0, start.size(), start) == 0) {
            found = &b;
            ++count;
        }
    }
    if (count != 1) {
        ADD_FAILURE() << file << " has " << count << " blocks beginning with '" << start << "'";
        return none;
    }
    return *found;
}

std::string moved(std::string text, std::vector<std::pair<std::string, std::string>> moves) {
    // At each position the first pair that fits wins, which is why the longer ones must come
    // first; pairs of equal length keep the caller's order.
    std::stable_sort(moves.begin(), moves.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    // Each place is moved once: the text is rebuilt left to right.
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool hit = false;
        for (const auto& [from, to] : moves) {
            // An empty string would match everywhere without moving i, and the loop would not end.
            // A replacement goes only into out, so "/bbs" moved to "/tmp/x/bbs" is not found again
            // inside its own result.
            if (!from.empty() && text.compare(i, from.size(), from) == 0) {
                out += to;
                i += from.size();
                hit = true;
                break;
            }
        }
        if (!hit) out += text[i++];
    }
    return out;
}

std::string firstMatch(const std::string& text, const std::string& pattern) {
    std::smatch found;
    if (!std::regex_search(text, found, std::regex(pattern))) {
        ADD_FAILURE() << "no " << pattern << " in:\n" << text;
        return "";
    }
    return found[1];
}

std::vector<std::string> splitCommandLine(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    // Tells an empty quoted word from no word: -N '' x gives three words, the second empty. Quotes
    // inside a word join it, so a"b c"d is one word, ab cd.
    bool inWord = false;
    char quote = 0;
    for (char c : line) {
        if (quote != 0) {
            if (c == quote) quote = 0;
            else word += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

int runScript(const std::string& script, const std::string& dir,
              const std::vector<std::pair<std::string, std::string>>& env, std::string* output) {
    TempDir tmp;
    std::string path = tmp.path() + "/block.sh";
    writeFileBytes(path, script);
    // Directory, names and values go between single quotes, so none of them may hold one. When cd
    // fails, the script does not run and the shell's status is returned.
    std::string command = "cd '" + dir + "' && env";
    for (const auto& [name, value] : env) command += " '" + name + "=" + value + "'";
    command += " bash -e '" + path + "' </dev/null 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char bytes[4096];
    size_t n;
    output->clear();
    while ((n = fread(bytes, 1, sizeof bytes, pipe)) > 0) output->append(bytes, n);
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Binds to port 0, where the kernel picks a free port, and asks which one it was. The socket is
// closed before returning, so the number is not reserved and another program may take it. Returns
// -1 when a call fails.
int freeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) close(fd);
    return port;
}

std::string cp437AsUtf8(const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
        // Where char is signed, 0xdb would be negative and pass for less than 0x80 below.
        unsigned char b = static_cast<unsigned char>(c);
        if (b == 0x1b || b == '\r' || b == '\n' || b == '\b' || b == '\a' || b == '\t' || b == '\f' ||
            b == 0) {
            out += c;
            continue;
        }
        if (b < 0x80 && b >= 0x20 && b != 0x7f) {
            out += c;
            continue;
        }
        // What is left is 0x7f, the other control bytes and 0x80 up: 0xdb, the full block U+2588,
        // becomes the three bytes e2 96 88.
        char utf8[4];
        out.append(utf8, encodeUtf8(cp437ToUnicode(b), utf8));
    }
    return out;
}
