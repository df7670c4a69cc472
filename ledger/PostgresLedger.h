#pragma once

#include <string>
#include <vector>

#include "ledger/Ledger.h"
#include "ledger/PostgresConnection.h"
#include "ledger/PostgresUriMask.h"

// The ledger in a PostgreSQL database, for shops on several machines. Every
// checkout is one transaction that takes its invoice number from a counter
// row, so concurrent shops wait for each other on that row and the numbers
// neither repeat nor leave a gap. A lost connection is made again at the
// next operation, so a server restart costs a checkout at most.
class PostgresLedger : public Ledger {
  public:
    static constexpr int defaultLockTimeoutMilliseconds = 5000;

    // `uri` is a libpq connection URI (its scheme in any case) or a
    // keyword/value connection string; the password may also come from
    // PGPASSWORD or ~/.pgpass, as libpq reads them.
    explicit PostgresLedger(const std::string &uri,
                            int lockTimeoutMilliseconds = defaultLockTimeoutMilliseconds);

    // Connects and checks the ledger's schema. With
    // LedgerAccess::createWhenMissing a database without a ledger is given
    // one, and this login must be able to record orders. Every failure
    // message starts with the URI, and no message holds its password.
    LedgerStatus open(LedgerAccess access);

    LedgerStatus record(const LedgerOrder &order, int &invoiceNumber) override;
    LedgerStatus readOrders(const LedgerRange &range, const LedgerOrderSink &sink) override;
    using Ledger::readOrders;

  private:
    LedgerStatus failure(const std::string &doing, const LedgerStatus &cause) const;
    // Starts a transaction with `statement`, connecting again first when the
    // connection was lost.
    LedgerStatus begin(const char *statement);

    PostgresUriMask uriMask;
    PostgresConnection connection;
};
