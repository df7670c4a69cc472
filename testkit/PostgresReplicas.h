#pragma once

#include <string>
#include <vector>

#include "PostgresTestServer.h"
#include "ScratchDirectory.h"

// A throwaway primary PostgreSQL server and its synchronous standby, started
// by postgres-replicas.sh in a private folder and removed with it when this
// goes away: the standby is made with pg_basebackup -R and every commit on
// the primary returns only once the standby has it. Each listens on a Unix
// socket in a folder of its own, and, given a network, on an address in a
// network namespace as well. The login postgres needs no password.
class PostgresReplicas {
  public:
    enum class Server { primary, standby };

    // Where the servers run when they are to be reached over TCP: network
    // namespaces that the caller made, an address in each, and the subnet of
    // both (as 10.1.2.0/24), from which the login postgres is trusted.
    struct Network {
        std::string primaryNamespace;
        std::string standbyNamespace;
        std::string primaryAddress;
        std::string standbyAddress;
        std::string subnet;
    };

    // Starts both servers, on Unix sockets only when `network` is null. When
    // no server can be run here, unavailableReason says why.
    explicit PostgresReplicas(const Network *network = nullptr);
    ~PostgresReplicas();
    PostgresReplicas(const PostgresReplicas &) = delete;
    PostgresReplicas &operator=(const PostgresReplicas &) = delete;

    // Empty when the servers run; otherwise why there are none.
    const std::string &unavailableReason() const { return reason; }

    // The folder of `server`'s Unix socket.
    std::string socketFolder(Server server) const;

    // A multi-host URI of `database` that names the servers' sockets in the
    // order `servers` gives, with `parameters` ("target_session_attrs=
    // read-write", say) after them.
    std::string uri(const std::string &database, const std::vector<Server> &servers,
                    const std::string &parameters) const;

    // Creates a new, empty database on the primary and returns its name once
    // the standby can be connected to it too.
    std::string createDatabase() const;

    // Runs `sql` in `database` on `server` as the login postgres; throws on
    // failure.
    void administer(Server server, const std::string &database, const std::string &sql) const;

    // Stops `server` with pg_ctl's `mode` ("fast" or "immediate"), starts it
    // again, or promotes the standby to a primary; throws on failure.
    void stop(Server server, const std::string &mode) const;
    void start(Server server) const;
    void promote(Server server) const;

  private:
    void waitUntilTheStandbyHas(const std::string &database) const;
    void run(const std::vector<std::string> &arguments, const Network *network = nullptr) const;

    ScratchDirectory state;
    std::string stateFile;
    std::string folder;
    std::string reason;
};

// Skips the running test when `replicas` are unavailable, or fails it when a
// server is required (CI=true). For a GoogleTest test body or SetUp.
#define SHOP_REQUIRE_REPLICAS(replicas)                                                  \
    do {                                                                                 \
        if (!(replicas).unavailableReason().empty()) {                                   \
            if (PostgresTestServer::required()) {                                        \
                FAIL() << "no PostgreSQL servers: " << (replicas).unavailableReason();   \
            }                                                                            \
            GTEST_SKIP() << "no PostgreSQL servers: " << (replicas).unavailableReason(); \
        }                                                                                \
    } while (false)
