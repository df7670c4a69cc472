#include "ledger/LedgerFactory.h"

#include "ledger/PostgresModule.h"
#include "ledger/PostgresUri.h"
#include "ledger/SqliteLedger.h"

LedgerStatus openLedger(const std::string &location, LedgerAccess access,
                        std::unique_ptr<Ledger> &ledger) {
    if (postgres_uri::names(location)) {
        return postgres_module::open(location, access, ledger);
    }
    auto opened = std::make_unique<SqliteLedger>(location);
    LedgerStatus status = opened->open(access);
    if (status.ok()) {
        ledger = std::move(opened);
    }
    return status;
}
