#include "platform/door_exit.h"

#include <cstdarg>
#include <cstdio>

#include "platform/bbs_host.h"
#include "platform/cold_storage.h"

namespace {

// How the door's end leaves it, and what the run came to.
struct DoorEnd {
    void (*processEnd)();      // ends the process; null to unwind
    DoorStartFailure failure;  // why the run opened no session, if it did not
    bool hasReason;            // startReason holds the sysop's line for it
} doorEnd = {nullptr, kDoorStarted, false};

// The sysop's line for a run that opened no session: a data directory's path
// and a few words. Apart from the run state, since a run that starts never
// writes it.
char startReason[4352] TAVI_COLD_STORAGE;

}  // namespace

void unwindToHost() {
    if (doorEnd.processEnd != nullptr) doorEnd.processEnd();
    throw DoorExit{};
}

void exitToHost() {
    bbs.exit_to_host();
    // A host whose exit_to_host returns is broken; end the door its own way.
    unwindToHost();
}

void setProcessEnd(void (*end)()) { doorEnd.processEnd = end; }

void noteStartFailure(DoorStartFailure failure, const char* format, ...) {
    doorEnd.failure = failure;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(startReason, sizeof startReason, format, arguments);
    va_end(arguments);
    doorEnd.hasReason = true;
}

DoorStartFailure startFailure() { return doorEnd.failure; }

const char* startFailureReason() { return doorEnd.hasReason ? startReason : ""; }

void resetStartFailure() {
    doorEnd.failure = kDoorStarted;
    doorEnd.hasReason = false;
}
