#include "station/cli/StationCommandLine.h"

#include <malloc.h>

int main(int argc, char** argv) {
    // The station's work runs on a few threads (the event loop and the database pool). glibc gives
    // every thread that allocates in a burst an arena of its own, up to eight per core, and keeps
    // what a burst took in each: two arenas hold the station's memory under a flood of answers
    // about a fifth lower at the same speed.
    mallopt(M_ARENA_MAX, 2);
    return station::StationMain(argc, argv);
}
