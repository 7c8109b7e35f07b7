// Any bytes as the board's art: the door's text made of it holds no byte
// that could move the cursor off the art's rows (no ESC, no control byte but
// its line ends, whole pipe colours and the closing colour code), it fits
// its room, and it shows on exactly the rows it says it takes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/pipe_codes.h"
#include "screens/title_art.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool ansi = size > 0 && (data[0] & 1);
    static char out[8192];
    ArtText t = sanitizeArt(reinterpret_cast<const char*>(data), size, ansi, out, sizeof out);
    if (t.length >= sizeof out || out[t.length] != '\0') std::abort();
    int rows = 0;
    int column = 0;
    for (size_t i = 0; i < t.length; ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (pipeColourAt(out + i, t.length - i) >= 0) {
            if (!ansi) std::abort();
            ++i;
        } else if (c == '\n') {
            ++rows;
            column = 0;
        } else if (c == '\r') {
            column = 0;
        } else if (c == 0x07) {
            if (!ansi || i + 1 != t.length) std::abort();  // the closing colour alone
        } else if (c < 0x20) {
            std::abort();
        } else {
            if (column == 80) {
                ++rows;
                column = 0;
            }
            ++column;
        }
    }
    if (t.fits && (rows != t.rows || column != 0)) std::abort();
    return 0;
}
