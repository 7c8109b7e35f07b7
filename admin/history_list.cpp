// history: the entries of the history log, newest last, as a list or JSON;
// with --keep the log cut to its last entries (admin/history_keep.h).
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "admin/commands.h"
#include "admin/escape.h"
#include "admin/history_keep.h"
#include "admin/output_file.h"
#include "admin/sysop_text.h"
#include "platform/cp437.h"
#include "wall/data_files.h"
#include "wall/history_read.h"
#include "wall/wall_place.h"

namespace {

// The history command's run state.
struct HistoryListState {
    std::string pattern;  // --grep's text in CP437, in small letters; empty for all
    bool matchesNothing;  // --grep's text holds a character CP437 lacks, so no
                          // stored entry can hold it
    bool json;            // --json
    bool anyWritten;      // an entry has been added to the output
};
HistoryListState listing;

// One entry kept for the output.
struct KeptEntry {
    long number;  // 1 the oldest entry of the log
    std::string name;
    std::string text;
};

char lower(char c) { return static_cast<char>(cp437ToLower(static_cast<uint8_t>(c))); }

// Whether an entry holds the pattern, ignoring the case of every letter
// code page 437 has in both cases.
bool matches(const char* piece, size_t length) {
    const std::string& p = listing.pattern;
    if (listing.matchesNothing) return false;
    if (p.empty()) return true;
    char folded[kHistoryEntrySize + 1];
    if (length > sizeof folded) length = sizeof folded;
    for (size_t i = 0; i < length; ++i) folded[i] = lower(piece[i]);
    for (size_t at = 0; at + p.size() <= length; ++at) {
        if (std::memcmp(folded + at, p.data(), p.size()) == 0) return true;
    }
    return false;
}

void appendEntry(const KeptEntry& e, std::string* out) {
    if (listing.json) {
        *out += listing.anyWritten ? ",\n" : "\n";
        *out += "  {\"number\": " + std::to_string(e.number) + ", \"name\": ";
        appendJsonString(e.name.data(), e.name.size(), out);
        *out += ", \"text\": ";
        appendJsonString(e.text.data(), e.text.size(), out);
        *out += "}";
    } else {
        char number[24];
        std::snprintf(number, sizeof number, "%6ld  ", e.number);
        *out += number;
        std::string name;
        appendTerminalText(e.name.data(), e.name.size(), &name);
        size_t columns = terminalColumns(name);
        *out += name + std::string(columns < 17 ? 17 - columns : 0, ' ') + ": ";
        appendTerminalText(e.text.data(), e.text.size(), out);
        *out += "\n";
    }
    listing.anyWritten = true;
}

// Writes out and empties it; false with a message on stderr.
bool flush(std::string* out) {
    std::string error;
    if (writeOutput(nullptr, *out, &error)) {
        out->clear();
        return true;
    }
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
}

}  // namespace

int runHistory(const AdminRun& run) {
    const char* keepText = optionValue(*run.args, "keep");
    const char* save = optionValue(*run.args, "save");
    if (keepText != nullptr || save != nullptr) {
        long keep = 0;
        if (keepText == nullptr) return badArgument("tavi-admin: history: --save FILE goes with --keep N");
        if (optionValue(*run.args, "last") != nullptr || optionValue(*run.args, "grep") != nullptr ||
            optionValue(*run.args, "json") != nullptr) {
            return badArgument("tavi-admin: history: --keep cuts the log; it lists nothing (no --last, --grep, --json)");
        }
        if (!parseWholeNumber(keepText, 0, 2147483647L, &keep)) {
            return badArgument(std::string("tavi-admin: history: bad count '") + keepText + "' for --keep");
        }
        if (save != nullptr && save[0] == '\0') return badArgument("tavi-admin: history: --save needs a file");
        return keepLastHistoryEntries(keep, save);
    }
    long last = -1;
    const char* lastText = optionValue(*run.args, "last");
    if (lastText != nullptr && !parseWholeNumber(lastText, 0, 2147483647L, &last)) {
        std::fprintf(stderr, "tavi-admin: history: bad count '%s' for --last\n", lastText);
        return kStatusBadArgument;
    }
    const char* grep = optionValue(*run.args, "grep");
    listing = HistoryListState{};
    std::string unmatchable;
    listing.matchesNothing = grep != nullptr && !cp437FromTyped(grep, &listing.pattern, &unmatchable);
    for (char& c : listing.pattern) c = lower(c);
    listing.json = optionValue(*run.args, "json") != nullptr;

    std::string out = listing.json ? "[" : "";
    HistoryReader* log = openHistoryForReading();
    if (log == nullptr && dosLastError() != kDosFileNotFound) {
        char path[kDoorPathSize];
        historyPath(path, sizeof path);
        const char* refusal = dosLastRefusal();
        std::fprintf(stderr, "tavi-admin: cannot read the history log '%s'%s%s\n", path,
                     refusal != nullptr ? ": it is " : "", refusal != nullptr ? refusal : "");
        return kStatusProblem;
    }
    // The log may grow without limit: entries go out as they are read, or,
    // for --last, only the last ones are kept.
    std::deque<KeptEntry> kept;
    char piece[kHistoryEntrySize + 1];
    long number = 0;
    for (size_t got; log != nullptr && (got = readHistoryPiece(log, piece)) > 0;) {
        ++number;
        if (!matches(piece, got)) continue;
        HistoryEntryFields f = historyEntryFields(piece, got);
        KeptEntry e = {number, std::string(piece, f.nameLength),
                       std::string(piece + f.textOffset, f.textLength)};
        if (last < 0) {
            appendEntry(e, &out);
            if (out.size() >= 64 * 1024 && !flush(&out)) return kStatusProblem;
            continue;
        }
        if (last == 0) continue;
        kept.push_back(e);
        if (static_cast<long>(kept.size()) > last) kept.pop_front();
    }
    bool failed = historyReadFailed(log);
    closeHistoryReader(log);
    if (failed) {
        char path[kDoorPathSize];
        historyPath(path, sizeof path);
        std::fprintf(stderr, "tavi-admin: the history log '%s' could not be read past entry %ld\n", path, number);
        flush(&out);
        return kStatusProblem;
    }
    for (const KeptEntry& e : kept) appendEntry(e, &out);
    if (listing.json) out += listing.anyWritten ? "\n]\n" : "]\n";
    return flush(&out) ? kStatusOk : kStatusProblem;
}
