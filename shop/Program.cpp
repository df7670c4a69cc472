#include "shop/Program.h"

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "ledger/LedgerFactory.h"
#include "log/Logs.h"
#include "shop/PasswordFile.h"
#include "shop/Web_Shop.h"
#include "tools/CatalogueCheck.h"
#include "tools/LedgerCopy.h"
#include "tools/LedgerHealthReport.h"
#include "tools/OrdersReport.h"

namespace {

// Standard output is the customer's screen: when it fails, the operator
// learns of it from the log.
int runShop(ShopSettings settings) {
    std::string error;
    std::unique_ptr<Log> log = logs::open(settings.logDestination, error);
    if (!log) {
        std::cerr << "shop: " << error << '\n';
        return 1;
    }
    if (!settings.loginPasswordFile.empty() &&
        !password_file::read(settings.loginPasswordFile, settings.loginPassword, error)) {
        log->error(error);
        return 1;
    }
    std::unique_ptr<Ledger> ledger;
    if (!program::openOrdersLedger(settings, ledger, *log)) {
        // The reason is the operator's; the customer at the terminal learns
        // only that there is no shop now, rather than seeing the connection
        // close without a word.
        std::cout << "The shop cannot take orders right now. Please try again later.\n";
        return 1;
    }
    int endingSignal = 0;
    {
        Web_Shop shop(std::move(settings), std::move(ledger), log.get());
        shop.runShop();
        endingSignal = shop.endingSignal();
    }
    if (endingSignal != 0) {
        // The customer who sent it is gone, or going: what the dialogue
        // still had to say is written if it can be, and the shop ends by the
        // signal as it would have outside a checkout.
        std::cout.flush();
        log.reset();
        std::raise(endingSignal);
        return 128 + endingSignal;
    }
    if (!std::cout.flush()) {
        log->error("cannot write to standard output");
        return 1;
    }
    return 0;
}

// With a ledger named, by --orders or SHOP_ORDERS, the check is of the
// ledger alone: a monitoring system asks one question at a time.
int check(const ShopSettings &settings) {
    if (settings.ordersNamed && settings.ordersLocation.empty()) {
        std::cerr << "shop: check: no ledger is named; give --orders PATH or set SHOP_ORDERS\n";
        return CommandLine::usageErrorStatus;
    }
    if (settings.ordersLocation.empty()) {
        return CatalogueCheck(settings).run(std::cout);
    }
    return LedgerHealthReport::run(settings.ordersLocation, std::cout);
}

int printOrders(const ShopSettings &settings) {
    if (settings.ordersLocation.empty()) {
        std::cerr << "shop: orders: no ledger is named; give --orders PATH or set SHOP_ORDERS\n";
        return CommandLine::usageErrorStatus;
    }
    return OrdersReport::run(settings, std::cout);
}

// The upgrade is the operator's step: a shop refuses a ledger of an older
// schema, since front ends of the older version may still be writing to it.
int upgradeLedger(const ShopSettings &settings) {
    if (settings.ordersLocation.empty()) {
        std::cerr << "shop: upgrade: no ledger is named; give --orders PATH or set SHOP_ORDERS\n";
        return CommandLine::usageErrorStatus;
    }
    std::unique_ptr<Ledger> ledger;
    LedgerStatus status =
        openLedger(settings.ordersLocation, LedgerAccess::upgradeExisting, ledger);
    const std::vector<std::string> &notes = status.notes();
    for (std::size_t index = 0; index < notes.size(); ++index) {
        if (index == 0 && status.ok()) {
            std::cout << notes[index] << '\n';
        } else {
            std::cerr << "shop: " << notes[index] << '\n';
        }
    }
    if (!status.ok()) {
        std::cerr << "shop: " << status.message() << '\n';
        return 1;
    }
    return 0;
}

}  // namespace

namespace program {

int run(int argc, const char *const *argv) {
    ShopSettings settings = ShopSettings::fromEnvironment();
    CommandLine commandLine(settings);
    ShopCommand command = commandLine.parse(argc, argv);
    // For none, the parser already knows the status, which keeps runCommand's precondition.
    int status = command == ShopCommand::none ? commandLine.exitStatus()
                                              : runCommand(command, std::move(settings));
    // The shop reports a failed standard output to its own log.
    if (command != ShopCommand::shop && !std::cout.flush()) {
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
            return check(settings);
        case ShopCommand::orders:
            return printOrders(settings);
        case ShopCommand::upgrade:
            return upgradeLedger(settings);
        case ShopCommand::copy:
            return LedgerCopy::run(settings.copySource, settings.copyTarget, std::cout);
        case ShopCommand::none:
            break;
    }
    return 0;
}

bool openOrdersLedger(const ShopSettings &settings, std::unique_ptr<Ledger> &ledger, Log &log) {
    if (settings.ordersLocation.empty()) {
        return true;
    }
    LedgerStatus status =
        openLedger(settings.ordersLocation, LedgerAccess::createWhenMissing, ledger);
    for (const std::string &detail : status.details()) {
        log.info(detail);
    }
    for (const std::string &note : status.notes()) {
        log.notice(note);
    }
    if (!status.ok()) {
        log.error(status.message());
    }
    return status.ok();
}

}  // namespace program
