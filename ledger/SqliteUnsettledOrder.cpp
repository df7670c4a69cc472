#include "ledger/SqliteUnsettledOrder.h"

#include <utility>

#include "ledger/SqliteStatement.h"

SqliteUnsettledOrder::SqliteUnsettledOrder(sqlite3 *connection, std::string checkoutKey,
                                           std::string why)
    : connection(connection), checkoutKey(std::move(checkoutKey)), reason(std::move(why)) {
    if (!readCounter(counterBefore)) {
        counterBefore = -1;
    }
}

bool SqliteUnsettledOrder::settle(int &invoiceNumber) {
    bool found = false;
    if (!find(invoiceNumber, found)) {
        return false;
    }
    if (found) {
        return true;
    }
    // Without a key the order cannot be told from another one under its
    // number, so only a commit that finds the counter where it was settles it.
    std::int64_t next = 0;
    if (!readCounter(next) || counterBefore < 0) {
        return false;
    }
    bool superseded = !checkoutKey.empty() && next > counterBefore;
    if (!superseded && (next != counterBefore || !commitInItsPlace())) {
        return false;
    }
    invoiceNumber = 0;
    return true;
}

bool SqliteUnsettledOrder::find(int &invoiceNumber, bool &found) {
    found = false;
    if (checkoutKey.empty()) {
        return true;
    }
    SqliteStatement lookup(connection, "SELECT invoice FROM orders WHERE checkout_key = ?");
    if (lookup.bind(checkoutKey).step()) {
        found = true;
        invoiceNumber = static_cast<int>(lookup.number(0));
    }
    return !lookup.failed();
}

bool SqliteUnsettledOrder::readCounter(std::int64_t &next) {
    SqliteStatement counter(connection, "SELECT next_invoice FROM invoice_counter WHERE id = 1");
    if (!counter.step()) {
        return false;
    }
    next = counter.number(0);
    return true;
}

// A commit that changes a page and leaves every value as it was: SQLite
// writes no log for an update that changes nothing.
bool SqliteUnsettledOrder::commitInItsPlace() {
    auto execute = [this](const char *sql) {
        return sqlite3_exec(connection, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    };
    bool committed =
        execute("BEGIN IMMEDIATE") &&
        execute("UPDATE invoice_counter SET next_invoice = next_invoice + 1 WHERE id = 1") &&
        execute("UPDATE invoice_counter SET next_invoice = next_invoice - 1 WHERE id = 1") &&
        execute("COMMIT");
    if (!committed && !sqlite3_get_autocommit(connection)) {
        execute("ROLLBACK");
    }
    return committed;
}
