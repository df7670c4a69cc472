/*
 * Picks PostgreSQL or SQLite by the form of `location` alone and returns the ledger only once it
 * has opened.
 */
#include "ledger/Ledger.h"

#include "ledger/PostgresLedger.h"
#include "ledger/PostgresUri.h"
#include "ledger/SqliteLedger.h"

std::unique_ptr<Ledger> openLedger(const std::string &location, LedgerAccess access,
                                   LedgerStatus &status) {
    if (postgres_uri::names(location)) {
        auto ledger = std::make_unique<PostgresLedger>(location);
        status = ledger->open(access);
        // On failure the ledger is destroyed here, and `status` alone says why.
        return status.ok() ? std::move(ledger) : nullptr;
    }
    auto ledger = std::make_unique<SqliteLedger>();
    status = ledger->open(location, access);
    if (!status.ok()) {
        return nullptr;
    }
    return ledger;
}
