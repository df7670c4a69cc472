#pragma once

#include "ledger/Ledger.h"
#include "ledger/postgres/PostgresConnection.h"

// The ledger's tables in a PostgreSQL database, kept in this one place.
// Texts from the customer and the catalogue are stored as bytea, so that
// every byte typed comes back as it was, whatever the database's encoding.
namespace postgres_schema {

// Checks the schema of the connected database, creating it in a database
// without one when `access` allows. Shops that start at once against an
// empty database take turns under an advisory lock, so it is created once.
// With LedgerAccess::createWhenMissing this login must also be able to
// record orders there. A ledger of an earlier released schema is upgraded
// under the same lock with LedgerAccess::upgradeExisting, and refused
// otherwise with a message that names the command, for the ledger at
// `shownLocation`.
LedgerStatus prepare(PostgresConnection &connection, LedgerAccess access,
                     const std::string &shownLocation);

}  // namespace postgres_schema
