#include "wall/wall_sharing.h"

#include <cstdio>
#include <cstring>

#include "platform/bbs_host.h"
#include "wall/wall_place.h"

namespace {

// Room for a reason the program gives.
constexpr size_t kReasonSize = 256;

// The seam's run state.
struct SharingSeam {
    const WallSharing* table = nullptr;  // the program's, or null
    char failure[kReasonSize] = "";      // why the last call failed; "" when it did not
} seam;

// Copies a record's field of columns bytes, up to a NUL, without the blanks
// at its end.
void fieldText(const char* field, size_t columns, char* out) {
    size_t n = strnlen(field, columns);
    while (n > 0 && field[n - 1] == ' ') --n;
    std::memcpy(out, field, n);
    out[n] = '\0';
}

}  // namespace

void setWallSharing(const WallSharing* sharing) { seam.table = sharing; }

const WallSharing* wallSharing() { return seam.table; }

int wallLinesHolding(const char (&record)[kWallRecordSize]) {
    int copies = 0;
    for (int n = 1; n <= wallPlace().wallSize; ++n) {
        char bytes[kWallReadLimit];
        int32_t length = 0;
        if (readWallFile(n, bytes, &length) == kWallLineRead && length == kWallRecordSize &&
            std::memcmp(bytes, record, kWallRecordSize) == 0) {
            ++copies;
        }
    }
    return copies;
}

bool tellLineStored(WallLineOrigin origin, uint64_t id, const char (&record)[kWallRecordSize],
                    bool tryAgain) {
    if (seam.table == nullptr || seam.table->lineStored == nullptr) return true;
    char name[kWallNameColumns + 1];
    char text[kWallTextColumns + 1];
    fieldText(record, kWallNameColumns, name);
    fieldText(record + kWallTextOffset, kWallTextColumns, text);
    if (seam.table->lineStored(origin, id, name, text, seam.failure, sizeof seam.failure)) {
        seam.failure[0] = '\0';
        return true;
    }
    if (seam.failure[0] == '\0') std::snprintf(seam.failure, sizeof seam.failure, "no reason given");
    if (bbs.log_printf != nullptr) {
        bbs.log_printf(0, "TAVI: the line of %s was stored but not %s (%s)%s: %s", name,
                       origin == kWallLineOwn ? "noted for the other BBSes" : "remembered as imported",
                       seam.failure, tryAgain ? "; the next use of the wall tries again" : "", text);
    }
    return false;
}

bool tellLinesStored(WallLineOrigin origin, const uint64_t* ids, size_t count, bool tryAgain) {
    if (seam.table == nullptr || seam.table->linesStored == nullptr || count == 0) return true;
    if (seam.table->linesStored(origin, ids, count, seam.failure, sizeof seam.failure)) {
        seam.failure[0] = '\0';
        return true;
    }
    if (seam.failure[0] == '\0') std::snprintf(seam.failure, sizeof seam.failure, "no reason given");
    if (bbs.log_printf != nullptr) {
        bbs.log_printf(0, "TAVI: %zu lines were stored but not %s (%s)%s", count,
                       origin == kWallLineOwn ? "noted for the other BBSes" : "remembered as imported", seam.failure,
                       tryAgain ? "; the next use of the wall tries again" : "");
    }
    return false;
}

const char* wallSharingFailure() { return seam.failure; }

void clearWallSharingFailure() { seam.failure[0] = '\0'; }
