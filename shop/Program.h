#pragma once

#include <memory>

#include "ledger/Ledger.h"
#include "log/Log.h"
#include "shop/CommandLine.h"
#include "shop/ShopSettings.h"

// The shop program from its arguments to its exit status: the settings from
// the environment and the command line, the ledger that the dialogue needs,
// the command chosen, and the check that standard output took everything.
// main only prepares the process and hands over to run.
namespace program {

// Runs the program with main's arguments and returns the status to exit
// with.
int run(int argc, const char *const *argv);

// Carries out `command` with `settings` and returns its exit status.
// REQUIRES: command != ShopCommand::none
int runCommand(ShopCommand command, ShopSettings settings);

// Opens the ledger that `settings` name, if any, before the dialogue starts:
// a shop that could not keep its orders must not take any. The ledger's notes
// go to `log`, and so does the reason when it cannot be opened; then returns
// false. `ledger` stays null without a ledger setting.
bool openOrdersLedger(const ShopSettings &settings, std::unique_ptr<Ledger> &ledger, Log &log);

}  // namespace program
