#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ledger/LedgerStatus.h"
#include "ledger/postgres/PostgresHandles.h"
#include "ledger/postgres/PostgresUriMask.h"
#include "ledger/postgres/PostgresValue.h"

// A statement and the values of its parameters $1, $2, ...
struct PostgresStatement {
    // Null for a sync point: the server answers everything before it and
    // says it is ready, inside the transaction, before it reads on.
    const char *sql;
    std::vector<PostgresValue> values;
    // The name under which every connection prepares it, planning it once;
    // null for a statement that the server plans each time it is sent.
    const char *prepared = nullptr;

    static PostgresStatement syncPoint() { return {nullptr, {}}; }
    bool isSyncPoint() const { return sql == nullptr; }
};

// The server process behind a connection, by its id and its start, which no
// later process shares.
struct PostgresServerProcess {
    std::string pid;
    // Seconds since the epoch, as the server writes them.
    std::string started;
};

// A libpq connection to the ledger's database that can be made again after
// it was lost. Every round trip, the connection's own included, has a
// deadline: past it the connection is given up, so that no server that
// stopped answering can hold a shop. Failure messages are libpq's or the
// server's reason on one line, with every password of the location masked.
class PostgresConnection {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr int defaultDeadlineMilliseconds = 10000;

    // With `namedStatements` false, no statement is prepared by name (a
    // connection pool that hands each transaction to another server
    // connection cannot keep them) and each is planned where it is sent.
    // With it true, the connection stops naming statements for good once
    // the server answers like such a pool (see stoppedNamingStatements()).
    // `uri` is the location as the operator gave it, its scheme in any case.
    PostgresConnection(const std::string &uri, int lockTimeoutMilliseconds,
                       int deadlineMilliseconds = defaultDeadlineMilliseconds,
                       bool namedStatements = true);

    // Connects afresh (dropping the old connection, if any), through libpq's
    // own reading of the URI, so that a list of hosts and
    // target_session_attrs work as libpq documents them, by `until`; a
    // server whose connection slots are all taken is tried again until
    // then. Statements with a name are prepared on it when a pipeline first
    // sends them.
    LedgerStatus connect(Clock::time_point until);
    LedgerStatus connect() { return connect(deadlineFromNow()); }

    // One round trip's deadline, from now.
    Clock::time_point deadlineFromNow() const;

    // The first statements of every transaction of the ledger's: `begin`,
    // then the settings that the ledger relies on, local to the transaction
    // so that a pool never lends them to another client and no setting of
    // the login's or the database's changes them: lock waits give up after
    // the lock timeout; no statement timeout, since the shop's own deadline
    // bounds every wait, and a commit that waits for a synchronous standby
    // must not be cut short (the server would report it committed); a
    // session left idle inside a transaction (its shop gone or cut off) is
    // ended after the deadline, so that no row stays locked for longer; and
    // a commit waits for the disk and a synchronous standby's at least.
    std::vector<PostgresStatement> transactionStart(const char *begin) const;

    // Returns true iff the connection was made and is not known to be lost.
    bool connected() const;

    // Returns false, dropping the connection, when it is not connected or
    // the server has sent word of ending the idle session; looks without
    // waiting.
    bool stillOpen();

    int deadline() const { return deadlineMilliseconds; }
    // Closes the connection; the next operation that needs one connects
    // afresh.
    void close();

    // A connection left unused for `time` is closed at the next
    // closeIfIdle(). Until this is set, that is a day.
    void setIdleTime(std::chrono::milliseconds time) { idleTime = time; }

    // The connection's idle time counts from now.
    void markUsed() { lastUse = std::chrono::steady_clock::now(); }

    // Closes the connection when it has been unused for the idle time, since
    // it was made or last marked used. Returns how long until it would be
    // closed, or nothing when there is none open (any more).
    std::optional<std::chrono::milliseconds> closeIfIdle();

    // Runs one statement with `values` as its parameters $1, $2, ...
    LedgerStatus execute(const char *sql, const std::vector<PostgresValue> &values = {});

    // Runs several statements of the ledger's own, which take no values,
    // by `until`.
    LedgerStatus executeScript(const char *sql, Clock::time_point until);
    LedgerStatus executeScript(const char *sql) { return executeScript(sql, deadlineFromNow()); }

    // Like execute, and hands over the rows that the statement returned.
    LedgerStatus query(const char *sql, const std::vector<PostgresValue> &values, PgResult &rows);

    // Like query, and hands the rows to `eachRow` one at a time as they
    // arrive (libpq's single-row mode), so that memory holds one row however
    // many there are. When `eachRow` returns false the rest are not read, and
    // the connection is dropped (the next operation connects again), since
    // only reading them all would make it usable again. The first row may
    // take `firstRowMilliseconds` when that is longer than the deadline (a
    // server sorts every row before it sends the first); each row after it
    // has the deadline.
    LedgerStatus queryRows(const char *sql, const std::vector<PostgresValue> &values,
                           const std::function<bool(const PGresult *row)> &eachRow,
                           int firstRowMilliseconds = 0);

    // Sends `statements` at once and then waits for their results by
    // `until`, all in one round trip to the server; hands over, in order,
    // the result of each statement (and sync point) that answered. Once one
    // fails the server skips the rest up to the next sync point (in a
    // transaction, a COMMIT after that rolls it back). When the connection
    // was lost or `until` passed before every answer, lost() says so and
    // `results` holds only those that arrived.
    LedgerStatus pipeline(const std::vector<PostgresStatement> &statements,
                          std::vector<PgResult> &results, Clock::time_point until);
    LedgerStatus pipeline(const std::vector<PostgresStatement> &statements,
                          std::vector<PgResult> &results) {
        return pipeline(statements, results, deadlineFromNow());
    }

    // Returns true iff the last round trip ended without all of its answers:
    // the connection broke or the deadline passed. It is then closed.
    bool lost() const { return lostAnswers; }

    // Returns true iff the last round trip found a named statement missing
    // where it was prepared, or prepared already where it never was: the
    // server connection behind this one changes between transactions (a
    // pool in transaction mode). From then on no statement is prepared by
    // name, on this connection or any made again.
    bool stoppedNamingStatements() const { return namesGaveOut; }

    // The server process of the connection last made; empty before the
    // first connection.
    const PostgresServerProcess &serverProcess() const { return process; }

    // Ends the open transaction without its changes; quiet when the
    // connection is gone, since the server has then dropped it already.
    void rollback();

  private:
    // What one answer of a round trip is for: a statement (the named
    // statement `runs`, or one sent with its text), the preparation of the
    // named statement `prepares`, or a sync point.
    struct Answer {
        const char *prepares = nullptr;
        bool sync = false;
        const char *runs = nullptr;
    };

    LedgerStatus startConnection(Clock::time_point until);
    LedgerStatus setUpSession(Clock::time_point until);
    LedgerStatus connectOnce(Clock::time_point until);
    bool send(const PostgresStatement &statement);
    bool prepareFirst(const PostgresStatement &statement, bool &sent);
    void keepStatementAnswers(const std::vector<Answer> &answers, std::vector<PgResult> &results);
    void stopNamingWhereNamesGiveOut(const std::vector<Answer> &answers,
                                     const std::vector<PgResult> &results);
    LedgerStatus roundTrip(const std::vector<PostgresStatement> &statements, bool asPipeline,
                           std::vector<PgResult> &results, Clock::time_point until);
    LedgerStatus receive(const std::vector<Answer> &answers, bool asPipeline,
                         std::vector<PgResult> &results, Clock::time_point until);
    LedgerStatus loseConnection(const PGresult *result);
    LedgerStatus failed(std::string text) const;

    std::string uri;
    int lockTimeoutMilliseconds;
    int deadlineMilliseconds;
    // A host that answers nothing at all, not even a refusal (its machine
    // died, say), holds a connection attempt until the TCP user timeout,
    // which Linux applies to the handshake too. A quarter of the deadline
    // leaves the rest of it to the next host of a URI of several, where a
    // standby promoted since may be waiting; it also bounds how long data
    // sent on a connection may go unacknowledged.
    int silentHostMilliseconds;
    bool namedStatements;
    // Whether libpq can read the location at all; one it cannot is never
    // tried again.
    bool parses;
    PostgresUriMask mask;
    // The names of the statements prepared on this connection.
    std::set<std::string> preparedHere;
    PgConnection handle;
    bool lostAnswers = false;
    bool namesGaveOut = false;
    PostgresServerProcess process;
    // Whether the session's synchronous_commit waits for less than "on":
    // "off" and "local" wait for no standby or no disk at all, and
    // "remote_write" takes a standby's write without its flush, which an
    // operating system crash of the standby loses.
    bool raiseDurability = false;
    std::chrono::milliseconds idleTime = std::chrono::hours(24);
    std::chrono::steady_clock::time_point lastUse;
};
