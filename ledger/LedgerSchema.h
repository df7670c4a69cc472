#pragma once

#include <limits>

// What every ledger's schema holds alike, whatever the database.
namespace ledger_schema {

// The version of the schema that this shop writes. A later shop that
// changes the schema raises it and migrates a ledger with a lower one; a
// ledger with a higher one was written by a newer shop and is left alone.
constexpr int version = 2;

// The invoice number of a new ledger's first order; a shop without a ledger
// counts from it too.
constexpr int firstInvoiceNumber = 1000;

// The value at which the invoice counter stops: a checkout is refused once
// the counter has reached it, so that no invoice number passes the largest
// a 32-bit int can hold and nothing wraps around.
constexpr int invoiceCounterLimit = std::numeric_limits<int>::max();

}  // namespace ledger_schema
