// A manual page read as its reader sees it, to be held against the
// program's --help.
#pragma once

#include <set>
#include <string>

// The text of the page at path, with the roff escapes that matter here
// (\- and the font changes) taken out.
std::string manPageText(const std::string& path);

// The long options ("--wall-size") that text names.
std::set<std::string> longOptionsIn(const std::string& text);
