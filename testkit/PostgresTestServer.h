#pragma once

#include <string>
#include <vector>

#include "Subprocess.h"

// A throwaway PostgreSQL server, started and removed by postgres-server.sh:
// either the one that the test set-up (a CTest fixture) started for every
// test, or a private one that a test or the benchmark starts, stops and
// restarts itself. It listens on a Unix socket in its own folder only; the
// login postgres needs no password there.
class PostgresTestServer {
  public:
    // The server of the test set-up, as its state file describes it.
    static const PostgresTestServer &shared();

    enum class Ownership {
        // Starts a server of its own, removed when this goes away.
        startAndRemove,
        // Uses the server that the state file describes, started by another.
        useStarted,
    };

    // The server whose state file is `stateFile`. With startAndRemove, throws
    // when no server can be started; `maxConnections` above zero is then its
    // max_connections instead of the script's default.
    explicit PostgresTestServer(std::string stateFile,
                                Ownership ownership = Ownership::startAndRemove,
                                int maxConnections = 0);
    ~PostgresTestServer();
    PostgresTestServer(const PostgresTestServer &) = delete;
    PostgresTestServer &operator=(const PostgresTestServer &) = delete;

    // Empty when the server runs; otherwise why there is none.
    const std::string &unavailableReason() const { return reason; }

    // The folder of the server's Unix socket.
    const std::string &folder() const { return socketFolder; }

    // Creates a new, empty database and returns its name.
    std::string createDatabase() const;

    // The URI of `database` for `userPart` (a login, with ":password" if it
    // is to be given).
    std::string uri(const std::string &database, const std::string &userPart = "postgres") const;

    // Runs `sql` in `database` as the login postgres; throws on failure.
    void administer(const std::string &database, const std::string &sql) const;

    // Runs the query `sql` in `database` as the login postgres and returns
    // the first column of its rows, as text; throws on failure.
    std::vector<std::string> column(const std::string &database, const std::string &sql) const;

    // The folder of the server's Unix socket.
    const std::string &socket() const { return socketFolder; }

    // The path of the server's program `name` (pgbench, say).
    std::string program(const std::string &name) const;

    // Stops the server, keeping its databases, and starts it again.
    void stop() const;
    void start() const;
    // Stops the server at once, as a power cut would: what it had not yet
    // written to its disk is gone when it starts again.
    void crash() const;

    // Returns true when CI=true: then a test that needs a server and has
    // none fails instead of being skipped.
    static bool required();

  private:
    void readState();
    // Runs postgres-server.sh `command` with `settings` in its environment.
    void runScript(const std::string &command, const subprocess::Environment &settings = {}) const;

    std::string stateFile;
    bool owned = false;
    std::string socketFolder;
    std::string reason;
};

// Skips the running test when `server` is unavailable, or fails it when a
// server is required. For a GoogleTest test body or SetUp.
#define SHOP_REQUIRE_POSTGRES(server)                                                 \
    do {                                                                              \
        if (!(server).unavailableReason().empty()) {                                  \
            if (PostgresTestServer::required()) {                                     \
                FAIL() << "no PostgreSQL server: " << (server).unavailableReason();   \
            }                                                                         \
            GTEST_SKIP() << "no PostgreSQL server: " << (server).unavailableReason(); \
        }                                                                             \
    } while (false)
