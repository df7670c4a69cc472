#pragma once

#include <memory>
#include <string>

#include "ledger/Ledger.h"

// The PostgreSQL ledger is a module of its own, loaded the first time a
// PostgreSQL location is opened, so that a shop on SQLite or without a ledger
// never loads libpq. A program of the build tree finds the module at the top
// of the tree, beside the shop; an installed program finds it in the
// package's private folder, relative to its own.
namespace postgres_module {

// Opens the PostgreSQL ledger at `location` through the module, as
// openLedger does; fails when the module cannot be loaded.
LedgerStatus open(const std::string &location, LedgerAccess access,
                  std::unique_ptr<Ledger> &ledger);

}  // namespace postgres_module
