#include "platform/door_exit.h"

#include "platform/bbs_host.h"

namespace {

// How the door's end leaves it.
struct {
    void (*processEnd)();  // ends the process; null to unwind
} X = {nullptr};

}  // namespace

void unwindToHost() {
    if (X.processEnd != nullptr) X.processEnd();
    throw DoorExit{};
}

void exitToHost() {
    bbs.exit_to_host();
    // A host whose exit_to_host returns is broken; end the door its own way.
    unwindToHost();
}

void setProcessEnd(void (*end)()) { X.processEnd = end; }
