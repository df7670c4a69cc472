/*
 * Takes the first field of /proc/loadavg, with a fallback when nothing can be read.
 */
#include "LoadAverage.h"

#include <fstream>

std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string oneMinute;
    file >> oneMinute;
    return oneMinute.empty() ? "unknown" : oneMinute;
}
