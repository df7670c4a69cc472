#include "tools/LedgerCopy.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>

#include "catalogue/Money.h"
#include "ledger/LedgerFactory.h"
#include "ledger/postgres/PostgresUri.h"
#include "tools/OrderHandOver.h"

namespace {

// How often the count so far is shown: often enough to see it move, seldom
// enough to cost nothing next to the orders' writes.
constexpr std::int64_t ordersPerProgressLine = 10000;

// A location as every line of the shop's names it: a URI without its
// passwords.
std::string shown(const std::string &location) {
    return postgres_uri::names(location) ? postgres_uri::masked(location) : location;
}

// Where the source says its orders went: a shop still running on it may
// have been started in another folder than the copy, so a file is named by
// its whole path.
std::string newLocation(const std::string &target) {
    if (postgres_uri::names(target)) {
        return postgres_uri::masked(target);
    }
    std::error_code failed;
    const std::filesystem::path whole = std::filesystem::absolute(target, failed);
    return failed ? target : whole.lexically_normal().string();
}

std::string money(std::int64_t cents) {
    char text[Money::maxTextLength];
    return std::string(text, Money::fromCents(cents).format(text));
}

// What was handed on to the target: counted afresh if the read starts again.
struct Tally {
    std::int64_t count = 0;
    std::int64_t totalCents = 0;
    int firstInvoice = 0;
    int lastInvoice = 0;

    void take(const LedgerOrder &order) {
        if (count == 0) {
            firstInvoice = order.invoiceNumber;
        }
        lastInvoice = order.invoiceNumber;
        ++count;
        totalCents += order.totalCents;
    }

    std::string described() const {
        std::string orders = std::to_string(count) + (count == 1 ? " order" : " orders");
        if (count == 0) {
            return orders;
        }
        return orders + " (invoice" +
               (count == 1
                    ? " " + std::to_string(firstInvoice)
                    : "s " + std::to_string(firstInvoice) + " to " + std::to_string(lastInvoice)) +
               ", total " + money(totalCents) + ")";
    }
};

bool opened(const LedgerStatus &status) {
    for (const std::string &note : status.notes()) {
        std::cerr << "shop: " << note << '\n';
    }
    if (!status.ok()) {
        std::cerr << "shop: " << status.message() << '\n';
    }
    return status.ok();
}

}  // namespace

int LedgerCopy::run(const std::string &source, const std::string &target, std::ostream &out) {
    std::unique_ptr<Ledger> from;
    std::unique_ptr<Ledger> to;
    if (!opened(openLedger(source, LedgerAccess::existingOnly, from)) ||
        !opened(openLedger(target, LedgerAccess::createWhenMissing, to))) {
        return 1;
    }
    const bool showProgress = isatty(STDERR_FILENO) == 1;
    Tally tally;
    LedgerStatus status = to->importOrders([&](const LedgerOrderSink &add) {
        tally = Tally();
        return OrderHandOver::pass(
            [&](const LedgerOrderSink &read) { return from->readOrders(LedgerRange(), read); },
            [&](const LedgerOrder &order) {
                tally.take(order);
                if (showProgress && tally.count % ordersPerProgressLine == 0) {
                    std::cerr << "\rshop: copying: " << tally.count << " orders" << std::flush;
                }
                return add(order);
            });
    });
    if (showProgress && tally.count >= ordersPerProgressLine) {
        std::cerr << '\n';
    }
    if (!opened(status)) {
        return 1;
    }
    // The target holds the orders now, so a source that cannot be stopped
    // is the operator's to stop by hand, before any shop checks out on it.
    from.reset();
    std::unique_ptr<Ledger> moved;
    status = openLedger(source, LedgerAccess::createWhenMissing, moved);
    if (status.ok()) {
        status = moved->markMoved(newLocation(target));
    }
    const std::string copied =
        "copied " + tally.described() + " from " + shown(source) + " to " + shown(target);
    if (!status.ok()) {
        std::cerr << "shop: " << copied << ", but " << shown(source)
                  << " still takes checkouts: " << status.message()
                  << "; stop every shop on it before it numbers an invoice again\n";
        return 1;
    }
    out << copied << "; " << shown(source) << " takes no more checkouts\n";
    return 0;
}
