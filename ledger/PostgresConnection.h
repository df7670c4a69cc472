#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ledger/LedgerStatus.h"
#include "ledger/PostgresHandles.h"

// One value sent with a statement as a parameter, never as part of its text:
// a number in decimal, a text, or bytes as they are (for bytea columns).
struct PostgresValue {
    std::string content;
    bool binary = false;

    static PostgresValue number(std::int64_t value) { return {std::to_string(value), false}; }
    static PostgresValue text(std::string value) { return {std::move(value), false}; }
    static PostgresValue bytes(std::string value) { return {std::move(value), true}; }
};

// A libpq connection to the ledger's database that can be made again after
// it was lost. Failure messages are libpq's or the server's reason on one
// line.
class PostgresConnection {
  public:
    PostgresConnection(std::string uri, int lockTimeoutMilliseconds);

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

    // Ends the open transaction without its changes; quiet when the
    // connection is gone, since the server has then dropped it already.
    void rollback();

  private:
    std::string uri;
    int lockTimeoutMilliseconds;
    PgConnection handle;
};
