#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ledger/LedgerStatus.h"
#include "ledger/PostgresHandles.h"
#include "ledger/PostgresUriMask.h"
#include "ledger/PostgresValue.h"

// A statement and the values of its parameters $1, $2, ...
struct PostgresStatement {
    const char *sql;
    std::vector<PostgresValue> values;
    // The name under which every connection prepares it, planning it once;
    // null for a statement that the server plans each time it is sent.
    const char *prepared = nullptr;
};

// A libpq connection to the ledger's database that can be made again after
// it was lost. Every round trip, the connection's own included, has a
// deadline: past it the connection is given up, so that no server that
// stopped answering can hold a shop. Failure messages are libpq's or the
// server's reason on one line, with every password of the location masked.
class PostgresConnection {
  public:
    static constexpr int defaultDeadlineMilliseconds = 10000;

    // With `namedStatements` false, no statement is prepared by name (a
    // connection pool that hands each transaction to another server
    // connection cannot keep them) and each is planned where it is sent.
    // `uri` is the location as the operator gave it, its scheme in any case.
    PostgresConnection(const std::string &uri, int lockTimeoutMilliseconds,
                       int deadlineMilliseconds = defaultDeadlineMilliseconds,
                       bool namedStatements = true);

    // Connects afresh (dropping the old connection, if any), through libpq's
    // own reading of the URI, so that a list of hosts and
    // target_session_attrs work as libpq documents them; makes every lock
    // wait give up after the lock timeout. Statements with a name are prepared
    // on it when a pipeline first sends them.
    LedgerStatus connect();

    // Returns true iff the connection was made and is not known to be lost.
    bool connected() const;

    // Returns false, dropping the connection, when it is not connected or
    // the server has sent word of ending the idle session; looks without
    // waiting.
    bool stillOpen();

    // The deadline of each round trip from now on.
    void setDeadline(int milliseconds) { deadlineMilliseconds = milliseconds; }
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

    // Runs several statements of the ledger's own, which take no values.
    LedgerStatus executeScript(const char *sql);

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

    // Sends `statements` at once and then waits for their results, all in
    // one round trip to the server; hands over, in order, the result of each
    // statement that answered. Once one fails the server skips the rest (in
    // a transaction, it is then to be rolled back). When the connection was
    // lost or the deadline passed before every answer, lost() says so and
    // `results` holds only those that arrived.
    LedgerStatus pipeline(const std::vector<PostgresStatement> &statements,
                          std::vector<PgResult> &results);

    // Returns true iff the last round trip ended without all of its answers:
    // the connection broke or the deadline passed. It is then closed.
    bool lost() const { return lostAnswers; }

    // The server process of the connection last made, as "pid start-time",
    // which no later process shares; empty before the first connection.
    const std::string &serverProcess() const { return process; }

    // The session's synchronous_commit when the connection was made.
    const std::string &synchronousCommitSetting() const { return synchronousCommit; }

    // Ends the open transaction without its changes; quiet when the
    // connection is gone, since the server has then dropped it already.
    void rollback();

  private:
    LedgerStatus startConnection();
    LedgerStatus setUpSession();
    LedgerStatus connectOnce();
    bool send(const PostgresStatement &statement);
    bool prepareFirst(const PostgresStatement &statement, bool &sent);
    void keepStatementAnswers(const std::vector<const char *> &answers,
                              std::vector<PgResult> &results);
    LedgerStatus roundTrip(const std::vector<PostgresStatement> &statements, bool asPipeline,
                           std::vector<PgResult> &results);
    LedgerStatus receive(std::size_t statements, bool asPipeline, std::vector<PgResult> &results);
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
    std::string process;
    std::string synchronousCommit;
    std::chrono::milliseconds idleTime = std::chrono::hours(24);
    std::chrono::steady_clock::time_point lastUse;
};
