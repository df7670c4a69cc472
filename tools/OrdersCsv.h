#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "ledger/LedgerOrder.h"

// The orders as CSV for a spreadsheet, one row per ordered product with its
// order's fields repeated, printed as the ledger reads them. RFC 4180: CRLF
// line ends, and a field that holds a comma, a double quote or a line break
// is quoted, with its quotes doubled. Every text keeps its exact bytes.
class OrdersCsv {
  public:
    // The category fields' columns are the products' own fields, in the
    // order of the categories and of each category's record.
    explicit OrdersCsv(std::ostream &out);

    // Prints the header row.
    void start();

    // Prints the rows of `order`; an order without products has one row
    // whose product fields are empty. Returns false once the output has
    // failed, or for a product with a field that has no column or that it
    // holds twice (then problem() says which, and nothing of the order is
    // printed).
    bool add(const LedgerOrder &order);

    // Empty unless add refused an order.
    const std::string &problem() const { return refusal; }

  private:
    std::string checkFields(const LedgerOrder &order) const;

    std::ostream &out;
    std::vector<std::string> fieldNames;
    std::string refusal;
};
