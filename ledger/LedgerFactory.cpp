/*
 * Chooses the database module from the location's form alone; a failure to load it comes back in
 * the status.
 */
#include "ledger/LedgerFactory.h"

#include "ledger/LedgerModule.h"
#include "ledger/postgres/PostgresUri.h"

LedgerStatus openLedger(const std::string &location, LedgerAccess access,
                        std::unique_ptr<Ledger> &ledger) {
    return ledger_module::open(
        postgres_uri::names(location) ? ledger_module::postgres : ledger_module::sqlite, location,
        access, ledger);
}
