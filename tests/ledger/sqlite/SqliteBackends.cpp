// The ledgers of the test programs that need no database server.
#include "LedgerBackends.h"
#include "SqliteFilePlace.h"
#include "ledger/LedgerSchema.h"

const std::vector<LedgerBackend> &ledgerBackends() {
    static const std::vector<LedgerBackend> backends = {
        {"Sqlite", [] { return std::make_unique<SqliteFilePlace>(); }, false,
         "cannot be opened: No such file or directory", "database is locked",
         ledger_schema::sqliteVersion, 2},
    };
    return backends;
}
