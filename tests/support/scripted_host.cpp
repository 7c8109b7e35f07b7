/*
 * Plays the BBS and its caller for a door that runs inside the test process, with answers taken
 * from a script. install fills the host table with plain functions that find their host through
 * current, so one host can be active at a time. Input calls take steps from script at next, while
 * output and events collect what the door did. Time is simulated: clockMs moves on by sleeps, idle
 * waits and keys due later, never by real time. When the script has no fitting answer, endRun
 * hangs up and unwinds out of the door.
 */
#include "tests/support/scripted_host.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <sys/stat.h>

#include "door/door_main.h"
#include "hosts/door_call.h"
#include "platform/dos_file.h"
#include "platform/dos_syscalls.h"
#include "platform/ini_file.h"
#include "platform/pc.h"

namespace {

// The host whose run is in progress; the table's plain functions reach it here.
ScriptedHost* current = nullptr;

constexpr uint64_t kMsPerDay = 86400000;

// A va_list can be walked only once, so a copy measures the text and the original writes it. The
// second call may write size() + 1 bytes because its terminator falls on the string's own. An
// empty or failed format gives an empty string.
std::string vformat(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string s(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(&s[0], s.size() + 1, format, args);
    return s;
}

// The pointer leads into script and is good only until a step is added, so callers fetch it again
// after running any action.
ScriptStep* front() {
    ScriptedHost& h = *current;
    return h.next < h.script.size() ? &h.script[h.next] : nullptr;
}

// Runs the actions at the front of the script, as the door asks for input.
void runActions() {
    ScriptStep* step;
    while ((step = front()) != nullptr && step->kind == ScriptStep::kAction) {
        // The step is passed and its function copied before the call. The action may add steps,
        // which can move the vector's storage, or make host calls that come back here and would
        // otherwise run it again.
        ++current->next;
        std::function<void()> action = step->action;
        current->record("action");
        action();
    }
}

// Takes the next step when it is of kind; a step of another kind, or none,
// means the caller does not answer this call: the caller hangs up.
ScriptStep takeStep(ScriptStep::Kind kind, const char* operation) {
    runActions();
    ScriptStep* step = front();
    // endRun leaves by unwinding, and the lines below rely on that: past this point step is not
    // null and has the right kind.
    if (step == nullptr || step->kind != kind) current->endRun(operation);
    ++current->next;
    return *step;
}

// Hook keys at the front of the script reach the door's hook from inside the
// host call, as a real host would deliver them.
void deliverHookKeys() {
    ScriptStep* step;
    while ((step = front()) != nullptr && step->kind == ScriptStep::kHookKey) {
        ++current->next;
        // With no hook installed the key is still used up and noted as kept. The event is recorded
        // after the hook returns, so whatever the hook itself causes stands before it in events.
        int taken = current->hook ? current->hook(step->code) : 0;
        current->record("hook", std::to_string(step->code) + (taken ? " taken" : " kept"));
    }
}

int hostPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = vformat(format, args);
    va_end(args);
    // Recorded before output grows, so the event's position is where this text begins.
    current->record("caller_printf", s);
    current->output += s;
    return static_cast<int>(s.size());
}

void hostPutchar(int c) {
    current->record("caller_putchar", std::to_string(c));
    current->output += static_cast<char>(c);
}

void hostInputLine(char* buffer, int maxLength, int mode) {
    current->record("input_line", std::to_string(maxLength) + " " + std::to_string(mode));
    // Hook keys go first, then takeStep runs actions. A hook key placed behind an action is
    // therefore not delivered here, and ends the run because it is not a line.
    deliverHookKeys();
    ScriptStep step = takeStep(ScriptStep::kLine, "input_line");
    current->lastInputMs = current->clockMs;
    // The buffer needs maxLength + 1 bytes. With maxLength 3, "hello" becomes "hel", four bytes
    // are copied with the terminator, and output gets "hel" and a newline as the caller's echo.
    std::string text = step.text.substr(0, static_cast<size_t>(maxLength));
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    current->output += text + "\n";
}

int hostAskYesNo(int defaultYes) {
    // The default is only noted; the answer comes from the script.
    current->record("ask_yes_no", std::to_string(defaultYes));
    ScriptStep step = takeStep(ScriptStep::kYesNo, "ask_yes_no");
    current->lastInputMs = current->clockMs;
    current->output += step.yes ? "Yes\n" : "No\n";
    return step.yes ? 1 : 0;
}

// Never waits, and leaves no event as doors call it in loops. A key not yet due, or a step of a
// kind that polling cannot answer, gives 0 and stays in the script.
int hostPollKey() {
    runActions();
    deliverHookKeys();
    ScriptStep* step = front();
    if (step == nullptr) {
        // A door that goes on polling after the hang-up is unwound again instead of being told
        // that no key is there.
        if (current->hungUp) current->endRun("poll_key");
        return 0;
    }
    if (step->kind == ScriptStep::kHangUp) current->endRun("poll_key");
    if (step->kind != ScriptStep::kKeys || step->atMs > current->clockMs) return 0;
    // keys() refuses empty text, so there is a first byte. Going through unsigned char makes 0xFF
    // come back as 255, not as a negative number. The step is passed once its last byte is taken.
    unsigned char c = static_cast<unsigned char>(step->text[0]);
    step->text.erase(0, 1);
    current->lastInputMs = current->clockMs;
    if (step->text.empty()) ++current->next;
    return c;
}

int hostEscapeExpected() {
    current->record("escape_sequence_expected");
    return current->escapeExpected ? 1 : 0;
}

int hostWaitForKeys(const char* keys) {
    current->record("wait_for_keys", keys);
    for (;;) {
        runActions();
        ScriptStep* step = front();
        if (step == nullptr || step->kind != ScriptStep::kKeys) current->endRun("wait_for_keys");
        // The wait is simulated by moving the clock to the moment the key is due, which also makes
        // hostPollKey hand it over.
        if (step->atMs > current->clockMs) current->clockMs = step->atMs;
        int c = hostPollKey();
        // Keys that were not asked for are swallowed: waiting for "yn" with "xy" typed drops x and
        // returns y. Zero is tested first because strchr would match it with the terminator of
        // keys.
        if (c != 0 && std::strchr(keys, c) != nullptr) return c;
    }
}

void hostMoveCursor(int column, int row) {
    current->record("move_cursor", std::to_string(column) + " " + std::to_string(row));
}

void hostShowTextFile(int mode, const char* name) {
    current->record("show_text_file", std::to_string(mode) + " " + name);
}

void hostLogPrintf(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = vformat(format, args);
    va_end(args);
    current->record("log_printf", std::to_string(level) + " " + s);
    current->log.push_back(s);
}

int hostReadIniValue(const char* file, const char* key, char* value, int size) {
    current->record("read_ini_value", std::string(file) + " " + key + " " + std::to_string(size));
    char native[8192];
    // A path that cannot be turned into a native one reads as a missing value: an empty string, if
    // there is room for one, and 0.
    if (!dosNativePath(file, native, sizeof native)) {
        if (size > 0) value[0] = '\0';
        return 0;
    }
    return readIniFileValue(native, key, value, size);
}

void hostInstallHandler(int kind, KeyHookFn hook) {
    current->record("install_handler", std::to_string(kind));
    current->hookKind = kind;
    current->hook = hook;
}

void hostSleepSeconds(int32_t seconds) {
    current->record("sleep_seconds", std::to_string(seconds));
    // No real time passes. A negative count must not reach the cast, which would turn it into a
    // huge jump forward.
    if (seconds > 0) current->clockMs += static_cast<uint64_t>(seconds) * 1000;
}

void hostSleepMs(int32_t ms) {
    current->record("sleep_ms", std::to_string(ms));
    if (ms > 0) current->clockMs += static_cast<uint64_t>(ms);
}

void hostExitToHost() {
    // endRun comes through here too, so a hang-up leaves a "hangup" event followed by
    // "exit_to_host".
    current->record("exit_to_host");
    current->exited = true;
    unwindToHost();
}

// Date and time are the host's fixed fields and do not advance with clockMs; only the millisecond
// of the day below does.
HostDate hostCurrentDate() { return current->date; }
HostTime hostCurrentTime() { return current->time; }

// The first entry of that name wins. The pointer leads into env, so it holds only while env is
// unchanged.
const char* hostGetEnv(const char* name) {
    for (const auto& kv : current->env) {
        if (kv.first == name) return kv.second.c_str();
    }
    return nullptr;
}

uint32_t pcMillisecondOfDay() {
    // Wraps at midnight: a start at 86399000 with 2000 ms on the clock gives 1000.
    return static_cast<uint32_t>((current->startMsOfDay + current->clockMs) % kMsPerDay);
}

// A release waits for the next tick, or less when a key arrives before it;
// a caller who has nothing left to type hangs up after a while.
void pcIdleWait() {
    ScriptedHost& h = *current;
    uint64_t msOfDay = h.startMsOfDay + h.clockMs;
    uint64_t tick = static_cast<uint64_t>(ticksForMillisecondOfDay(static_cast<uint32_t>(msOfDay % kMsPerDay)));
    uint64_t nextTickMs = h.clockMs + 1;
    // Tries one millisecond after another until the tick number changes, so the boundary is
    // exactly where the door's own conversion puts it, midnight included. Starting at clockMs + 1
    // means that every wait moves time on.
    while (ticksForMillisecondOfDay(static_cast<uint32_t>((h.startMsOfDay + nextTickMs) % kMsPerDay)) == tick) {
        ++nextTickMs;
    }
    ScriptStep* step = front();
    if (step != nullptr && step->kind == ScriptStep::kKeys && step->atMs > h.clockMs &&
        step->atMs < nextTickMs) {
        // With the clock at 100, the next tick at 110 and a key due at 104, the wait ends at 104.
        nextTickMs = step->atMs;
    }
    h.clockMs = nextTickMs;
    // Waiting while the script's next step is not a key (or there is none)
    // means the caller will not type: after a while the caller hangs up.
    if (step != nullptr && step->kind == ScriptStep::kHangUp) h.endRun("idle");
    // Keys due later hold off the idle hang-up however far away they are. Otherwise the count runs
    // from the last input, which install sets to the start of the run.
    bool keysComing = step != nullptr && step->kind == ScriptStep::kKeys;
    if (!keysComing && h.clockMs - h.lastInputMs > h.idleHangUpMs) h.endRun("idle");
}

// Fails the way timer_create does, with -1 and errno set. Its parameters must match the real
// call's, because the table holds it as a generic pointer that is cast back for use.
int noTimer(clockid_t, struct sigevent*, timer_t*) {
    errno = EAGAIN;
    return -1;
}

}  // namespace

void waitForLocksInPauses() { dosSetSyscall("timer_create", reinterpret_cast<DosSyscallPtr>(noTimer)); }

ScriptedHost::ScriptedHost() {
    // The results are not looked at, so directories that already exist are kept with their files.
    mkdir(dataDir().c_str(), 0755);
    mkdir(systemDir().c_str(), 0755);
    std::snprintf(caller.name, sizeof caller.name, "%s", "John Doe");
    std::snprintf(system.sysopName, sizeof system.sysopName, "%s", "Sam Sysop");
    std::snprintf(system.systemName, sizeof system.systemName, "%s", "Test BBS");
    std::snprintf(system.location, sizeof system.location, "%s", "Testville");
    systemPath_ = systemDir();
}

ScriptedHost::~ScriptedHost() {
    // Another host may have been installed since, and its entry must stay. After call() this is
    // what clears the pointer, as only run() does so itself.
    if (current == this) current = nullptr;
}

void ScriptedHost::keys(const std::string& bytes, uint64_t atMs) {
    // Empty text would make a step without a first byte, which hostPollKey counts on.
    if (!bytes.empty()) script.push_back({ScriptStep::kKeys, bytes, false, 0, atMs, nullptr});
}
void ScriptedHost::line(const std::string& text) { script.push_back({ScriptStep::kLine, text, false, 0, 0, nullptr}); }
void ScriptedHost::yesNo(bool yes) { script.push_back({ScriptStep::kYesNo, "", yes, 0, 0, nullptr}); }
void ScriptedHost::hookKey(uint16_t code) { script.push_back({ScriptStep::kHookKey, "", false, code, 0, nullptr}); }
void ScriptedHost::hangUp() { script.push_back({ScriptStep::kHangUp, "", false, 0, 0, nullptr}); }

void ScriptedHost::whenAsked(const std::function<void()>& action) {
    script.push_back({ScriptStep::kAction, "", false, 0, 0, action});
}

void ScriptedHost::record(const std::string& what, const std::string& detail) {
    // The output length and the clock tie each event to a place in the text and a moment of the
    // run.
    events.push_back({what, detail, output.size(), clockMs});
}

void ScriptedHost::endRun(const char* why) {
    record("hangup", why);
    hungUp = true;
    // Called through the table, so an exit function that a test has put there sees hang-ups too.
    bbs.exit_to_host();
    unwindToHost();
}

void ScriptedHost::install() {
    waitForLocksInPauses();
    current = this;
    // A host used for a second run keeps its clock, so the idle count has to begin anew here.
    lastInputMs = clockMs;
    // Clears the whole table first, so nothing a test changed for an earlier run carries over.
    bbs = BbsHost{};
    bbs.caller_record = &caller;
    bbs.system_record = &system;
    // The table keeps a bare pointer, which is why the path lives in a member and not in a
    // temporary.
    bbs.system_path = systemPath_.c_str();
    bbs.node_number = node;
    bbs.caller_printf = hostPrintf;
    bbs.caller_putchar = hostPutchar;
    bbs.input_line = hostInputLine;
    bbs.ask_yes_no = hostAskYesNo;
    bbs.poll_key = hostPollKey;
    bbs.escape_sequence_expected = hostEscapeExpected;
    bbs.wait_for_keys = hostWaitForKeys;
    bbs.move_cursor = hostMoveCursor;
    bbs.show_text_file = hostShowTextFile;
    bbs.log_printf = hostLogPrintf;
    bbs.read_ini_value = hostReadIniValue;
    bbs.install_handler = hostInstallHandler;
    bbs.sleep_seconds = hostSleepSeconds;
    bbs.sleep_ms = hostSleepMs;
    bbs.exit_to_host = hostExitToHost;
    bbs.current_date = hostCurrentDate;
    bbs.current_time = hostCurrentTime;
    bbs.get_env = hostGetEnv;
    pcSetEnvironment(PcEnvironment{pcMillisecondOfDay, pcIdleWait});
    // A file root could not give away is an event of its own, the host's
    // to tell.
    dosOnUngivenFile([](const DosUngivenFile& file) {
        // The callback stays registered after the run, when current may be null.
        if (current != nullptr) current->record("ungiven_file", file.path);
    });
}

namespace {
// An argument vector for the door: "TAVI", then args with "DATA" replaced.
struct DoorArgs {
    std::vector<std::string> storage;
    std::vector<char*> argv;
    DoorArgs(const ScriptedHost& host, const std::vector<std::string>& args) {
        storage.push_back("TAVI");
        for (const auto& a : args) storage.push_back(a == "DATA" ? host.dataDir() : a);
        // Pointers are taken only after storage is complete, since growing it could move the
        // strings. The closing null is not part of argc().
        for (auto& s : storage) argv.push_back(&s[0]);
        argv.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(storage.size()); }
};
}  // namespace

// Installs nothing itself: the door is loaded against whatever host table and clock are in place.
void ScriptedHost::load(const std::vector<std::string>& args) {
    DoorArgs door(*this, args);
    loadDoor();
    scanCommandLine(door.argc(), door.argv.data());
}

int ScriptedHost::run(const std::vector<std::string>& args) {
    install();
    DoorArgs door(*this, args);
    int result = callDoor(door.argc(), door.argv.data());
    current = nullptr;
    return result;
}

bool ScriptedHost::call(const std::function<void()>& body) {
    install();
    // callDoorPart takes a plain function and a context pointer, so body travels as the context.
    // The const_cast only gets it through void*, and the lambda restores the const.
    auto trampoline = [](void* context) { (*static_cast<const std::function<void()>*>(context))(); };
    bool finished = callDoorPart(trampoline, const_cast<std::function<void()>*>(&body));
    return finished;
}

std::vector<HostEvent> ScriptedHost::eventsNamed(const std::string& what) const {
    std::vector<HostEvent> found;
    for (const auto& e : events) {
        if (e.what == what) found.push_back(e);
    }
    return found;
}

void ScriptedHost::writeWallLine(int n, const std::string& name, const std::string& text) {
    writeDataFile("TAVI_1LN." + std::to_string(n), wallRecord(name, text));
}
void ScriptedHost::writeDataFile(const std::string& name, const std::string& bytes) {
    writeFileBytes(dataPath(name), bytes);
}
void ScriptedHost::writeSystemFile(const std::string& name, const std::string& bytes) {
    writeFileBytes(systemPath(name), bytes);
}
std::string ScriptedHost::readDataFile(const std::string& name) const { return readFileBytes(dataPath(name)); }
bool ScriptedHost::dataFileExists(const std::string& name) const { return fileExists(dataPath(name)); }

std::string titleBoxBytes() {
    // With its two corners the border is 79 columns wide. The text row matches if the bytes 1 to 7
    // take no column: 27 visible characters and 50 blanks make the same 77. The literal is split
    // before "e" because a hex escape would take that letter as another digit.
    const std::string border(77, '\xCD');
    return "\f"
           "\x04\xC9" + border + "\xBB\n"
           "\x04\xBA  \x01W\x07" "e\x04X\x03'\x07s  \x06TAVI \x07v1.01\x01 \x07       " +
           std::string(50, ' ') + "\x04\xBA\n"
           "\x04\xC8" + border + "\xBC\n\n";
}

std::string wallRecord(const std::string& name, const std::string& text) {
    // Name and text are padded or cut to 36 and 60 characters, and with three blanks between them
    // they fill 99 bytes. The record is 102 long, so it ends in three zero bytes from the cleared
    // array.
    char record[103] = {};
    std::snprintf(record, sizeof record, "%-36.36s   %-60.60s", name.c_str(), text.c_str());
    return std::string(record, 102);
}
