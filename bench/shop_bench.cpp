// The benchmark's entry: times the real shop program on generated catalogues
// and prints the table. It reports; it never fails on slow figures, only on
// a dialogue that did not print what it must.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include "Benchmark.h"
#include "ConnectionBenchmark.h"
#include "LedgerBenchmark.h"
#include "OrdersBenchmark.h"
#include "StartupBenchmark.h"

namespace {

// Goes to standard error, so that a redirected table stays free of it, and returns 2 for main to
// pass on, which tells a misunderstood command line from the 1 of a failed run.
int usage() {
    std::cerr
        << "usage: shop_bench [--smoke]\n"
           "                  [--catalogue | --ledger | --startup | --connections | --orders]\n"
           "                  [--runs N] [--postgres STATE_FILE]\n"
           "  --smoke      only the 10000-product catalogue, and fewer checkouts\n"
           "  --catalogue  only the catalogue table\n"
           "  --ledger     only the checkouts on a ledger, no catalogue\n"
           "  --startup    only the start-up and the idle shop\n"
           "  --connections only what PostgreSQL connections cost (needs --postgres)\n"
           "  --orders     only shop orders on a ledger of a million orders\n"
           "  --runs N     runs a scenario, the median counts (default 5, at least 1)\n"
           "  --postgres STATE_FILE\n"
           "               also a PostgreSQL ledger, on the server that\n"
           "               testkit/postgres-server.sh started with STATE_FILE\n";
    return 2;
}

// The server that `stateFile` describes, or null, having said why, when
// there is none; `required` then says whether that fails the run.
std::unique_ptr<PostgresTestServer> postgresServer(const std::string &stateFile, bool &required) {
    // Cleared before the first return, so that a run without --postgres cannot fail for want of a
    // server.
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
    // Asked only once the server has proved unavailable: a working one leaves `required` false, so
    // the caller can turn it into an exit code without looking at the pointer.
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

// What the command line asks for.
struct Choice {
    // parse lets several switches be set at once; main decides by the order of its tests, so
    // --orders wins over the other four.
    bool smoke = false;
    bool catalogueOnly = false;
    bool ledgerOnly = false;
    bool startupOnly = false;
    bool connectionsOnly = false;
    bool ordersOnly = false;
    // Goes to the catalogue benchmark alone; the others get fixed counts that depend at most on
    // --smoke.
    int runs = 5;
    std::string postgresState;
};

// Returns false for a command line that is not understood.
bool parse(int argc, char **argv, Choice &choice) {
    // Pairs each plain switch with the field it sets, so a new one needs a row here, a field in
    // Choice and a line in usage().
    const std::pair<const char *, bool *> flags[] = {{"--smoke", &choice.smoke},
                                                     {"--catalogue", &choice.catalogueOnly},
                                                     {"--ledger", &choice.ledgerOnly},
                                                     {"--startup", &choice.startupOnly},
                                                     {"--connections", &choice.connectionsOnly},
                                                     {"--orders", &choice.ordersOnly}};
    for (int i = 1; i < argc; ++i) {
        auto flag = std::find_if(std::begin(flags), std::end(flags), [&](const auto &one) {
            return std::strcmp(argv[i], one.first) == 0;
        });
        if (flag != std::end(flags)) {
            *flag->second = true;
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            // The ++i steps over the value, so that the loop does not take it for a switch. atoi
            // gives 0 for text without a leading number, so "--runs x" is refused below just as
            // "--runs 0" is.
            choice.runs = std::atoi(argv[++i]);
            if (choice.runs < 1) {
                return false;
            }
        } else if (std::strcmp(argv[i], "--postgres") == 0 && i + 1 < argc) {
            // An empty value counts as no server asked for, since postgresServer returns null for
            // it without a message.
            choice.postgresState = argv[++i];
        } else {
            // Also reached when --runs or --postgres comes last, because i + 1 < argc then fails
            // and there is no value to read.
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    Choice choice;
    if (!parse(argc, argv, choice)) {
        return usage();
    }
    try {
        // Orders alone are settled before the rest. The third argument stays 3 here even with
        // --smoke, where the full run below passes 1.
        if (choice.ordersOnly) {
            bool required = false;
            std::unique_ptr<PostgresTestServer> postgres =
                postgresServer(choice.postgresState, required);
            // run() stands left of the &&, so the orders are measured even when a required server
            // is missing; the exit code is 0 only when both conditions hold.
            return OrdersBenchmark(SHOP_PROGRAM_PATH, choice.smoke ? 10000 : 1000000, 3,
                                   postgres.get())
                               .run(std::cout) &&
                           !required
                       ? 0
                       : 1;
        }
        if (!choice.ledgerOnly && !choice.startupOnly && !choice.connectionsOnly &&
            !Benchmark(SHOP_PROGRAM_PATH, FLOOR_PROGRAM_PATH, STREAM_FLOOR_PROGRAM_PATH,
                       choice.runs)
                 .run(choice.smoke, std::cout)) {
            return 1;
        }
        // Returns before a server is looked for, so --postgres has no effect on the catalogue
        // table alone.
        if (choice.catalogueOnly) {
            return 0;
        }
        // Kept to the end: without a required server the other tables are still measured, and the
        // run then ends with 1.
        bool postgresRequired = false;
        std::unique_ptr<PostgresTestServer> postgres =
            postgresServer(choice.postgresState, postgresRequired);
        if (!choice.ledgerOnly && !choice.connectionsOnly &&
            !StartupBenchmark(SHOP_PROGRAM_PATH, EMPTY_PROGRAM_PATH, postgres.get(),
                              choice.smoke ? 5 : 41)
                 .run(std::cout)) {
            return 1;
        }
        if (choice.startupOnly) {
            return postgresRequired ? 1 : 0;
        }
        // Only the ledger benchmark takes the standby, so none is set up for --connections or
        // without a server. Declared after `postgres`, it is destroyed first.
        std::unique_ptr<PostgresReplicas> replicas =
            postgresReplicas(postgres != nullptr && !choice.connectionsOnly);
        if (!choice.connectionsOnly &&
            !LedgerBenchmark(SHOP_PROGRAM_PATH, choice.smoke ? 640 : 3200, postgres.get(),
                             replicas.get())
                 .run(std::cout)) {
            return 1;
        }
        // The benchmark takes a reference, so the null test must come first. With a server this
        // part runs under --ledger too.
        if (postgres != nullptr &&
            !ConnectionBenchmark(SHOP_PROGRAM_PATH, *postgres, choice.smoke ? 160 : 1600)
                 .run(std::cout)) {
            return 1;
        }
        if (choice.connectionsOnly) {
            return postgresRequired ? 1 : 0;
        }
        // The other single switches have returned by now, so testing --ledger leaves just the full
        // run.
        if (!choice.ledgerOnly &&
            !OrdersBenchmark(SHOP_PROGRAM_PATH, choice.smoke ? 10000 : 1000000,
                             choice.smoke ? 1 : 3, postgres.get())
                 .run(std::cout)) {
            return 1;
        }
        return postgresRequired ? 1 : 0;
    } catch (const std::exception &error) {
        // The servers held by the unique_ptrs above are already destroyed here; an uncaught
        // exception could end the program without unwinding to them.
        std::cerr << "shop_bench: " << error.what() << '\n';
        return 1;
    }
}
