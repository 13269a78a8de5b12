#include "station/cli/StationCommandLine.h"

int main(int argc, char** argv) {
    return station::StationMain(argc, argv);
}
