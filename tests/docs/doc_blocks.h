// The fenced blocks of the README and docs/*.md, as a sysop copies them,
// and what the tests need to run one as it stands: its paths moved into a
// temporary directory, nothing else changed.
//
//   const DocBlock& b = docBlock("README.md", "/usr/bin/tavi --local");
//   std::string line = moved(b.text, {{"/bbs/tavi", tmp.path()}});
#pragma once

#include <string>
#include <utility>
#include <vector>

struct DocBlock {
    std::string file;  // "README.md", "docs/interbbs.md", "man/tavi.1"
    int line;          // of its opening fence, from 1
    std::string info;  // after the fence: "sh", "ini", "" ...
    std::string text;  // its lines, each ending in a newline, their indent removed
};

// Every fenced block of README.md and docs/*.md, in file and line order,
// then every example of the manual pages (man/tavi.1, man/tavi-admin.1:
// their .nf blocks, info "roff", the roff escapes taken out).
const std::vector<DocBlock>& allDocBlocks();

// The one block of file whose text begins with start; a test failure (and
// an empty block) when there is not exactly one.
const DocBlock& docBlock(const std::string& file, const std::string& start);

// text with each pair's first string replaced by its second, longest first
// so that /bbs/tavi/data moves before /bbs/tavi.
std::string moved(std::string text, std::vector<std::pair<std::string, std::string>> moves);

// The first group of pattern (a regular expression) in text; a test
// failure and "" when text does not hold it.
std::string firstMatch(const std::string& text, const std::string& pattern);

// A command line split at blanks, as BBSes split their door lines without
// a shell ('...' and "..." kept whole).
std::vector<std::string> splitCommandLine(const std::string& line);

// Runs script with bash -e in dir, with env added to the test's environment;
// its exit status, its output and errors in output.
int runScript(const std::string& script, const std::string& dir,
              const std::vector<std::pair<std::string, std::string>>& env, std::string* output);

// A TCP port on 127.0.0.1 that nothing listens on now.
int freeLoopbackPort();

// Code page 437 as a BBS turns it into UTF-8 for a UTF-8 caller: every byte
// from 0x80 up and the PC glyphs of control bytes, but ESC, CR, LF, BS, BEL,
// TAB and FF kept as they are (Synchronet's and ENiGMA½'s translation).
std::string cp437AsUtf8(const std::string& bytes);

// The built programs and directories the blocks name.
std::string builtTavi();
std::string builtTaviAdmin();
std::string sourceDir();
std::string buildDir();
