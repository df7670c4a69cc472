/*
 * Makes a ledger, opens it and hands it to the caller only on success; otherwise `ledger` is left
 * alone.
 */
#include "ledger/PostgresModuleEntry.h"

#include "ledger/PostgresLedger.h"

void shopOpenPostgresLedgerV1(const std::string &location, LedgerAccess access,
                              LedgerStatus &status, std::unique_ptr<Ledger> &ledger) {
    auto opened = std::make_unique<PostgresLedger>(location);
    status = opened->open(access);
    if (status.ok()) {
        ledger = std::move(opened);
    }
}
