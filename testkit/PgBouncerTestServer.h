#pragma once

#include <string>

#include "PostgresTestServer.h"

// A throwaway PgBouncer in transaction pooling mode in front of a throwaway
// PostgreSQL server, started and removed by pgbouncer.sh: every database of
// the server, reached through a pool of a fixed number of server connections
// per database. It listens on a Unix socket in its own folder only.
class PgBouncerTestServer {
  public:
    // Starts one in front of `server` (which must be available) with
    // `poolSize` server connections per database; its state goes to
    // `stateFile`. Throws when one should start and cannot.
    PgBouncerTestServer(const PostgresTestServer &server, std::string stateFile, int poolSize);
    ~PgBouncerTestServer();
    PgBouncerTestServer(const PgBouncerTestServer &) = delete;
    PgBouncerTestServer &operator=(const PgBouncerTestServer &) = delete;

    // Empty when it runs; otherwise why there is none.
    const std::string &unavailableReason() const { return reason; }

    // The URI of `database` through the pool, for the login postgres, with
    // `parameters` ("name=value&...") added to its query.
    std::string uri(const std::string &database, const std::string &parameters = "") const;

  private:
    std::string stateFile;
    std::string socketFolder;
    std::string reason;
};
