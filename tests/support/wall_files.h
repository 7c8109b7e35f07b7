// The wall's stored files as a test writes and checks them: wall records
// (TAVI_1LN.<n>) and the history log (TAVI_HST.LOG), byte for byte.
#pragma once

#include <string>
#include <vector>

// A wall file as the door stores it: the name in 36 columns, three blanks,
// the text in 60 columns, a NUL and two zero bytes (102 bytes). Defined
// beside the scripted host, which writes the same records.
std::string wallRecord(const std::string& name, const std::string& text);

// The history entry of a line as the wall shows it: 17 columns of name,
// ": ", the text and CR LF, cut after 80 bytes (a 60-column text ends in CR).
std::string historyEntry(const std::string& name, const std::string& text);

// One line taken back from a stored file, trailing blanks removed.
struct StoredLine {
    std::string name;
    std::string text;
};

// Reads a 102-byte wall record; false (with the reason in why) when the
// bytes are not exactly a well-formed record.
bool parseWallRecord(const std::string& bytes, StoredLine* line, std::string* why);

// Splits a history log into its entries, oldest first; false (with the
// offset and reason in why) when the log is not a whole number of
// well-formed entries.
bool parseHistory(const std::string& bytes, std::vector<StoredLine>* entries, std::string* why);

// Whether s holds no control byte (below 0x20, or 0x7F).
bool printable(const std::string& s);
