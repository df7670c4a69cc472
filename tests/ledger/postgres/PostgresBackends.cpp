// The ledgers of the test programs that need the test set-up's PostgreSQL
// server.
#include "LedgerBackends.h"
#include "PostgresDatabasePlace.h"
#include "ledger/LedgerSchema.h"

const std::vector<LedgerBackend> &ledgerBackends() {
    static const std::vector<LedgerBackend> backends = {
        {"Postgres", [] { return std::make_unique<PostgresDatabasePlace>(); }, true,
         "holds no shop ledger", "canceling statement due to lock timeout",
         ledger_schema::postgresVersion, 6},
    };
    return backends;
}
