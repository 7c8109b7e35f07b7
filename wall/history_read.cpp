#include "wall/history_read.h"

#include <cstring>

#include "platform/cold_storage.h"
#include "wall/data_files.h"
#include "wall/wall_place.h"

// How much of the log one read takes: a system call for some three
// thousand entries, as cat reads.
constexpr uint32_t kHistoryReadSize = 256 * 1024;

struct HistoryReader {
    int handle = -1;     // -1 while no log is open
    uint32_t next = 0;   // first byte of buffer not yet handed out
    uint32_t end = 0;    // end of the bytes in buffer
    bool failed = false; // a read failed; the log reads as ended
    char buffer[kHistoryReadSize];
};

namespace {

// The one log the tool reads at a time.
HistoryReader reader TAVI_COLD_STORAGE;

// The name column of an entry and the ": " after it.
constexpr size_t kEntryNameColumns = 17;
constexpr size_t kEntryTextOffset = kEntryNameColumns + 2;

bool hasSeparator(const char* piece, size_t length) {
    return length >= kEntryTextOffset && piece[kEntryNameColumns] == ':' &&
           piece[kEntryNameColumns + 1] == ' ';
}

// The length of piece without its line end (CR LF, or CR alone).
size_t withoutLineEnd(const char* piece, size_t length) {
    if (length > 0 && piece[length - 1] == '\n') --length;
    if (length > 0 && piece[length - 1] == '\r') --length;
    return length;
}

// The length of piece[from, end) without its trailing blanks.
size_t trimmedLength(const char* piece, size_t from, size_t end) {
    while (end > from && piece[end - 1] == ' ') --end;
    return end - from;
}

}  // namespace

HistoryReader* openHistoryForReading() {
    char path[kDoorPathSize];
    if (!historyPath(path, sizeof path)) return nullptr;
    return openHistoryReader(path);
}

HistoryReader* openHistoryReader(const char* path) {
    closeHistoryReader(&reader);
    int handle = dosOpen(path, kDosRead, kDosDenyNone);
    if (handle < 0) return nullptr;
    reader.handle = handle;
    reader.next = reader.end = 0;
    reader.failed = false;
    return &reader;
}

size_t readHistoryPiece(HistoryReader* log, char piece[kHistoryEntrySize + 1]) {
    // The pieces of dosStreamGets with room for 80 bytes: up to and with
    // the first LF, or 80 bytes when none comes sooner.
    size_t n = 0;
    while (log != nullptr && log->handle >= 0 && n < kHistoryEntrySize) {
        if (log->next == log->end) {
            if (log->failed) break;
            int32_t got = dosRead(log->handle, log->buffer, kHistoryReadSize);
            if (got <= 0) {
                log->failed = got < 0;
                break;
            }
            log->next = 0;
            log->end = static_cast<uint32_t>(got);
        }
        size_t take = log->end - log->next;
        if (take > kHistoryEntrySize - n) take = kHistoryEntrySize - n;
        const char* from = log->buffer + log->next;
        const void* lf = std::memchr(from, '\n', take);
        if (lf != nullptr) take = static_cast<size_t>(static_cast<const char*>(lf) - from) + 1;
        std::memcpy(piece + n, from, take);
        n += take;
        log->next += static_cast<uint32_t>(take);
        if (lf != nullptr) break;
    }
    piece[n] = '\0';
    return n;
}

bool historyReadFailed(const HistoryReader* log) { return log != nullptr && log->failed; }

void closeHistoryReader(HistoryReader* log) {
    if (log == nullptr || log->handle < 0) return;
    dosClose(log->handle);
    log->handle = -1;
}

HistoryEntryShape historyEntryShape(const char* piece, size_t length) {
    if (!hasSeparator(piece, length)) return kEntryNoSeparator;
    bool crLf = length >= 2 && piece[length - 2] == '\r' && piece[length - 1] == '\n';
    // Only an entry cut at 80 bytes ends with CR alone.
    bool cutCr = length == kHistoryEntrySize && piece[length - 1] == '\r';
    if (!crLf && !cutCr) return kEntryNoLineEnd;
    // The door keeps every byte of a line in its entry, each a CP437 glyph
    // (0x10, 0x18, 0x7F...) or a colour code, but CR and LF, which it turns
    // into blanks; its entries hold no NUL.
    size_t end = withoutLineEnd(piece, length);
    if (std::memchr(piece, '\0', end) != nullptr || std::memchr(piece, '\r', end) != nullptr) {
        return kEntryStrayByte;
    }
    return kEntryWellFormed;
}

HistoryEntryFields historyEntryFields(const char* piece, size_t length) {
    size_t end = withoutLineEnd(piece, length);
    if (!hasSeparator(piece, end)) return {0, 0, trimmedLength(piece, 0, end)};
    return {trimmedLength(piece, 0, kEntryNameColumns), kEntryTextOffset,
            trimmedLength(piece, kEntryTextOffset, end)};
}
