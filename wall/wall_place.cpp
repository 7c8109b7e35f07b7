#include "wall/wall_place.h"

#include <cstdlib>
#include <cstring>

#include "platform/dos_file.h"

namespace {

// The run's wall: set once by whoever runs the door or the tool. Its path
// is a copy on the heap, as long as it is: a page of room for the longest
// would be a page of the run's touched for a few bytes.
const char kNoDataDir[] = "";
WallPlace place = {false, 0, false, false, kNoDataDir};

// Lets the data directory held go.
void releaseDataDir() {
    if (place.dataDirUsable) dosReleaseDirectory(place.dataDir);
    place.dataDirUsable = false;
    place.dataDirHeld = false;
    if (place.dataDir != kNoDataDir) std::free(const_cast<char*>(place.dataDir));
    place.dataDir = kNoDataDir;
}

}  // namespace

bool placeWall(const char* dataDir, int16_t wallSize) {
    releaseDataDir();
    size_t length = std::strlen(dataDir);
    bool held = false;
    char* copy = length < kDataDirSize ? static_cast<char*>(std::malloc(length + 1)) : nullptr;
    place.dataDirUsable = copy != nullptr;
    place.dataDirIsForeignLink = false;
    if (place.dataDirUsable) {
        std::memcpy(copy, dataDir, length + 1);
        if (length > 0 && copy[length - 1] == '\\') copy[length - 1] = '\0';
        place.dataDir = copy;
        held = dosHoldDirectory(place.dataDir) >= 0;
        place.dataDirIsForeignLink = !held && dosLastRefusal() == kDosRefusedForeignLink;
    }
    place.dataDirHeld = held;
    place.wallSize = wallSize;
    return held;
}

const WallPlace& wallPlace() { return place; }

void resetWallPlace() {
    releaseDataDir();
    place.dataDirIsForeignLink = false;
    place.wallSize = kDefaultWallSize;
}
