#pragma once

#include <memory>
#include <string>

#include "ledger/Ledger.h"

// The one function that each ledger module exports. Its name carries the
// version of this interface, so that a shop never calls a module built for
// another one: it fails to find the function instead.
#define SHOP_SQLITE_MODULE_ENTRY "shopOpenSqliteLedgerV3"
#define SHOP_POSTGRES_MODULE_ENTRY "shopOpenPostgresLedgerV3"

extern "C" {

// Opens the module's ledger at `location` as openLedger does: sets `status`,
// and on success `ledger`.
using LedgerModuleEntry = void(const std::string &location, LedgerAccess access,
                               LedgerStatus &status, std::unique_ptr<Ledger> &ledger);

__attribute__((visibility("default"))) LedgerModuleEntry shopOpenSqliteLedgerV3;
__attribute__((visibility("default"))) LedgerModuleEntry shopOpenPostgresLedgerV3;
}
