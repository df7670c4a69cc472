/*
 * Opens an existing ledger, asks it to describe itself, and turns the outcome into lines of text
 * and an exit status. One LedgerStatus carries a failure from either step to print, which then
 * leaves the default-built health unread. That lets a single call to print serve both outcomes.
 */
#include "tools/LedgerHealthReport.h"

#include <iostream>
#include <memory>

#include "ledger/LedgerFactory.h"
#include "ledger/postgres/PostgresUri.h"

int LedgerHealthReport::run(const std::string &location, std::ostream &out) {
    std::unique_ptr<Ledger> ledger;
    LedgerStatus status = openLedger(location, LedgerAccess::existingOnly, ledger);
    // Must come before describe, whose result replaces this status together with its notes.
    for (const std::string &note : status.notes()) {
        std::cerr << "shop: " << note << '\n';
    }
    LedgerHealth health;
    if (status.ok()) {
        status = ledger->describe(health);
    }
    print(location, status, health, out);
    // A ledger that can be read but takes no orders still gives 1, so the exit status alone
    // answers the question.
    return status.ok() && health.canTakeOrders ? 0 : 1;
}

// The kind comes from the location, as the shop chooses its ledger by it, so
// that a ledger that cannot be opened is named all the same.
void LedgerHealthReport::print(const std::string &location, const LedgerStatus &status,
                               const LedgerHealth &health, std::ostream &out) {
    const bool server = postgres_uri::names(location);
    out << "ledger: " << (server ? "PostgreSQL " : "SQLite ")
        << (server ? postgres_uri::masked(location) : location) << '\n';
    if (!status.ok()) {
        out << "takes orders: no: " << status.message() << '\n';
        return;
    }
    out << "schema version: " << health.schemaVersion << '\n'
        << "orders: " << health.orderCount << '\n'
        << "next invoice: " << health.nextInvoice << '\n';
    if (!health.serverRole.empty()) {
        out << "server: " << health.serverRole << '\n' << standbysLine(health) << '\n';
    }
    out << "takes orders: " << (health.canTakeOrders ? "yes" : "no: " + health.whyNot) << '\n';
}

std::string LedgerHealthReport::standbysLine(const LedgerHealth &health) {
    std::string line = "synchronous standbys: ";
    // Tested before the empty list, which would otherwise print as "none" when the standbys are
    // merely unknown.
    if (!health.standbysKnown) {
        return line + "cannot be told: " + health.standbysUnknown;
    }
    if (health.synchronousStandbys.empty()) {
        return line + "none";
    }
    for (std::size_t at = 0; at < health.synchronousStandbys.size(); ++at) {
        line += (at == 0 ? "" : ", ") + health.synchronousStandbys[at];
    }
    return line;
}
