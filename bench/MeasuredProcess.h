#pragma once

#include <cstdint>
#include <string>

// What one run of a program cost, and what it printed when that was counted.
struct Measurement {
    double seconds = 0;
    long peakKiB = 0;     // the peak resident memory of the process
    int exitStatus = -1;  // the status passed to exit, or -1 when killed (also at the time limit)
    std::uint64_t outputBytes = 0;
    std::uint64_t markerCount = 0;
};

// Runs a program the way a customer at a terminal would: in a working
// directory, with a prepared dialogue on standard input. The credentials in
// its environment are the benchmark's own, whatever the caller's are.
class MeasuredProcess {
  public:
    // Standard output goes to /dev/null, so that nothing but the program
    // itself is timed.
    static Measurement run(const std::string &program, const std::string &workingDirectory,
                           const std::string &inputPath);

    // Standard output goes through a pipe, counting its bytes and how often
    // `marker` appears in it; slower, so the time is not the figure to use.
    static Measurement runCounting(const std::string &program, const std::string &workingDirectory,
                                   const std::string &inputPath, const std::string &marker);

    // Longer than any run takes, even of a shop many times slower than this one.
    static constexpr unsigned timeLimitSeconds = 300;

    static constexpr const char *username = "user";
    static constexpr const char *password = "123";
};
