// tavi-admin's run in a process started from the tests' own, its lock watch
// on a clock of its own.
#include <unistd.h>

#include "admin/commands.h"
#include "admin/lock_holder.h"
#include "interbbs/ibol_sharing.h"
#include "tests/admin/admin_process.h"

namespace {

// The watch's clock: the time its pauses stand for, none of which is waited.
struct TestClock {
    long pausedMs;  // in the started process: what its pauses came to
    int report;     // where it tells the tests so when the run ends
};
TestClock testClock;

void countedPause(int32_t ms) { testClock.pausedMs += ms; }

// The tool's run as its main makes it, with the watch on that clock.
int runOnTestClock(int argc, char** argv) {
    setLockWatchPause(countedPause);
    shareWallWithEcho();
    int status = runAdmin(argc, argv);
    if (write(testClock.report, &testClock.pausedMs, sizeof testClock.pausedMs) < 0) return 125;
    return status;
}

}  // namespace

ProgramResult runAdminOnTestClock(const std::vector<std::string>& args, long* watchedMs) {
    int report[2];
    if (pipe(report) != 0) return {-1, "", "no pipe"};
    testClock = {0, report[1]};
    ProgramSetting how;
    how.run = runOnTestClock;
    ProgramResult result = runAdminAs(how, args);
    close(report[1]);
    long paused = -1;
    if (read(report[0], &paused, sizeof paused) != static_cast<ssize_t>(sizeof paused)) paused = -1;
    close(report[0]);
    if (watchedMs != nullptr) *watchedMs = paused;
    return result;
}
