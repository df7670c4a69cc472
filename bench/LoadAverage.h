#pragma once

#include <string>

// The machine's load average over the last minute, as /proc/loadavg gives
// it, or "unknown". Timings mean little without it on a shared machine.
std::string loadAverage();
