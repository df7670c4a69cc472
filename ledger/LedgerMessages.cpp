#include "ledger/LedgerMessages.h"

#include "ledger/LedgerSchema.h"

namespace ledger_messages {

std::string newerSchema(long long found) {
    return "was written by a newer version of the shop (ledger schema " + std::to_string(found) +
           "; this shop knows up to " + std::to_string(ledger_schema::version) + ")";
}

}  // namespace ledger_messages
