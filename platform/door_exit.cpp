#include "platform/door_exit.h"

#include <cstdarg>
#include <cstdio>

#include "platform/bbs_host.h"

namespace {

// How the door's end leaves it, and what the run came to.
struct DoorEnd {
    void (*processEnd)();      // ends the process; null to unwind
    DoorStartFailure failure;  // why the run opened no session, if it did not
    char reason[4352];         // the sysop's line for it: a data directory's
                               // path and a few words
} doorEnd = {nullptr, kDoorStarted, ""};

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
    std::vsnprintf(doorEnd.reason, sizeof doorEnd.reason, format, arguments);
    va_end(arguments);
}

DoorStartFailure startFailure() { return doorEnd.failure; }

const char* startFailureReason() { return doorEnd.reason; }

void resetStartFailure() {
    doorEnd.failure = kDoorStarted;
    doorEnd.reason[0] = '\0';
}
