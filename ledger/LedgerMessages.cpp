/*
 * Writes both schema versions into the message: 7 and 5 give "ledger schema 7; this shop knows up
 * to 5".
 */
#include "ledger/LedgerMessages.h"

namespace ledger_messages {

std::string newerSchema(long long found, int known) {
    return "was written by a newer version of the shop (ledger schema " + std::to_string(found) +
           "; this shop knows up to " + std::to_string(known) + ")";
}

}  // namespace ledger_messages
