#include <csignal>
#include <iostream>

#include "ledger/Ledger.h"
#include "shop/CatalogueCheck.h"
#include "shop/CommandLine.h"
#include "shop/OrdersReport.h"
#include "shop/ShopSettings.h"
#include "shop/Web_Shop.h"

namespace {

// Opens the ledger that `settings` name, if any, before the dialogue starts:
// a shop that could not keep its orders must not take any. Returns false
// after reporting why it cannot be opened.
bool openOrdersLedger(const ShopSettings &settings, std::unique_ptr<Ledger> &ledger) {
    if (settings.ordersLocation.empty()) {
        return true;
    }
    LedgerStatus status = LedgerStatus::success();
    ledger = openLedger(settings.ordersLocation, LedgerAccess::createWhenMissing, status);
    if (!ledger) {
        std::cerr << "shop: " << status.message() << '\n';
    }
    return ledger != nullptr;
}

int runShop(ShopSettings settings) {
    std::unique_ptr<Ledger> ledger;
    if (!openOrdersLedger(settings, ledger)) {
        return 1;
    }
    Web_Shop shop(std::move(settings), std::move(ledger));
    shop.runShop();
    return 0;
}

int printOrders(const ShopSettings &settings) {
    if (settings.ordersLocation.empty()) {
        std::cerr << "shop: orders: no ledger is named; give --orders PATH or set SHOP_ORDERS\n";
        return CommandLine::usageErrorStatus;
    }
    return OrdersReport::run(settings.ordersLocation, settings.ordersAsCsv, std::cout);
}

int runCommand(ShopCommand command, ShopSettings settings) {
    switch (command) {
        case ShopCommand::shop:
            return runShop(std::move(settings));
        case ShopCommand::check:
            return CatalogueCheck(settings).run(std::cout);
        case ShopCommand::orders:
            return printOrders(settings);
        case ShopCommand::none:
            break;
    }
    return 0;
}

}  // namespace

int main(int argc, char *argv[]) {
    // The shop flushes before every read and at exit, so standard output can
    // keep a buffer of its own instead of going through C stdio.
    std::ios::sync_with_stdio(false);
    // A reader that goes away must show as a write error, not kill the shop
    // silently mid-dialogue.
    std::signal(SIGPIPE, SIG_IGN);
    ShopSettings settings = ShopSettings::fromEnvironment();
    CommandLine commandLine(settings);
    ShopCommand command = commandLine.parse(argc, argv);
    int status = command == ShopCommand::none ? commandLine.exitStatus()
                                              : runCommand(command, std::move(settings));
    if (!std::cout.flush()) {
        std::cerr << "shop: cannot write to standard output\n";
        return 1;
    }
    return status;
}
