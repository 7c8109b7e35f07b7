// The tool's commands: a table of names, options and the functions that run
// them, and the run from command line to exit status.
#pragma once

#include <string>

#include "admin/command_line.h"
#include "admin/wall_survey.h"

// What a command is given: the tool's options, its own arguments, what
// the data directory holds and which files of the system directory are
// looked at.
struct AdminRun {
    const AdminOptions* options;
    const CommandArgs* args;
    const WallSurvey* survey;
    const SystemLook* system;
};

// Runs the command line; returns the exit status (an AdminStatus).
int runAdmin(int argc, char** argv);

// Prints message (one line, no newline) on stderr; returns kStatusBadArgument.
int badArgument(const std::string& message);

// Says on stderr that the command waits for the wall lock: the notice a
// changing command gives when another process holds it.
void noteWallBusy();

// ---- the commands, each in its own file; each returns an AdminStatus ----
int runList(const AdminRun& run);
int runHistory(const AdminRun& run);
int runAdd(const AdminRun& run);
int runRemove(const AdminRun& run);
int runCheck(const AdminRun& run);
int runRepair(const AdminRun& run);
int runExport(const AdminRun& run);
int runIbol(const AdminRun& run);
