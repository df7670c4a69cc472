#pragma once

#include <sqlite3.h>

#include <cstdint>

#include "ledger/LedgerOrder.h"
#include "ledger/sqlite/SqliteStatement.h"

// The lines of an order and their fields, written under the order's invoice
// number by statements prepared once: for a checkout and for a copy alike.
class SqliteOrderLines {
  public:
    explicit SqliteOrderLines(sqlite3 *connection);

    // Returns false when a statement cannot be prepared; the connection's
    // error says why.
    bool ok() const { return line.ok() && field.ok(); }

    // Inserts every line of `order` and its fields; false at the first that
    // fails, with the connection's error saying why.
    bool write(const LedgerOrder &order, std::int64_t invoiceNumber);

  private:
    bool writeFields(const LedgerLine &ordered, std::int64_t invoiceNumber);

    SqliteStatement line;
    SqliteStatement field;
};
