#pragma once

#include <memory>
#include <string>

#include "ledger/Ledger.h"

// Each ledger is a module of its own (a shared object with the database's
// client library), loaded with dlopen the first time a ledger of its kind is
// opened, so that a shop without a ledger loads neither SQLite nor libpq,
// and a shop on SQLite does not load libpq. A program of the build tree finds
// the modules at the top of the tree, beside the shop; an installed program
// finds them in the package's private folder, relative to its own.
namespace ledger_module {

// A module: its file name and the name of the function it exports.
struct Module {
    const char *file;
    const char *entry;
    const char *ledger;  // "SQLite", "PostgreSQL": for messages
};

extern const Module sqlite;
extern const Module postgres;

// Opens the ledger at `location` through `module`, as openLedger does; fails
// when the module cannot be loaded.
LedgerStatus open(const Module &module, const std::string &location, LedgerAccess access,
                  std::unique_ptr<Ledger> &ledger);

}  // namespace ledger_module
