#include "ledger/sqlite/SqliteCheckout.h"

#include <cstdint>
#include <string>

#include "ledger/LedgerSchema.h"
#include "ledger/sqlite/SqliteError.h"

SqliteCheckout::SqliteCheckout(sqlite3 *connection)
    : connection(connection),
      // Prepared once like the rest, since a checkout is short enough that
      // compiling its transaction's own statements each time shows.
      begin(connection, "BEGIN IMMEDIATE"),
      commit(connection, "COMMIT"),
      rollback(connection, "ROLLBACK"),
      byKey(connection, "SELECT invoice FROM orders WHERE checkout_key = ?"),
      // Read, then written, rather than one UPDATE ... RETURNING: SQLite
      // runs a RETURNING clause as a trigger, which gives the statement a
      // journal of its own and a temporary table for its rows, and that
      // cost more than the rest of the checkout's statements together.
      counter(connection, "SELECT next_invoice FROM invoice_counter WHERE id = 1"),
      advance(connection, "UPDATE invoice_counter SET next_invoice = ? WHERE id = 1"),
      order(connection,
            "INSERT INTO orders (invoice, placed_at, customer_name, shipping_address, "
            "product_count, total_cents, checkout_key) "
            "VALUES (?, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), ?, ?, ?, ?, ?)"),
      lines(connection) {}

bool SqliteCheckout::ok() const {
    return begin.ok() && commit.ok() && rollback.ok() && byKey.ok() && counter.ok() &&
           advance.ok() && order.ok() && lines.ok();
}

SqliteCheckout::Result SqliteCheckout::run(const LedgerOrder &order, int &invoiceNumber) {
    int taken = 0;
    Result result = execute(begin) ? runInTransaction(order, taken) : Result::failed;
    if (result == Result::recorded || result == Result::recordedEarlier) {
        invoiceNumber = taken;
    } else {
        reason = sqlite_error::describe(connection);
        if (!sqlite3_get_autocommit(connection)) {
            execute(rollback);
        }
    }
    return result;
}

SqliteCheckout::Result SqliteCheckout::runInTransaction(const LedgerOrder &order,
                                                        int &invoiceNumber) {
    bool found = false;
    if (!findKey(order.checkoutKey, invoiceNumber, found)) {
        return Result::failed;
    }
    if (!found) {
        Result numbered = takeInvoiceNumber(invoiceNumber);
        if (numbered != Result::recorded) {
            return numbered;
        }
        if (!insertOrder(order, invoiceNumber) || !lines.write(order, invoiceNumber)) {
            return Result::failed;
        }
    }
    if (execute(commit)) {
        return found ? Result::recordedEarlier : Result::recorded;
    }
    // A write that failed leaves no commit in the log; a flush that failed
    // leaves one there that the disk may or may not keep.
    int failure = sqlite3_extended_errcode(connection);
    return failure == SQLITE_IOERR_FSYNC || failure == SQLITE_IOERR_DIR_FSYNC ? Result::flushFailed
                                                                              : Result::failed;
}

bool SqliteCheckout::findKey(const std::string &key, int &invoiceNumber, bool &found) {
    byKey.reset();
    found = byKey.bind(key).step();
    if (found) {
        invoiceNumber = static_cast<int>(byKey.number(0));
    }
    bool looked = !byKey.failed();
    // A statement left on its row would keep its read transaction open past
    // the commit, and the next checkout's write would find it stale.
    byKey.reset();
    return looked;
}

// The counter never passes the largest number an invoice can have: at the
// limit the checkout is refused.
SqliteCheckout::Result SqliteCheckout::takeInvoiceNumber(int &invoiceNumber) {
    counter.reset();
    if (!counter.step()) {
        return Result::failed;
    }
    std::int64_t next = counter.number(0);
    counter.reset();
    if (next >= ledger_schema::invoiceCounterLimit) {
        return Result::full;
    }
    advance.reset();
    if (!advance.bind(next + 1).run()) {
        return Result::failed;
    }
    invoiceNumber = static_cast<int>(next);
    return Result::recorded;
}

bool SqliteCheckout::insertOrder(const LedgerOrder &ordered, int invoiceNumber) {
    order.reset();
    order.bind(std::int64_t{invoiceNumber})
        .bind(ordered.customerName)
        .bind(ordered.shippingAddress)
        .bind(std::int64_t{ordered.productCount})
        .bind(ordered.totalCents)
        .bind(ordered.checkoutKey);
    return order.run();
}

bool SqliteCheckout::execute(SqliteStatement &statement) {
    statement.reset();
    return statement.run();
}
