#include "shop/Program.h"

#include <iostream>

#include "shop/CatalogueCheck.h"
#include "shop/OrdersReport.h"
#include "shop/Web_Shop.h"

namespace {

int runShop(ShopSettings settings) {
    std::unique_ptr<Ledger> ledger;
    if (!program::openOrdersLedger(settings, ledger)) {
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

}  // namespace

namespace program {

int run(int argc, const char *const *argv) {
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

}  // namespace program
