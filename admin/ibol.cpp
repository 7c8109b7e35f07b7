// ibol export, ibol import: the InterBBS exchange of the wall's lines with
// the other systems of an echo, for the BBS's event scheduler, around the
// tosser: export before `crashmail TOSSDIR`, import after `crashmail TOSS`.
#include <cstdio>
#include <cstring>
#include <string>

#include "admin/commands.h"
#include "interbbs/ibol_config.h"
#include "interbbs/ibol_export.h"
#include "interbbs/ibol_import.h"
#include "interbbs/ibol_sharing.h"

namespace {

// "1 line", "2 lines".
std::string count(int n, const char* thing) {
    return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

// The settings, or a one-line reason on standard error and false.
bool readSettings(const char* verb, IbolConfig* config) {
    char why[kReasonSize] = "";
    switch (readWallIbolConfig(config, why, sizeof why)) {
        case kIbolOn: return true;
        case kIbolOff:
            std::fprintf(stderr, "tavi-admin: ibol %s: TAVI.INI does not say INTERBBS=Y: this wall is not shared\n",
                         verb);
            return false;
        case kIbolBad: break;
    }
    std::fprintf(stderr, "tavi-admin: ibol %s: %s\n", verb, why);
    return false;
}

int exportLines(const IbolConfig& config) {
    IbolExportReport report;
    IbolRunResult result = exportNotedLines(config, &report);
    if (result == kIbolRunLeft) {
        std::fprintf(stderr, "tavi-admin: ibol export: %s sent; left for the next run: %s\n",
                     count(report.lines, "line").c_str(), report.why);
        return kStatusProblem;
    }
    if (report.packets == 0) {
        std::printf("ibol export: no lines to send\n");
    } else {
        std::printf("ibol export: %s sent, in %s (the last %s)\n", count(report.lines, "line").c_str(),
                    count(report.packets, "packet").c_str(), report.lastPacket);
    }
    return kStatusOk;
}

int importLines(const IbolConfig& config) {
    IbolImportReport report;
    IbolRunResult result = importOneliners(config, &report);
    if (result == kIbolRunLeft) {
        std::fprintf(stderr, "tavi-admin: ibol import: %s taken in; left for the next run: %s\n",
                     count(report.lines, "line").c_str(), report.why);
        return kStatusProblem;
    }
    // Lines the filter left out are named only when there are any.
    std::string leftOut = report.leftOut > 0 ? ", " + count(report.leftOut, "line") + " left out by TAVI_BAD.TXT" : "";
    std::printf("ibol import: %s taken in, %s passed over, %d damaged%s (see the BBS log)\n",
                count(report.lines, "line").c_str(), count(report.passedOver, "message").c_str(), report.damaged,
                leftOut.c_str());
    return kStatusOk;
}

}  // namespace

int runIbol(const AdminRun& run) {
    const char* verb = run.args->positional[0];
    bool exporting = std::strcmp(verb, "export") == 0;
    if (!exporting && std::strcmp(verb, "import") != 0) {
        std::fprintf(stderr, "tavi-admin: ibol: '%s' is neither export nor import\n", verb);
        return kStatusBadArgument;
    }
    IbolConfig config;
    if (!readSettings(verb, &config)) return kStatusBadArgument;
    return exporting ? exportLines(config) : importLines(config);
}
