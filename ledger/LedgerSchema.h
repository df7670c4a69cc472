#pragma once

#include <limits>

// What every ledger's schema holds alike, whatever the database.
namespace ledger_schema {

// The versions of the schemas that this shop writes, one for each database.
// A later shop that changes a schema raises its version and migrates a
// ledger with a lower one; a ledger with a higher one was written by a newer
// shop and is left alone.
constexpr int sqliteVersion = 3;
constexpr int postgresVersion = 7;

// The invoice number of a new ledger's first order; a shop without a ledger
// counts from it too.
constexpr int firstInvoiceNumber = 1000;

// The value at which the invoice counter stops: a checkout is refused once
// the counter has reached it, so that no invoice number passes the largest
// a 32-bit int can hold and nothing wraps around.
constexpr int invoiceCounterLimit = std::numeric_limits<int>::max();

}  // namespace ledger_schema
