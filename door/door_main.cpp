#include "door/door_main.h"

#include <cctype>

#include "door/door_options.h"
#include "door/ini_options.h"
#include "filter/bad_words.h"
#include "node/activity.h"
#include "node/multitasker.h"
#include "platform/bbs_host.h"
#include "platform/door_exit.h"
#include "platform/dos_file.h"
#include "platform/ini_keys.h"
#include "screens/entry.h"
#include "screens/history_viewer.h"
#include "screens/keys.h"
#include "screens/menu.h"
#include "screens/title_art.h"
#include "screens/title_box.h"
#include "screens/wall_screen.h"
#include "wall/wall_add.h"
#include "wall/wall_place.h"

namespace {

// Wall sizes the door accepts: at least 5 lines, and at most 999 so that the
// line number fits a DOS file name's three-character suffix.
constexpr long kMinWallSize = 5;
constexpr long kMaxWallSize = 999;

// The decimal value of an argument as the C library's atoi reads it (leading
// white space, an optional sign, the leading digits; 0 when there are none),
// saturated instead of wrapping so that a huge number never turns small.
long argumentValue(const char* text) {
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    long value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
        if (value < 1000000) value = value * 10 + (*text - '0');
    }
    return negative ? -value : value;
}

// Whether an argument begins as a number does (after blanks and a sign).
bool readsAsNumber(const char* text) {
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    if (*text == '+' || *text == '-') ++text;
    return std::isdigit(static_cast<unsigned char>(*text));
}

// A number on the command line that is no wall size is ignored, as the
// scan has it; the log says so once (of the first), so that the wall's size
// is no mystery to the sysop.
void logIgnoredWallSize(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        long value = argumentValue(argv[i]);
        if (readsAsNumber(argv[i]) && (value < kMinWallSize || value > kMaxWallSize)) {
            bbs.log_printf(0, "TAVI: the wall size '%s' on the command line is ignored: a wall holds %ld to %ld lines",
                           argv[i], kMinWallSize, kMaxWallSize);
            return;
        }
    }
}

// What the caller is told when the run has no wall to show; the Enter the
// closing tab waits for lets the message be read.
const char kNeedPath[] = "\f\n\x01 Need Path For Tavi Files As An Argument \t";
const char kPathNotFound[] = "\f\n\x01 Path For Tavi Files Not Found \t";
const char kPathNoDirectory[] = "\f\n\x01 Path For Tavi Files Is Not A Directory \t";

// Ends a run that has no wall to show, its failure noted: the sysop reads
// why in the BBS log (and, from a host that ends a process with the door,
// where that host says so), the caller reads message.
[[noreturn]] void endWithoutWall(const char* message) {
    bbs.log_printf(0, "TAVI: %s", startFailureReason());
    bbs.caller_printf("%s", message);
    exitToHost();
}

// Ends the run when the data directory given (path, as typed) does not
// exist or is no directory: a mistyped path would otherwise show an empty
// wall and refuse every line. A directory that exists is a wall, an empty
// one a new board; one this program may not search is the wall screen's
// to report. A path too long for the door leaves every file missing.
// Another user's symbolic link is not followed (see placeWall), so it
// names no wall either.
void refuseMissingDataDir(const char* path) {
    if (wallPlace().dataDirIsForeignLink) {
        noteStartFailure(kDoorBadDataDir, "the data directory '%s' is a symbolic link of another user's, which is "
                         "not followed: give the directory itself", path);
        endWithoutWall(kPathNoDirectory);
    }
    // A directory held is there (it is looked at through its open).
    if (wallPlace().dataDirHeld || !wallPlace().dataDirUsable ||
        dosCheckDirectory(wallPlace().dataDir) != kDosPathNotFound) {
        return;
    }
    bool file = dosExists(wallPlace().dataDir);
    noteStartFailure(kDoorBadDataDir, "the data directory '%s' %s", path,
                     file ? "is a file, not a directory" : "does not exist");
    endWithoutWall(file ? kPathNoDirectory : kPathNotFound);
}

}  // namespace

bool scanCommandLine(int argc, char** argv) {
    if (argc < 2) return false;
    // The data directory takes part in the scan, as every argument does.
    int16_t wallSize = wallPlace().wallSize;
    for (int i = 1; i < argc; ++i) {
        long value = argumentValue(argv[i]);
        if (value >= kMinWallSize && value <= kMaxWallSize) wallSize = static_cast<int16_t>(value);
        if (argv[i][0] == 'M' || argv[i][0] == 'm') options.expandMacros = false;
    }
    placeWall(argv[1], wallSize);
    return true;
}

void loadDoor() {
    resetDoorOptions();
    resetWallPlace();
    resetWallScreen();
    resetTitleArt();
    resetWallAdd();
    resetBadWords();
    dosForgetRefusals();
    resetKeyReader();
    resetMultitasker();
    resetStartFailure();
}

int runDoor(int argc, char** argv) {
    detectMultitasker();
    announceMultitasker();
    bbs.install_handler(kHookKindKeys, keyHook);
    // The caller's screen is cleared by what comes first, the title box or
    // the missing-path message: a clear here as well would clear it twice.
    // There is no data directory to work on: end as Quit does. An empty
    // argument names none either (the files would land in the root).
    if (argc < 2 || argv[1][0] == '\0') {
        noteStartFailure(kDoorNoDataDir, "no data directory on the command line");
        endWithoutWall(kNeedPath);
    }
    scanCommandLine(argc, argv);
    refuseMissingDataDir(argv[1]);
    logIgnoredWallSize(argc, argv);
    setNodeActivity("TAVI: Writes OneLiner");
    // A terminal without ANSI shows no lightbar colours: such a caller gets
    // the yes/no question, as USE_CURSKEYS=N gives it, or the numbered menu.
    if (bbs.caller_record != nullptr && bbs.caller_record->asciiOnly) options.useCursKeys = false;
    while (options.keepRunning) runWallPass();
    return 0;
}

namespace {

// The caller's answer to the wall: the lightbar, the numbered menu that a
// terminal without ANSI gets with NUMBERED_MENU, or the yes/no question.
MenuChoice askTheCaller() {
    if (options.useCursKeys) return runMenu(options.menuChoice, options.hotKeys);
    bool ascii = bbs.caller_record != nullptr && bbs.caller_record->asciiOnly;
    if (ascii && options.numberedMenu) return runNumberedMenu(options.hotKeys);
    return askForOneLiner();
}

}  // namespace

void runWallPass() {
    readIniOptions();
    // Once a run: a TAVI.INI that cannot be read, or a key in it that
    // nothing reads, would otherwise leave its settings unused in silence.
    // Right after the switches: the file is known unchanged from that look.
    if (!options.iniChecked) {
        options.iniChecked = true;
        checkDoorIni([](const char* text) { bbs.log_printf(0, "TAVI: %s", text); });
    }
    showTitleBox();
    showWall(options.expandMacros, options.pipeCodes);
    options.menuChoice = askTheCaller();

    switch (options.menuChoice) {
        case kChoiceQuit:
            exitToHost();
        case kChoiceRealName:
            setNodeActivity("TAVI: Writes OneLiner");
            options.enterLine = true;
            options.useAlias = false;
            options.keepRunning = false;
            break;
        case kChoiceAlias:
            // The activity file keeps whatever it last said.
            options.enterLine = true;
            options.useAlias = true;
            options.keepRunning = false;
            break;
        case kChoiceHelp:
            setNodeActivity("TAVI: Views Help");
            bbs.show_text_file(5, options.expandMacros ? "TAVI_HLP" : "TAVI_NOM");
            options.enterLine = false;
            options.useAlias = false;
            options.keepRunning = true;
            return;
        case kChoiceHistory:
            setNodeActivity("TAVI: Views History");
            viewHistory(options.expandMacros, options.pipeCodes);
            options.enterLine = false;
            options.useAlias = false;
            options.keepRunning = true;
            return;
        default:
            options.enterLine = false;
            options.useAlias = false;
            options.keepRunning = false;
            break;
    }

    if (!options.enterLine) exitToHost();
    // A caller who signs as many lines as MAX_OWN_LINES allows is told so
    // before typing, and the door ends as after an empty line.
    if (!mayAddOwnLine(options.maxOwnLines)) return;
    enterOneLiner(options.useAlias, options.freeAlias, LinePreview{options.confirmLine, options.expandMacros,
                                                                   options.pipeCodes});
}
