#include "wall/wall_place.h"

#include <cstring>

#include "platform/cold_storage.h"
#include "platform/dos_file.h"

namespace {

// The run's wall: set once by whoever runs the door or the tool (zeros
// until the door is loaded, so that it costs no page of the program's file;
// with the large zeroed buffers, since a run writes only the first bytes of
// its path).
WallPlace place TAVI_COLD_STORAGE;

// Lets the data directory held go.
void releaseDataDir() {
    if (place.dataDirUsable) dosReleaseDirectory(place.dataDir);
    place.dataDirUsable = false;
}

}  // namespace

bool placeWall(const char* dataDir, int16_t wallSize) {
    releaseDataDir();
    size_t length = std::strlen(dataDir);
    bool held = false;
    place.dataDirUsable = length < sizeof place.dataDir;
    if (place.dataDirUsable) {
        std::memcpy(place.dataDir, dataDir, length + 1);
        if (length > 0 && place.dataDir[length - 1] == '\\') place.dataDir[length - 1] = '\0';
        held = dosHoldDirectory(place.dataDir) >= 0;
        place.dataDirIsForeignLink = !held && dosLastRefusal() == kDosRefusedForeignLink;
    } else {
        place.dataDir[0] = '\0';
        place.dataDirIsForeignLink = false;
    }
    place.wallSize = wallSize;
    return held;
}

const WallPlace& wallPlace() { return place; }

void resetWallPlace() {
    // A write first: a page first read and then written faults twice.
    place.wallSize = kDefaultWallSize;
    releaseDataDir();
    place.dataDir[0] = '\0';
    place.dataDirIsForeignLink = false;
}
