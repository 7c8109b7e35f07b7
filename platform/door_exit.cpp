#include "platform/door_exit.h"

#include "platform/bbs_host.h"

namespace {

// How the door's end leaves it.
struct DoorEnd {
    void (*processEnd)();  // ends the process; null to unwind
} doorEnd = {nullptr};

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
