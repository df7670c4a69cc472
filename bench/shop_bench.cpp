// The benchmark's entry: times the real shop program on generated catalogues
// and prints the table. It reports; it never fails on slow figures, only on
// a dialogue that did not print what it must.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "Benchmark.h"
#include "ConnectionBenchmark.h"
#include "LedgerBenchmark.h"
#include "OrdersBenchmark.h"
#include "StartupBenchmark.h"

namespace {

int usage() {
    std::cerr << "usage: shop_bench [--smoke] [--ledger | --startup | --connections | --orders]\n"
                 "                  [--runs N] [--postgres STATE_FILE]\n"
                 "  --smoke      only the 10000-product catalogue, and fewer checkouts\n"
                 "  --ledger     only the checkouts on a ledger, no catalogue\n"
                 "  --startup    only the start-up and the idle shop\n"
                 "  --connections only what PostgreSQL connections cost (needs --postgres)\n"
                 "  --orders     only shop orders on a ledger of a million orders\n"
                 "  --runs N     runs a scenario, the median counts (default 5, at least 1)\n"
                 "  --postgres STATE_FILE\n"
                 "               also a PostgreSQL ledger, on the server that\n"
                 "               tests/support/postgres-server.sh started with STATE_FILE\n";
    return 2;
}

// The server that `stateFile` describes, or null, having said why, when
// there is none; `required` then says whether that fails the run.
std::unique_ptr<PostgresTestServer> postgresServer(const std::string &stateFile, bool &required) {
    required = false;
    if (stateFile.empty()) {
        return nullptr;
    }
    auto server =
        std::make_unique<PostgresTestServer>(stateFile, PostgresTestServer::Ownership::useStarted);
    if (server->unavailableReason().empty()) {
        return server;
    }
    std::cout << "\nPostgreSQL ledger not measured: " << server->unavailableReason() << '\n';
    required = PostgresTestServer::required();
    return nullptr;
}

// Where there is a server, a primary with its synchronous standby too, of
// the benchmark's own; null, having said why, when there is none.
std::unique_ptr<PostgresReplicas> postgresReplicas(bool wanted) {
    if (!wanted) {
        return nullptr;
    }
    auto replicas = std::make_unique<PostgresReplicas>();
    if (replicas->unavailableReason().empty()) {
        return replicas;
    }
    std::cout << "\nPostgreSQL standby not measured: " << replicas->unavailableReason() << '\n';
    return nullptr;
}

}  // namespace

int main(int argc, char **argv) {
    bool smoke = false;
    bool ledgerOnly = false;
    bool startupOnly = false;
    bool connectionsOnly = false;
    bool ordersOnly = false;
    int runs = 5;
    std::string postgresState;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            smoke = true;
        } else if (std::strcmp(argv[i], "--ledger") == 0) {
            ledgerOnly = true;
        } else if (std::strcmp(argv[i], "--startup") == 0) {
            startupOnly = true;
        } else if (std::strcmp(argv[i], "--connections") == 0) {
            connectionsOnly = true;
        } else if (std::strcmp(argv[i], "--orders") == 0) {
            ordersOnly = true;
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
            if (runs < 1) {
                return usage();
            }
        } else if (std::strcmp(argv[i], "--postgres") == 0 && i + 1 < argc) {
            postgresState = argv[++i];
        } else {
            return usage();
        }
    }
    try {
        if (ordersOnly) {
            bool required = false;
            std::unique_ptr<PostgresTestServer> postgres = postgresServer(postgresState, required);
            return OrdersBenchmark(SHOP_PROGRAM_PATH, smoke ? 10000 : 1000000, 3, postgres.get())
                               .run(std::cout) &&
                           !required
                       ? 0
                       : 1;
        }
        if (!ledgerOnly && !startupOnly && !connectionsOnly &&
            !Benchmark(SHOP_PROGRAM_PATH, FLOOR_PROGRAM_PATH, runs).run(smoke, std::cout)) {
            return 1;
        }
        bool postgresRequired = false;
        std::unique_ptr<PostgresTestServer> postgres =
            postgresServer(postgresState, postgresRequired);
        if (!ledgerOnly && !connectionsOnly &&
            !StartupBenchmark(SHOP_PROGRAM_PATH, EMPTY_PROGRAM_PATH, postgres.get(), smoke ? 5 : 41)
                 .run(std::cout)) {
            return 1;
        }
        if (startupOnly) {
            return postgresRequired ? 1 : 0;
        }
        std::unique_ptr<PostgresReplicas> replicas =
            postgresReplicas(postgres != nullptr && !connectionsOnly);
        if (!connectionsOnly &&
            !LedgerBenchmark(SHOP_PROGRAM_PATH, smoke ? 640 : 3200, postgres.get(), replicas.get())
                 .run(std::cout)) {
            return 1;
        }
        if (postgres != nullptr &&
            !ConnectionBenchmark(SHOP_PROGRAM_PATH, *postgres, smoke ? 160 : 1600).run(std::cout)) {
            return 1;
        }
        if (connectionsOnly) {
            return postgresRequired ? 1 : 0;
        }
        if (!ledgerOnly && !OrdersBenchmark(SHOP_PROGRAM_PATH, smoke ? 10000 : 1000000,
                                            smoke ? 1 : 3, postgres.get())
                                .run(std::cout)) {
            return 1;
        }
        return postgresRequired ? 1 : 0;
    } catch (const std::exception &error) {
        std::cerr << "shop_bench: " << error.what() << '\n';
        return 1;
    }
}
