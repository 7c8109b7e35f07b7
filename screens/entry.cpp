#include "screens/entry.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "filter/bad_words.h"
#include "filter/own_lines.h"
#include "platform/bbs_host.h"
#include "platform/door_exit.h"
#include "screens/menu.h"
#include "screens/title_box.h"
#include "screens/wall_screen.h"
#include "wall/wall_add.h"
#include "wall/wall_store.h"

namespace {

// The longest line and the longest typed alias the door accepts.
constexpr int kLineMax = 60;
constexpr int kAliasMax = 18;

// Modes of the host's line input for the one-liner and for the alias.
constexpr int kLineInputMode = 0x80;
constexpr int kAliasInputMode = 1;

const char kEntryPrompt[] =
    "\n\x06 Please Enter Your One-liner Here !!  \x03(\x01 Maximum 60 Chars.\x03 ) \x07:\x03\n";

// A blank, then 60 columns of dashes in colour 7 with the tens in colour 1;
// the cursor is left under the first dash.
const char kEntryRuler[] =
    "\n\r \x07---------\x01" "10\x07--------\x01" "20\x07--------\x01" "30\x07--------\x01"
    "40\x07--------\x01" "50\x07-------\x01" "60\x03\n\r ";

const char kAliasPrompt[] = "\r\x03 Please enter the ALIAS you want to use : ";

// Said while the line waits for another node's add.
const char kBusyNotice[] = "\n\x03 The wall is busy, one moment...";

// The preview of a new line, and the question after it.
const char kPreviewHeading[] = "\n\n\x03 Your one-liner as the wall will show it:\n\n";
const char kPostQuestion[] = "\n\x06 Post it? (Y/n) ";

// Said when the line could not be stored, with the reason.
const char kNotStored[] = "\n\x01 Your one-liner was not stored: %s.\x07 The sysop can put it back.\n";

// The last column of the caller's screen that a line of the door's text
// fills: past it the terminal would break a word wherever it stands.
constexpr int kLastTextColumn = 79;

// text with every line that would run past kLastTextColumn broken at its
// last blank, which begins the next line as the door's lines begin with
// one; colour codes take no column, a word longer than a line stays whole.
std::string wrappedText(const std::string& text) {
    std::string out;
    int column = 0;
    size_t blank = std::string::npos;  // of the line being filled, in out
    for (char c : text) {
        out.push_back(c);
        if (c == '\n') {
            column = 0;
            blank = std::string::npos;
            continue;
        }
        if (c >= 1 && c <= 7) continue;
        if (c == ' ') blank = out.size() - 1;
        if (++column <= kLastTextColumn || blank == std::string::npos) continue;
        out.insert(blank, "\n");
        column = 0;
        for (size_t i = blank + 1; i < out.size(); ++i) column += out[i] < 1 || out[i] > 7 ? 1 : 0;
        blank = std::string::npos;
    }
    return out;
}

// Said over the ruler when the line typed held a word of the board's filter,
// and over the alias prompt for such an alias; never the word itself.
const char kLineRefused[] = "\x01 That line holds a word this board does not take.\x07 Please type another.\n";
const char kAliasRefused[] = "\r\x01 That alias holds a word this board does not take.\x07\n";

// Said instead of the entry when the caller signs MAX_OWN_LINES lines.
const char kOwnLinesFull[] =
    "\n\x01 You sign %d of the wall's lines already, as many as one caller may.\x07 Let the others have "
    "their say!\n\n\x07Press \x03[\x01<\xc4\xd9\x03] \x07To Continue. \t";

// Removes every control byte (below 0x20, and 0x7F) from text in place.
// A stored colour code or escape would be replayed to every later reader of
// the wall, so nothing typed or taken from a record keeps one.
void dropControlBytes(char* text) {
    char* out = text;
    for (const char* in = text; *in != '\0'; ++in) {
        unsigned char c = static_cast<unsigned char>(*in);
        if (c >= 0x20 && c != 0x7F) *out++ = *in;
    }
    *out = '\0';
}

// Copies a record's name field into out (size bytes); the field may fill its
// whole array without a NUL.
void copyRecordName(const char (&field)[kNameSize], char* out, size_t size) {
    const void* nul = std::memchr(field, '\0', kNameSize);
    int length = nul ? static_cast<int>(static_cast<const char*>(nul) - field) : kNameSize;
    std::snprintf(out, size, "%.*s", length, field);
}

// What a caller leaves to get out: nothing typed, or a leading blank.
bool isWayOut(const char* text) { return text[0] == '\0' || text[0] == ' '; }

// The names a line can be signed with, as they would be stored: the
// caller's name (the handle where the record's name is blank) and the
// handle ("" when it is blank).
struct CallerNames {
    char name[kNameSize + 1];
    char handle[kNameSize + 1];
};

CallerNames callerNames() {
    CallerNames names;
    copyRecordName(bbs.caller_record->name, names.name, sizeof names.name);
    copyRecordName(bbs.caller_record->handle, names.handle, sizeof names.handle);
    dropControlBytes(names.name);
    dropControlBytes(names.handle);
    if (!hasVisibleText(names.handle)) names.handle[0] = '\0';
    if (!hasVisibleText(names.name)) std::memcpy(names.name, names.handle, sizeof names.name);
    return names;
}

// Said to a caller whom the host gave neither a name nor a handle.
const char kNoName[] =
    "\n\x01 The BBS gave no name for you: no one-liner.\x07 Please tell the sysop.\n";

void showBusyNotice() { bbs.caller_printf("%s", kBusyNotice); }

// A line that could not be stored: the caller is told, and the BBS log keeps
// the writer's name, the text and the reason, so that the sysop can put it
// back.
void reportNotStored(const char* name, const char* line, WallAddResult result) {
    const char* file = wallAddFailedFile();
    const CallerNames names = callerNames();
    const char* caller = names.name;
    bool alias = std::strcmp(caller, name) != 0;
    bbs.log_printf(0, "TAVI: the line of %s%s%s%s was not stored (%s%s%s): %s", name, alias ? " (" : "",
                   alias ? caller : "", alias ? ")" : "", wallAddReason(result), file[0] != '\0' ? ": " : "",
                   file, line);
    char said[sizeof kNotStored + 128];
    std::snprintf(said, sizeof said, kNotStored, wallAddReason(result));
    bbs.caller_printf("%s", wrappedText(said).c_str());
    bbs.sleep_seconds(2);
}

// The name a line is signed with when no alias is typed, into name (size
// bytes) without control bytes: the caller's name, or with useAlias the
// handle when there is one. Returns true for the handle.
bool recordName(bool useAlias, char* name, size_t size) {
    const CallerNames names = callerNames();
    bool handle = useAlias && names.handle[0] != '\0';
    std::snprintf(name, size, "%s", handle ? names.handle : names.name);
    return handle;
}

// Shows line as the wall will show it, signed name ("" while the name is
// still to be typed), and asks whether to post it; true for Y or Enter,
// false for N or ESC.
bool confirmLine(const char* name, const char* line, const LinePreview& preview) {
    char record[kWallRecordSize];
    formatWallRecord(name, line, record);
    char shownName[kWallNameColumns + 1];
    char text[kWallReadLimit + 1];
    showableLine(record, kWallRecordSize, preview.expand, preview.pipeCodes, shownName, sizeof shownName, text,
                 sizeof text);
    bbs.caller_printf("%s", kPreviewHeading);
    showWallLine(shownName, text, preview.pipeCodes);
    bbs.caller_printf("%s", kPostQuestion);
    int key = bbs.wait_for_keys("YyNn\r\x1b");
    bool yes = key == 'Y' || key == 'y' || key == '\r';
    bbs.caller_printf("%s", yes ? "Yes\n" : "No\n");
    return yes;
}

}  // namespace

MenuChoice askForOneLiner() {
    bbs.caller_printf("\n\nWould you like to enter a OneLiner :  ");
    return bbs.ask_yes_no(0) ? kChoiceRealName : kChoiceQuit;
}

void chooseWriterName(bool useAlias, bool freeAlias, char* name, size_t size) {
    const CallerNames names = callerNames();
    const char* callerName = names.name;
    if (!recordName(useAlias, name, size)) return;
    if (freeAlias) {
        char alias[kAliasMax + 1] = "";
        while (isWayOut(alias)) {
            bbs.caller_printf("%s", kAliasPrompt);
            alias[0] = '\0';
            bbs.input_line(alias, kAliasMax, kAliasInputMode);
            alias[kAliasMax] = '\0';
            dropControlBytes(alias);
            if (!isWayOut(alias) && nameHoldsBadWord(alias)) {
                bbs.log_printf(0, "TAVI: the alias %s of %s holds a word of TAVI_BAD.TXT: refused", alias, callerName);
                bbs.caller_printf("%s", kAliasRefused);
                alias[0] = '\0';
            }
        }
        std::snprintf(name, size, "%s", alias);
    }
    bbs.log_printf(0, "TAVI ALIAS: %s used %s as an ALIAS", callerName, name);
}

bool mayAddOwnLine(int maxOwnLines) {
    if (maxOwnLines <= 0) return true;
    const CallerNames caller = callerNames();
    const char* const names[] = {caller.name, caller.handle};
    int signedLines = wallLinesSignedBy(names, 2);
    if (signedLines < maxOwnLines) return true;
    char said[sizeof kOwnLinesFull + 16];
    std::snprintf(said, sizeof said, kOwnLinesFull, signedLines);
    showTitleBox();
    bbs.caller_printf("%s", wrappedText(said).c_str());
    return false;
}

void enterOneLiner(bool useAlias, bool freeAlias, const LinePreview& preview) {
    // A line is never signed with nothing: a caller whom the host gave
    // neither a name nor a handle is told so before typing one, and the
    // sysop reads why in the log.
    if (callerNames().name[0] == '\0') {
        bbs.log_printf(0, "TAVI: no line for this caller: the BBS gave neither a name nor a handle to sign it with");
        bbs.caller_printf("%s", kNoName);
        bbs.sleep_seconds(2);
        return;
    }
    char line[kLineMax + 1] = "";
    for (bool refused = false;; refused = true) {
        showTitleBox();
        bbs.caller_printf("%s", kEntryPrompt);
        if (refused) bbs.caller_printf("%s", kLineRefused);
        bbs.caller_printf("%s", kEntryRuler);
        line[0] = '\0';
        bbs.input_line(line, kLineMax, kLineInputMode);
        line[kLineMax] = '\0';
        // The line is judged as it would be stored: one of control bytes
        // alone counts as empty.
        dropControlBytes(line);
        if (isWayOut(line)) exitToHost();
        if (!lineHoldsBadWord(line)) break;
        bbs.log_printf(0, "TAVI: the line of %s holds a word of TAVI_BAD.TXT: refused: %s", callerNames().name, line);
    }

    bool asksForAlias = useAlias && freeAlias && callerNames().handle[0] != '\0';
    if (preview.confirm) {
        // No alias is logged for a line the caller takes back.
        char shownName[kNameSize + 1] = "";
        if (!asksForAlias) recordName(useAlias, shownName, sizeof shownName);
        if (!confirmLine(shownName, line, preview)) exitToHost();
    }
    // The name is chosen before the wall is touched: a caller who leaves at
    // the alias prompt, however they leave, leaves the wall as it was, and
    // other nodes see it as it was meanwhile. The add then does it all.
    char name[kNameSize + 1];
    chooseWriterName(useAlias, freeAlias, name, sizeof name);
    WallAddResult result = addWallLine(name, line, showBusyNotice);
    if (result != kWallAddStored) reportNotStored(name, line, result);
}
