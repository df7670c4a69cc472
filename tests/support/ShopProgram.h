#pragma once

#include <string>

#include "Subprocess.h"

// The shop program under test, for the end-to-end tests.
namespace shop_program {

// The path of the shop program that the build made, or of the one that the
// environment variable SHOP_PROGRAM names.
std::string path();

// A command that runs the shop program in `workingDirectory` with `input` on
// standard input and `environment` beside PATH and HOME; its standard output
// comes back through a pipe. Any other part of the command can be changed
// before it is run.
subprocess::Command command(const std::string &workingDirectory, const std::string &input,
                            const subprocess::Environment &environment = {});

// Runs `command(workingDirectory, input, environment)` to its end.
subprocess::Outcome run(const std::string &workingDirectory, const std::string &input,
                        const subprocess::Environment &environment = {});

// What the customer's screen shows when the shop cannot open its ledger.
extern const char *const cannotTakeOrders;

}  // namespace shop_program
