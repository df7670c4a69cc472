#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ledger/Ledger.h"
#include "ledger/PostgresConnection.h"
#include "ledger/PostgresUriMask.h"

// The ledger in a PostgreSQL database, for shops on several machines. A
// checkout writes its order and takes its invoice number from a counter row
// under a lock that one shop holds at a time, so the numbers neither repeat
// nor leave a gap; a shop that finds the lock taken commits its order
// without a number and waits, and the shop that numbers next numbers every
// order waiting. A lost connection is made again at the
// next operation, so a server restart costs a checkout at most.
class PostgresLedger : public Ledger {
  public:
    static constexpr int defaultLockTimeoutMilliseconds = 5000;
    static constexpr std::chrono::milliseconds defaultIdleTime = std::chrono::seconds(30);
    static constexpr int defaultDeadlineMilliseconds =
        PostgresConnection::defaultDeadlineMilliseconds;

    // `uri` is a libpq connection URI (its scheme in any case) or a
    // keyword/value connection string; the password may also come from
    // PGPASSWORD or ~/.pgpass, as libpq reads them. Every round trip to the
    // server waits `deadlineMilliseconds` at most. With `namedStatements`
    // false the checkout's statements are not prepared by name (for a pool
    // that does not keep them from one transaction to the next).
    // A checkout's connection is kept for the next one for `idleTime`, so
    // that a burst of checkouts does not pay a connection each, and closed
    // after that.
    explicit PostgresLedger(const std::string &uri,
                            int lockTimeoutMilliseconds = defaultLockTimeoutMilliseconds,
                            int deadlineMilliseconds = defaultDeadlineMilliseconds,
                            bool namedStatements = true,
                            std::chrono::milliseconds idleTime = defaultIdleTime);

    // Connects and checks the ledger's schema; for the shop the connection is
    // then closed, for the operator's view it is kept for the read. With
    // LedgerAccess::createWhenMissing a database without a ledger is given
    // one, and this login must be able to record orders. Every failure
    // message starts with the URI, and no message holds its password.
    LedgerStatus open(LedgerAccess access);

    // A checkout is one round trip, and one more when another shop was
    // numbering, to wait for the number. When its connection breaks, or its
    // deadline passes, before COMMIT's answer, the outcome is found out on a
    // new connection within half a deadline more, and the operator is told
    // in a note; what could not be found out is outcomeUnknown().
    LedgerStatus record(const LedgerOrder &order, int &invoiceNumber) override;
    LedgerStatus findCheckout(const std::string &checkoutKey, int &invoiceNumber) override;
    LedgerStatus readOrders(const LedgerRange &range, const LedgerOrderSink &sink) override;
    using Ledger::readOrders;
    std::optional<std::chrono::milliseconds> releaseIdle() override;

  private:
    LedgerStatus recordOnConnection(const LedgerOrder &order, int &invoiceNumber);
    LedgerStatus connect();
    LedgerStatus failure(const std::string &doing, const LedgerStatus &cause) const;
    LedgerStatus send(const LedgerOrder &order, int &invoiceNumber);
    LedgerStatus settle(const std::string &checkoutKey, int &found);
    LedgerStatus endLostProcess();
    LedgerStatus settledFailure(const std::string &checkoutKey, LedgerStatus failed,
                                int &invoiceNumber);
    LedgerStatus recordedBefore(const std::string &checkoutKey, int &invoiceNumber);
    LedgerStatus numberWaiting(const std::string &checkoutKey, int &invoiceNumber);
    LedgerStatus numberRecorded(const std::string &checkoutKey, int &number);
    LedgerStatus withdraw(const std::string &checkoutKey, const LedgerStatus &refused,
                          int &invoiceNumber);
    LedgerStatus awaitStandbys();
    // Starts a transaction with `statement`, connecting again first when the
    // connection was lost.
    LedgerStatus begin(const char *statement);

    PostgresUriMask uriMask;
    PostgresConnection connection;
    // The deadline of a round trip, of which the settling of an unknown
    // outcome takes parts.
    int fullDeadline;
    // Whether each checkout raises synchronous_commit to on.
    bool raiseDurability = false;
    // The server process of a connection lost while it may have been
    // committing a checkout, until it is known to be gone.
    std::string lostProcess;
};
