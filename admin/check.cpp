// check: reads everything the wall is made of and reports what is wrong,
// one finding a line; changes nothing.
#include <cstdio>

#include "admin/commands.h"
#include "admin/wall_findings.h"

int runCheck(const AdminRun& run) {
    WallReport report = findWallProblems(*run.survey, run.options->wallSize, surveySystemFiles(*run.system));
    // File names and the lock holder's command name come from outside: they
    // are shown escaped, as stored text is.
    size_t count = 0;
    for (const Finding& f : report.findings) {
        printEscapedLine(f.what + ": " + f.problem);
        if (f.fix != kFixNoProblem) ++count;
    }
    if (count == 0) {
        std::printf("no problems found: %d wall lines, %ld history entries\n", report.lines, report.entries);
    } else {
        std::printf("%zu problem%s found\n", count, count == 1 ? "" : "s");
    }
    std::fflush(stdout);
    if (std::ferror(stdout)) return kStatusProblem;
    return count == 0 ? kStatusOk : kStatusProblem;
}
