#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ledger/Ledger.h"
#include "ledger/postgres/PostgresConnection.h"
#include "ledger/postgres/PostgresUriMask.h"

// The ledger in a PostgreSQL database, for shops on several machines. A
// checkout is one transaction, sent as one pipeline: the order goes in under
// its checkout key, then takes the next number from the counter's row, which
// stays locked only until the commit. A lost connection is made again at the
// next operation, so a server restart costs a checkout at most.
class PostgresLedger : public Ledger {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr int defaultLockTimeoutMilliseconds = 5000;
    // A shop's next checkout is a new customer's, seconds or minutes later:
    // the connection goes back to the server when a checkout ends.
    static constexpr std::chrono::milliseconds defaultIdleTime{0};
    static constexpr int defaultDeadlineMilliseconds =
        PostgresConnection::defaultDeadlineMilliseconds;

    // The longest that record(), or findCheckout(), keeps its caller waiting:
    // a deadline for the send, and half of one more for sending again and
    // settling the outcome when the first send's is unknown.
    static constexpr std::chrono::milliseconds longestWait(int deadlineMilliseconds) {
        return std::chrono::milliseconds(deadlineMilliseconds + deadlineMilliseconds / 2);
    }

    // `uri` is a libpq connection URI (its scheme in any case) or a
    // keyword/value connection string; the password may also come from
    // PGPASSWORD or ~/.pgpass, as libpq reads them. Every round trip to the
    // server waits `deadlineMilliseconds` at most. With `namedStatements`
    // false the checkout's statements are not prepared by name (for a pool
    // that does not keep them from one transaction to the next).
    // A checkout's connection is kept for the next one for `idleTime`, and
    // closed after that.
    explicit PostgresLedger(const std::string &uri,
                            int lockTimeoutMilliseconds = defaultLockTimeoutMilliseconds,
                            int deadlineMilliseconds = defaultDeadlineMilliseconds,
                            bool namedStatements = true,
                            std::chrono::milliseconds idleTime = defaultIdleTime);

    // Connects and checks the ledger's schema, connecting again within the
    // deadline when the connection is lost meanwhile; for the shop the
    // connection is then closed, for the operator's view it is kept for the
    // read. With LedgerAccess::createWhenMissing a database without a ledger
    // is given one, and this login must be able to record orders; with
    // LedgerAccess::upgradeExisting an older schema is upgraded. Every
    // failure message starts with the URI, and no message holds its password.
    LedgerStatus open(LedgerAccess access);

    // A checkout that finds the server unable to keep named statements (a
    // pool in transaction mode) is sent again at once without them, which
    // its key makes safe, and the operator is told once in a note.
    // When the first send's outcome is unknown (its connection broke, or its
    // deadline passed, before COMMIT's answer), the order is sent again at
    // once under its key, and the operator is told in a note; what could
    // not be found out is outcomeUnknown(). Orders without a key are refused.
    LedgerStatus record(const LedgerOrder &order, int &invoiceNumber) override;
    LedgerStatus findCheckout(const std::string &checkoutKey, int &invoiceNumber) override;
    LedgerStatus readOrders(const LedgerRange &range, const LedgerOrderSink &sink) override;
    using Ledger::readOrders;
    // The orders go in round trips of a few hundred, each with a deadline
    // of its own far beyond a checkout's, in one transaction that locks out
    // every checkout until it ends; it begins only with the first orders,
    // since a source may take longer than the deadline to send them.
    LedgerStatus importOrders(const LedgerOrderSource &source) override;
    LedgerStatus markMoved(const std::string &newLocation) override;
    // Also the server's role and its synchronous standbys; a standby, or a
    // login that may not record orders, cannot take them.
    LedgerStatus describe(LedgerHealth &health) override;
    std::optional<std::chrono::milliseconds> releaseIdle() override;

  private:
    // Why the counter stands at its limit: the ledger moved, or is full.
    std::string whyFull();
    LedgerStatus connectOnOpen(LedgerAccess access);
    // A note for the operator: whether the server's commits wait for a
    // synchronous standby, which keeps the orders on a second machine.
    void tellStandbyState(LedgerStatus &status);
    LedgerStatus failure(const std::string &doing, const LedgerStatus &cause) const;
    // A send, and the settling of earlier ones when it fails.
    LedgerStatus attempt(const LedgerOrder &order, Clock::time_point until, int &invoiceNumber);
    LedgerStatus send(const LedgerOrder &order, Clock::time_point until, int &invoiceNumber);
    LedgerStatus sendAgain(const LedgerOrder &order, const LedgerStatus &first,
                           Clock::time_point until, int &invoiceNumber);
    LedgerStatus settle(const std::string &checkoutKey, Clock::time_point until, int &found);
    LedgerStatus endLostProcesses(Clock::time_point until);
    LedgerStatus settledFailure(const std::string &checkoutKey, const LedgerStatus &failed,
                                Clock::time_point until, int &invoiceNumber);
    LedgerStatus recordedBefore(const std::string &checkoutKey, Clock::time_point until,
                                int &invoiceNumber);
    LedgerStatus lookUp(const std::string &checkoutKey, Clock::time_point until, int &number);
    // Connects again first when the connection was lost or ended.
    LedgerStatus reconnectIfLost(Clock::time_point until);
    void forgetLostProcessesUnlessOf(const std::string &checkoutKey);

    PostgresUriMask uriMask;
    PostgresConnection connection;
    // Whether libpq may connect to another server when this one is gone.
    bool severalHosts;
    // The server processes that were sent the unsettled order on a
    // connection that was lost before COMMIT's answer, until each is known
    // to have ended: until then, any of them may still commit it.
    std::vector<PostgresServerProcess> lostProcesses;
    // The key of the order that they were sent.
    std::string lostKey;
    // Whether the connection stopped naming statements and the operator
    // has not been told yet.
    bool poolNoteDue = false;
};
