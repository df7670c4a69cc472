#include "ledger/Ledger.h"

#include "ledger/SqliteLedger.h"

namespace {

bool startsWith(const std::string &text, const char *prefix) {
    return text.rfind(prefix, 0) == 0;
}

}  // namespace

std::unique_ptr<Ledger> openLedger(const std::string &location, LedgerAccess access,
                                   LedgerStatus &status) {
    if (startsWith(location, "postgresql://") || startsWith(location, "postgres://")) {
        status = LedgerStatus::failure("a PostgreSQL ledger is not supported by this shop");
        return nullptr;
    }
    auto ledger = std::make_unique<SqliteLedger>();
    status = ledger->open(location, access);
    if (!status.ok()) {
        return nullptr;
    }
    return ledger;
}
