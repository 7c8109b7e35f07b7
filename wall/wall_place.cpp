#include "wall/wall_place.h"

#include <cstring>

namespace {

// The run's wall: set once by whoever runs the door or the tool (zeros
// until the door is loaded, so that it costs no page of the program's file).
WallPlace place;

}  // namespace

bool placeWall(const char* dataDir, int16_t wallSize) {
    size_t length = std::strlen(dataDir);
    place.dataDirUsable = length < sizeof place.dataDir;
    if (place.dataDirUsable) {
        std::memcpy(place.dataDir, dataDir, length + 1);
        if (length > 0 && place.dataDir[length - 1] == '\\') place.dataDir[length - 1] = '\0';
    } else {
        place.dataDir[0] = '\0';
    }
    place.wallSize = wallSize;
    return place.dataDirUsable;
}

void setWallSize(int16_t wallSize) { place.wallSize = wallSize; }

const WallPlace& wallPlace() { return place; }

void resetWallPlace() {
    place.dataDir[0] = '\0';
    place.dataDirUsable = false;
    place.wallSize = kDefaultWallSize;
}
