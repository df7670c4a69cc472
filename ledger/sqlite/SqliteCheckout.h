#pragma once

#include <sqlite3.h>

#include <string>

#include "ledger/LedgerOrder.h"
#include "ledger/sqlite/SqliteOrderLines.h"
#include "ledger/sqlite/SqliteStatement.h"

// The transaction of one checkout on a SQLite ledger: the order found by its
// checkout key, or numbered from the counter and inserted with its lines.
// Its statements are prepared once, before the write lock is taken, so that
// the lock is held only while they run and commit.
class SqliteCheckout {
  public:
    enum class Result {
        // Committed now, under the number given.
        recorded,
        // The order's key was recorded already, under the number given.
        recordedEarlier,
        // Nothing was committed; problem() says why.
        failed,
        // Nothing was committed: the counter is at its limit.
        full,
        // The commit failed at the disk, after its log was written: a crash
        // before the next commit may still bring it back.
        flushFailed,
    };

    explicit SqliteCheckout(sqlite3 *connection);

    // Returns false when a statement cannot be prepared; the connection's
    // error says why.
    bool ok() const;

    // Why the last run() that failed failed, in SQLite's words or plainer
    // ones ("the disk is full").
    const std::string &problem() const { return reason; }

    // Runs the checkout of `order` in one transaction, and sets
    // `invoiceNumber` for recorded and recordedEarlier only. Whatever else
    // comes of it, the transaction is rolled back.
    // REQUIRES: `order` has a checkout key.
    Result run(const LedgerOrder &order, int &invoiceNumber);

  private:
    Result runInTransaction(const LedgerOrder &order, int &invoiceNumber);
    bool findKey(const std::string &key, int &invoiceNumber, bool &found);
    Result takeInvoiceNumber(int &invoiceNumber);
    bool insertOrder(const LedgerOrder &order, int invoiceNumber);
    bool execute(SqliteStatement &statement);

    sqlite3 *connection;
    std::string reason;
    SqliteStatement begin;
    SqliteStatement commit;
    SqliteStatement rollback;
    SqliteStatement byKey;
    SqliteStatement counter;
    SqliteStatement advance;
    SqliteStatement order;
    SqliteOrderLines lines;
};
