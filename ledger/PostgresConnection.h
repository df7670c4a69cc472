#pragma once

#include <functional>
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
};

// A libpq connection to the ledger's database that can be made again after
// it was lost. Failure messages are libpq's or the server's reason on one
// line, with every password of the location masked.
class PostgresConnection {
  public:
    // `uri` is the location as the operator gave it, its scheme in any case.
    PostgresConnection(const std::string &uri, int lockTimeoutMilliseconds);

    // Connects afresh (dropping the old connection, if any) and makes every
    // lock wait give up after the lock timeout.
    LedgerStatus connect();

    // Returns true iff the connection was made and is not known to be lost.
    bool connected() const;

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
    // only reading them all would make it usable again.
    LedgerStatus queryRows(const char *sql, const std::vector<PostgresValue> &values,
                           const std::function<bool(const PGresult *row)> &eachRow);

    // Sends `statements` at once and then waits for their results, all in
    // one round trip to the server; hands over each statement's rows, in
    // order. Once one fails the server skips the rest (in a transaction, it
    // is then to be rolled back).
    LedgerStatus pipeline(const std::vector<PostgresStatement> &statements,
                          std::vector<PgResult> &results);

    // Ends the open transaction without its changes; quiet when the
    // connection is gone, since the server has then dropped it already.
    void rollback();

  private:
    bool send(const PostgresStatement &statement);
    LedgerStatus receive(std::size_t statements, std::vector<PgResult> &results);
    LedgerStatus failed(std::string text) const;

    std::string uri;
    int lockTimeoutMilliseconds;
    PostgresUriMask mask;
    PgConnection handle;
};
