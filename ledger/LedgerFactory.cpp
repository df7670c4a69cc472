#include "ledger/LedgerFactory.h"

#include "ledger/PostgresLedger.h"
#include "ledger/PostgresUri.h"
#include "ledger/SqliteLedger.h"

namespace {

template <typename Implementation>
LedgerStatus openAs(const std::string &location, LedgerAccess access,
                    std::unique_ptr<Ledger> &ledger) {
    auto opened = std::make_unique<Implementation>(location);
    LedgerStatus status = opened->open(access);
    if (status.ok()) {
        ledger = std::move(opened);
    }
    return status;
}

}  // namespace

LedgerStatus openLedger(const std::string &location, LedgerAccess access,
                        std::unique_ptr<Ledger> &ledger) {
    if (postgres_uri::names(location)) {
        return openAs<PostgresLedger>(location, access, ledger);
    }
    return openAs<SqliteLedger>(location, access, ledger);
}
