#pragma once

// What every ledger's schema holds alike, whatever the database.
namespace ledger_schema {

// The version of the schema that this shop writes. A later shop that
// changes the schema raises it and migrates a ledger with a lower one; a
// ledger with a higher one was written by a newer shop and is left alone.
constexpr int version = 1;

// The invoice number of a new ledger's first order; a shop without a ledger
// counts from it too.
constexpr int firstInvoiceNumber = 1000;

}  // namespace ledger_schema
