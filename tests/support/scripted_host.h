// The scripted test host: a BbsHost that plays a caller from a script and
// records everything the door does, on a virtual clock, with real files in a
// temporary directory.
//
//   ScriptedHost host;                 // fresh temporary directory
//   host.writeWallLine(1, "Anna", "Hello");
//   host.keys("\x1b[C\r");             // Right, Enter at the menu
//   host.line("My new line");          // typed at the entry prompt
//   host.run({"DATA"});                // "DATA" stands for host.dataDir()
//   EXPECT_EQ(host.readDataFile("TAVI_1LN.1"), wallRecord("John Doe", "My new line"));
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/bbs_host.h"
#include "tests/support/temp_dir.h"

// Time passes in the script only in the door's pauses, and the other
// programs a test plays move at those pauses: a wait for a lock that
// blocked in the kernel would pass in real time, and nobody would let go
// meanwhile. So the DOS layer is given no timer to end such a wait, and the
// wall lock, as where a system has none, waits in pauses. install() does
// this; a test's own process that reset the system calls calls it again.
// Tests of the blocking wait itself restore "timer_create".
void waitForLocksInPauses();

// One thing the door did through the host, in order.
struct HostEvent {
    std::string what;          // operation name, e.g. "sleep_ms"
    std::string detail;        // its arguments, e.g. "500"
    size_t outputOffset;       // bytes sent to the caller before it
    uint64_t clockMs;          // virtual time when it happened
};

// One step of the caller's script; input operations take them in order.
struct ScriptStep {
    enum Kind { kKeys, kLine, kYesNo, kHookKey, kHangUp, kAction } kind;
    std::string text;    // bytes for kKeys, the typed line for kLine
    bool yes;            // kYesNo
    uint16_t code;       // kHookKey
    uint64_t atMs;       // kKeys: the bytes arrive at this virtual time
    std::function<void()> action;  // kAction
};

class ScriptedHost {
public:
    ScriptedHost();
    ~ScriptedHost();

    // ---- the world before the run ----
    CallerRecord caller{};
    SystemRecord system{};
    HostDate date{{12, 22, 26}};
    HostTime time{12, 0};
    int16_t node = 1;
    bool escapeExpected = true;     // what escape_sequence_expected answers
    uint32_t startMsOfDay = 12 * 3600 * 1000;  // virtual clock's time of day at 0
    // Environment variables the door can see; unset unless listed.
    std::vector<std::pair<std::string, std::string>> env;
    // Idle virtual time after which a caller with no script left hangs up.
    uint64_t idleHangUpMs = 120000;

    const std::string& root() const { return tmp_.path(); }
    std::string dataDir() const { return tmp_.path() + "/data"; }
    std::string systemDir() const { return tmp_.path() + "/sys/"; }

    // ---- the caller's script ----
    void keys(const std::string& bytes, uint64_t atMs = 0);
    void line(const std::string& text);
    void yesNo(bool yes);
    void hookKey(uint16_t code);
    void hangUp();
    // Runs action when the door next asks the caller for a line, a yes or
    // no, or a key: what happens elsewhere (another node's add, say) while
    // the caller reads that prompt.
    void whenAsked(const std::function<void()>& action);

    // ---- running ----
    // Runs the door with argv[0] "TAVI" and args after it; an argument
    // "DATA" is replaced by dataDir(). Returns what the door returned to
    // the host.
    int run(const std::vector<std::string>& args);

    // Fills the host table and the emulated PC with this host, so that a
    // test can call the door's functions directly; run() does it too. The
    // door's waits for a lock go through the host's pauses (see
    // waitForLocksInPauses).
    void install();

    // Installs this host and runs body as a piece of the door (the door
    // state is not reset); returns false when the door was ended inside it.
    bool call(const std::function<void()>& body);

    // Loads the door afresh and reads its command line, as a run does before
    // its first pass ("DATA" stands for dataDir()).
    void load(const std::vector<std::string>& args);

    // ---- what the door did ----
    std::string output;              // every byte sent to the caller
    std::vector<HostEvent> events;   // every host call, in order
    std::vector<std::string> log;    // lines written to the BBS log
    uint64_t clockMs = 0;            // virtual time
    uint64_t lastInputMs = 0;        // virtual time of the caller's last input
    bool exited = false;             // the door ended through exit_to_host
    bool hungUp = false;             // the script ran out or said hang up

    // Events named what, in order.
    std::vector<HostEvent> eventsNamed(const std::string& what) const;
    // Output sent from offset on (an event's outputOffset).
    std::string outputSince(size_t offset) const { return output.substr(offset); }

    // ---- files ----
    std::string dataPath(const std::string& name) const { return dataDir() + "/" + name; }
    std::string systemPath(const std::string& name) const { return systemDir() + name; }
    void writeWallLine(int n, const std::string& name, const std::string& text);
    void writeDataFile(const std::string& name, const std::string& bytes);
    void writeSystemFile(const std::string& name, const std::string& bytes);
    std::string readDataFile(const std::string& name) const;  // "" when missing
    bool dataFileExists(const std::string& name) const;

    // Hooks the door installed with install_handler.
    KeyHookFn hook = nullptr;
    int hookKind = 0;

    // Used by the host operations.
    std::vector<ScriptStep> script;
    size_t next = 0;
    void record(const std::string& what, const std::string& detail = std::string());
    [[noreturn]] void endRun(const char* why);

private:
    TempDir tmp_;
    std::string systemPath_;
};

// The wall record of name and text, as the door stores it.
std::string wallRecord(const std::string& name, const std::string& text);

// The title box as the caller receives it, its clear screen included.
std::string titleBoxBytes();
