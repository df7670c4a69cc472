/*
 * Opens the ledger, streams its orders through a table or CSV printer, and reduces the outcome to
 * an exit status. Each printer gets its orders one at a time from a callback given to readOrders,
 * whose false return is how add asks to stop.
 */
#include "tools/OrdersReport.h"

#include <iostream>
#include <memory>

#include "ledger/LedgerFactory.h"
#include "tools/OrdersCsv.h"
#include "tools/OrdersTable.h"

int OrdersReport::run(const ShopSettings &settings, std::ostream &out) {
    std::unique_ptr<Ledger> ledger;
    LedgerStatus status = openLedger(settings.ordersLocation, LedgerAccess::existingOnly, ledger);
    for (const std::string &note : status.notes()) {
        std::cerr << "shop: " << note << '\n';
    }
    if (status.ok()) {
        status = settings.ordersAsCsv ? printCsv(*ledger, settings.ordersRange, out)
                                      : printTable(*ledger, settings.ordersRange, out);
    }
    if (!status.ok()) {
        // Pushes out the rows already printed, so that they precede the message where both streams
        // share a terminal.
        out.flush();
        std::cerr << "shop: " << status.message() << '\n';
        return 1;
    }
    return 0;
}

LedgerStatus OrdersReport::printTable(Ledger &ledger, const LedgerRange &range, std::ostream &out) {
    OrdersTable table(out);
    table.start();
    LedgerStatus status =
        ledger.readOrders(range, [&table](const LedgerOrder &order) { return table.add(order); });
    if (status.ok()) {
        table.finish();
    }
    return status;
}

LedgerStatus OrdersReport::printCsv(Ledger &ledger, const LedgerRange &range, std::ostream &out) {
    OrdersCsv csv(out);
    csv.start();
    LedgerStatus status =
        ledger.readOrders(range, [&csv](const LedgerOrder &order) { return csv.add(order); });
    // add can pass only false to readOrders, so its reason is fetched here and makes the run fail.
    if (status.ok() && !csv.problem().empty()) {
        return LedgerStatus::failure(csv.problem());
    }
    return status;
}
