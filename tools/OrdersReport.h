#pragma once

#include <ostream>

#include "ledger/Ledger.h"
#include "shop/ShopSettings.h"

// The operator's view of the recorded orders: `shop orders`, a table to read
// (OrdersTable) or CSV for a spreadsheet (OrdersCsv), printed as the ledger
// reads them.
class OrdersReport {
  public:
    // Opens the ledger that `settings` name, which must exist, for reading
    // only, and prints its orders in the settings' range to `out`, as CSV
    // when they ask for it. Returns the exit status: 0, or 1 after a line on
    // standard error that says why the ledger cannot be read (the orders
    // before the first that cannot be read are printed, the table's last
    // line is not).
    static int run(const ShopSettings &settings, std::ostream &out);

  private:
    static LedgerStatus printTable(Ledger &ledger, const LedgerRange &range, std::ostream &out);
    static LedgerStatus printCsv(Ledger &ledger, const LedgerRange &range, std::ostream &out);
};
