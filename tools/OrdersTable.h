#pragma once

#include <cstdint>
#include <ostream>

#include "ledger/LedgerOrder.h"

// The orders as a table for the operator's terminal, printed a row at a time
// as the ledger reads them, so that the first rows show at once and memory
// does not grow with the ledger. The columns have fixed widths, since a
// width taken from the data would need the whole ledger read first: a name
// wider than its column is cut with an ellipsis, and a number is never cut
// (one wider than its column pushes the rest of its row to the right). Every
// name passes through TerminalText, so none can steer the terminal.
class OrdersTable {
  public:
    explicit OrdersTable(std::ostream &out) : out(out) {}

    // Prints the heading.
    void start();

    // Prints the row of `order`: invoice, time placed, customer, number of
    // products, total. Returns false once the output has failed.
    bool add(const LedgerOrder &order);

    // Prints the count of orders and the sum of their totals, or "too large
    // to show" where the sum passes the largest amount.
    void finish();

  private:
    std::ostream &out;
    std::int64_t orders = 0;
    std::int64_t sum = 0;
    bool sumFits = true;
};
