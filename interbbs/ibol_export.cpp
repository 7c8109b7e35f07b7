#include "interbbs/ibol_export.h"

#include <cstdio>
#include <cstring>

#include "interbbs/oneliner_message.h"
#include "interbbs/outbox.h"
#include "interbbs/packet_writer.h"
#include "interbbs/sent_lines.h"
#include "platform/bbs_host.h"
#include "platform/cold_storage.h"
#include "platform/dos_file.h"
#include "wall/data_files.h"
#include "wall/wall_add.h"
#include "wall/wall_lock.h"
#include "wall/wall_place.h"

namespace {

// Lines per packet.
constexpr int kBatch = 64;

const char kProgram[] = "TAVI " TAVI_VERSION;

// A batch: the lines read and the messages written of them.
struct Batch {
    NotedLine lines[kBatch];
    char bodies[kBatch][kOnelinerBodySize];
    EchomailMessage messages[kBatch];
};
Batch batch TAVI_COLD_STORAGE;

// The export's run state: what this board has sent, as far as it can be
// seen, and the serials this run gives.
struct ExportRun {
    bool looked;                // whether this run looked
    SentLines sent;             // the serials sent, and those given by this run
    SentLinesLook lookBefore;   // where the last run's look stopped
    SentLinesLook look;         // where this run's stopped
} exportRun;

// Looks for what this board has sent, from where the last look stopped.
bool lookForSentLines(const IbolConfig& config, const char* journal, IbolExportReport* report) {
    exportRun.looked = true;
    exportRun.sent = SentLines{};
    if (!readSentLinesLook(journal, &exportRun.lookBefore, report->why, sizeof report->why)) return false;
    exportRun.look = exportRun.lookBefore;
    if (!findSentLines(config, ftnTimeNow().utcSeconds, &exportRun.look, &exportRun.sent, report->why, sizeof report->why)) {
        return false;
    }
    return true;
}

// The MSGID serial line goes out under: its own, or, when that serial was
// sent with another line, a new one above every serial sent and noted
// (*fresh set). False when it was sent already with the same words (a
// journal put back from a backup), or when no serial is left (*fresh set,
// *serial 0).
bool msgidSerialOf(const IbolConfig& config, const NotedLine& line, uint32_t lastNoted, uint32_t* serial,
                   bool* fresh) {
    *serial = line.serial;
    *fresh = false;
    uint64_t digest = 0;
    const bool digested = noteDigest(line.name, config.source, line.text, &digest);
    auto found = exportRun.sent.bySerial.find(line.serial);
    if (found != exportRun.sent.bySerial.end()) {
        if (digested && found->second == digest) return false;
        *fresh = true;
        *serial = nextMsgidSerial(exportRun.sent.highest > lastNoted ? exportRun.sent.highest : lastNoted, ftnTimeNow().utcSeconds);
        if (*serial == 0) return false;
    }
    exportRun.sent.bySerial[*serial] = digest;
    if (*serial > exportRun.sent.highest) exportRun.sent.highest = *serial;
    return true;
}

// Puts the packet at temp in place as a .pkt named from serial.
bool publish(const IbolConfig& config, const char* temp, uint32_t serial, IbolExportReport* report) {
    char published[sizeof report->lastPacket];
    if (!publishPacket(temp, config.outbound, serial, published, sizeof published, report->why,
                       sizeof report->why)) {
        return false;
    }
    if (!dosNativePath(published, report->lastPacket, sizeof report->lastPacket)) report->lastPacket[0] = '\0';
    ++report->packets;
    return true;
}

// One batch of the export, under the wall lock; *more says whether lines are
// left beyond it.
IbolRunResult exportBatch(const IbolConfig& config, const char* journal, int64_t* cursor, IbolExportReport* report,
                          bool* more) {
    *more = false;
    char temp[kIbolPathSize + 16];
    uint32_t marked = 0;
    if (!readExportedMark(journal, &marked, report->why, sizeof report->why)) return kIbolRunLeft;
    // A packet of lines marked exported that is still under its temporary
    // name: a run died before it put it in place.
    if (marked != 0 && packetTempPath(config.outbound, marked, temp, sizeof temp) && dosExists(temp) &&
        !publish(config, temp, marked, report)) {
        return kIbolRunLeft;
    }

    PendingLines found;
    // Each batch reads on from where the last one stopped: the journal is
    // read once, whatever its length.
    if (!readPendingLinesFrom(journal, *cursor, batch.lines, kBatch, &found, report->why, sizeof report->why)) {
        return kIbolRunLeft;
    }
    *cursor = found.nextRecord;
    if (found.damaged > 0) {
        bbs.log_printf(0, "TAVI: %d noted lines in %s did not read back whole and are not sent", found.damaged,
                       journal);
        report->damaged += found.damaged;
    }
    if (found.count == 0) return kIbolRunDone;

    int count = 0;
    int sentBefore = 0;
    int newSerials = 0;
    for (int i = 0; i < found.count; ++i) {
        const NotedLine& line = batch.lines[i];
        if (!formatOnelinerBody(line.name, config.source, line.text, batch.bodies[count],
                                sizeof batch.bodies[count])) {
            bbs.log_printf(0, "TAVI: the noted line of \"%s\" has no name or text to send: \"%s\"", line.name,
                           line.text);
            ++report->unsendable;
            continue;
        }
        uint32_t serial = line.serial;
        bool fresh = false;
        if (!msgidSerialOf(config, line, found.lastSerial, &serial, &fresh)) {
            if (fresh) {
                describeFailure(report->why, sizeof report->why, "%s has given out every serial", journal);
                return kIbolRunLeft;
            }
            ++sentBefore;
            continue;
        }
        newSerials += fresh;
        batch.messages[count] = EchomailMessage{line.name, kOnelinerToName, kOnelinerSubject, line.written,
                                                serial,    kOnelinerCharset, batch.bodies[count]};
        ++count;
    }
    if (sentBefore > 0) {
        bbs.log_printf(0, "TAVI: InterBBS export: %d noted lines of %s were sent before (their MSGIDs are in the "
                          "echo's base or in %s) and are not sent again",
                       sentBefore, journal, config.outbound);
    }
    if (newSerials > 0) {
        bbs.log_printf(0, "TAVI: InterBBS export: %d noted lines of %s had the MSGID serial of a line sent before "
                          "(the journal lost what it gave out) and go out with new ones",
                       newSerials, journal);
    }
    report->sentBefore += sentBefore;
    report->newSerials += newSerials;
    // The journal gives no serial sent from here on, before any of them is
    // handed over.
    if (exportRun.sent.highest > found.lastSerial &&
        !noteSentLinesLook(journal, exportRun.lookBefore, exportRun.sent.highest, report->why, sizeof report->why)) {
        return kIbolRunLeft;
    }
    const uint32_t last = batch.lines[found.count - 1].serial;
    // A run that died before its mark named its packet by the last line it
    // had; that line is in this batch, and its packet was never put in place.
    for (int i = 0; i + 1 < found.count; ++i) {
        if (packetTempPath(config.outbound, batch.lines[i].serial, temp, sizeof temp)) dosDelete(temp);
    }
    if (!packetTempPath(config.outbound, last, temp, sizeof temp)) {
        describeFailure(report->why, sizeof report->why, "the path of IBOL_OUTBOUND is too long");
        return kIbolRunLeft;
    }
    if (count > 0) {
        PacketOrigin origin = {config.address, config.address, config.area, config.source, kProgram, ftnTimeNow()};
        if (!writePacketFile(temp, origin, batch.messages, count, report->why, sizeof report->why)) {
            return kIbolRunLeft;
        }
        // The packet is committed to the disk, its bytes and its name, before
        // the mark says its lines are sent; one left under its temporary name
        // after a power cut is put in place by the next run.
        if (!dosCommitDirectoryOf(temp)) {
            describeFailure(report->why, sizeof report->why, "cannot write the packet %s: %s", temp, lastFileError());
            return kIbolRunLeft;
        }
    }
    if (!markLinesExported(journal, last, report->why, sizeof report->why)) return kIbolRunLeft;
    if (count > 0 && !publish(config, temp, last, report)) return kIbolRunLeft;
    report->lines += count;
    *more = found.more;
    return kIbolRunDone;
}

// Takes the wall lock; -1 with the reason in the report when it cannot be had.
int lockForExport(IbolExportReport* report) {
    WallLockResult locked;
    int lock = lockWall(kWallLockWaitMs, &locked);
    if (lock < 0) {
        describeFailure(report->why, sizeof report->why, "%s",
                        wallAddReason(locked == kWallLockTimedOut ? kWallAddLockTimedOut : kWallAddLockFailed));
    }
    return lock;
}

// The export proper; exportNotedLines logs what it leaves.
IbolRunResult exportUnderLock(const IbolConfig& config, const char* journal, IbolExportReport* report) {
    // What was sent is looked for without the wall lock, so that a tosser
    // that holds the base keeps no caller waiting; only where a journal
    // holds lines to send. One made meanwhile is looked for once the lock is
    // had: no line is noted while it is held.
    exportRun.looked = false;
    if (dosExists(journal) && !lookForSentLines(config, journal, report)) return kIbolRunLeft;
    int lock = lockForExport(report);
    if (lock >= 0 && !exportRun.looked && dosExists(journal)) {
        unlockWall(lock);
        if (!lookForSentLines(config, journal, report)) return kIbolRunLeft;
        lock = lockForExport(report);
    }
    if (lock < 0) return kIbolRunLeft;
    IbolRunResult result;
    bool more = true;
    int64_t cursor = 0;
    do {
        result = exportBatch(config, journal, &cursor, report, &more);
    } while (result == kIbolRunDone && more);
    // Every line handed over, the next look starts where this one stopped,
    // and no line noted from now on gets a serial seen sent.
    if (result == kIbolRunDone && exportRun.looked &&
        !noteSentLinesLook(journal, exportRun.look, exportRun.sent.highest, report->why, sizeof report->why)) {
        result = kIbolRunLeft;
    }
    unlockWall(lock);
    return result;
}

}  // namespace

IbolRunResult exportNotedLines(const IbolConfig& config, IbolExportReport* report) {
    std::memset(report, 0, sizeof *report);
    char journal[kDoorPathSize];
    if (!dataFilePath(kOutboxFileName, journal, sizeof journal)) {
        describeFailure(report->why, sizeof report->why, "the data directory's path is too long");
        return kIbolRunLeft;
    }
    IbolRunResult result = exportUnderLock(config, journal, report);
    if (result == kIbolRunLeft) bbs.log_printf(0, "TAVI: InterBBS export: lines left for the next run: %s", report->why);
    return result;
}
