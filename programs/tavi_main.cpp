// tavi: the one-liner wall door as a native program for Linux BBSes: the
// native host, with the wall shared over echomail when TAVI.INI says so.
#include "hosts/native/launch.h"
#include "interbbs/ibol_sharing.h"

int main(int argc, char** argv) {
    // With INTERBBS=Y, every line a caller adds is noted for the echo.
    shareWallWithEcho();
    return launchHost(argc, argv);
}
