/*
 * Opens a SQLite ledger and hands it over only on success; after a failure `ledger` stays as it
 * was.
 */
#include "ledger/LedgerModuleEntry.h"

#include "ledger/sqlite/SqliteLedger.h"

void shopOpenSqliteLedgerV3(const std::string &location, LedgerAccess access, LedgerStatus &status,
                            std::unique_ptr<Ledger> &ledger) {
    auto opened = std::make_unique<SqliteLedger>(location);
    status = opened->open(access);
    if (status.ok()) {
        ledger = std::move(opened);
    }
}
