// tavi: the one-liner wall door as a native program for Linux BBSes.
#include "host/native/launch.h"

int main(int argc, char** argv) { return launchHost(argc, argv); }
