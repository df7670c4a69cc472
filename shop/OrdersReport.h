#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "ledger/LedgerOrder.h"

// The operator's view of the recorded orders: a table to read, or CSV for a
// spreadsheet. Money is printed as everywhere in the shop.
class OrdersReport {
  public:
    // Reads the ledger at `location`, which must exist, and prints its orders
    // to `out`, as CSV when `asCsv`. Returns the exit status: 0, or 1 after
    // a line on standard error that says why the ledger cannot be read.
    static int run(const std::string &location, bool asCsv, std::ostream &out);

    // `orders` oldest first, as the ledger reads them.
    explicit OrdersReport(std::vector<LedgerOrder> orders);

    // One line per order in aligned columns (invoice, time placed, customer,
    // number of products, total) under a heading, then a line with the count
    // of orders and the sum of their totals (or "too large to show" where
    // the sum passes the largest amount). Control characters in a name
    // print as '?', so that no name can steer the operator's terminal.
    void printTable(std::ostream &out) const;

    // A header row, then one row per ordered product with its order's fields
    // repeated; an order without products has one row whose product fields
    // are empty. RFC 4180: CRLF line ends, and a field that holds a comma, a
    // double quote or a line break is quoted, with its quotes doubled.
    void printCsv(std::ostream &out) const;

  private:
    std::vector<std::string> fieldNames() const;

    std::vector<LedgerOrder> orders;
};
