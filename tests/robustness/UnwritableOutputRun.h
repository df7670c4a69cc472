#pragma once

#include <string>

#include "ShopProcess.h"

// Runs the shop program with a standard output that refuses every write, and
// with `input` on a standard input that stays open: a shop that went on
// reading after its output failed would wait for more input and time out.
// The outcome's standardOutput stays empty.
class UnwritableOutputRun {
  public:
    enum class Output {
        fullDevice,  // /dev/full: every write fails with "no space left"
        closedPipe,  // a pipe nobody reads: every write fails with a broken pipe
        // A pipe whose reader takes the first bytes and goes away, so that
        // the writes that follow fail once the pipe's buffer is full.
        readerLeavesEarly,
        closedDescriptor,  // no standard output at all: descriptor 1 is closed
    };

    static ShopOutcome run(const std::string &workingDirectory, const std::string &input,
                           Output output, int timeoutSeconds = 20);
};
