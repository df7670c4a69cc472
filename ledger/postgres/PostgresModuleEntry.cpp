/*
 * Opens a PostgreSQL ledger from a location: the shop's own parameters are split off first, then
 * the ledger is built from the rest and opened. The caller's pointer is set only when both
 * succeed; otherwise `status` tells why.
 */
#include "ledger/LedgerModuleEntry.h"

#include "ledger/postgres/PostgresLedger.h"
#include "ledger/postgres/PostgresLocationOptions.h"
#include "ledger/postgres/PostgresUriMask.h"

void shopOpenPostgresLedgerV3(const std::string &location, LedgerAccess access,
                              LedgerStatus &status, std::unique_ptr<Ledger> &ledger) {
    const PostgresLocationOptions options(location);
    if (!options.status().ok()) {
        // The message quotes the whole location, shop parameters included, so its password is
        // masked first.
        status = LedgerStatus::failure(PostgresUriMask(location).shown() + ": " +
                                       options.status().message());
        return;
    }
    auto opened = std::make_unique<PostgresLedger>(
        options.libpqLocation(), PostgresLedger::defaultLockTimeoutMilliseconds,
        PostgresLedger::defaultDeadlineMilliseconds, options.namedStatements(), options.idleTime());
    status = opened->open(access);
    if (status.ok()) {
        ledger = std::move(opened);
    }
}
