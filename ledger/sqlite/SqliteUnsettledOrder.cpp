/*
 * Decides what became of an order by comparing the invoice counter remembered at construction with
 * the one read now. An order found under its key is settled with its number; otherwise a later
 * commit, another's or its own, must exist before it counts as not recorded.
 */
#include "ledger/sqlite/SqliteUnsettledOrder.h"

#include <utility>

#include "ledger/sqlite/SqliteStatement.h"

SqliteUnsettledOrder::SqliteUnsettledOrder(sqlite3 *connection, std::string checkoutKey,
                                           std::string why)
    : connection(connection), checkoutKey(std::move(checkoutKey)), reason(std::move(why)) {
    int found = 0;
    if (!read(found, counterBefore)) {
        counterBefore = -1;
    }
}

bool SqliteUnsettledOrder::settle(int &invoiceNumber) {
    int found = 0;
    std::int64_t next = 0;
    if (!read(found, next)) {
        return false;
    }
    if (found != 0) {
        invoiceNumber = found;
        return true;
    }
    // With counterBefore 41, reading 42 proves a later commit and settles without writing, 41
    // needs a commit made here, and 40 leaves the order unsettled.
    if (counterBefore < 0 || next < counterBefore ||
        (next == counterBefore && !commitInItsPlace())) {
        return false;
    }
    invoiceNumber = 0;
    return true;
}

bool SqliteUnsettledOrder::read(int &invoiceNumber, std::int64_t &next) {
    // One SELECT reads both values from one snapshot; with two, a commit in between could pair an
    // absent order with a moved counter.
    SqliteStatement state(
        connection,
        "SELECT coalesce((SELECT invoice FROM orders WHERE checkout_key = ?), 0), "
        "(SELECT next_invoice FROM invoice_counter WHERE id = 1)");
    if (!state.bind(checkoutKey).step() || !state.number(1, next)) {
        return false;
    }
    invoiceNumber = static_cast<int>(state.number(0));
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
    // Autocommit is still off when the transaction stayed open, and an open one would make the
    // next BEGIN fail.
    if (!committed && !sqlite3_get_autocommit(connection)) {
        execute("ROLLBACK");
    }
    return committed;
}
