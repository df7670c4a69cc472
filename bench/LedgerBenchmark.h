#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "PostgresReplicas.h"
#include "PostgresTestServer.h"
#include "ScratchDirectory.h"

// Durable checkouts per second on a SQLite ledger and, given a server, on a
// PostgreSQL ledger, with one shop and with sixteen shops at once on one
// ledger, beside a floor measured in the same run: as many small appends to
// a plain file, each followed by fdatasync, which is what one durable commit
// costs at least. Beside the PostgreSQL figures stands the server's own
// reference, pgbench's simple updates from sixteen clients, and, given a
// primary with a synchronous standby, sixteen shops on that pair.
class LedgerBenchmark {
  public:
    // `checkouts` in each measurement, shared out among the shops. The
    // SQLite ledgers go into a scratch directory under TMPDIR, removed with
    // the benchmark; the PostgreSQL ones are fresh databases of `postgres`,
    // unless it is null, and so are those of `replicas`.
    LedgerBenchmark(std::string shopProgram, int checkouts,
                    const PostgresTestServer *postgres = nullptr,
                    const PostgresReplicas *replicas = nullptr);

    // Measures and prints the table and how it stands to the targets.
    // Returns false when a shop failed or the ledger does not hold exactly
    // the checkouts made, which makes the timing void.
    bool run(std::ostream &out);

    static constexpr int concurrentShops = 16;
    static constexpr int rounds = 3;
    static constexpr int pgbenchSeconds = 3;

  private:
    // Each row's rate in every round.
    using Rates = std::map<std::string, std::vector<double>>;

    // The server's own rates, by row.
    using References = std::map<std::string, double>;

    bool measureRound(int round, Rates &rates) const;
    void measureReferences(References &references) const;
    void printTable(std::ostream &out, const Rates &rates, const References &references) const;
    // `one` and `sixteen` are the rates of 1 and 16 shops on PostgreSQL.
    static void printPostgresTargets(std::ostream &out, double one, double sixteen,
                                     const References &references);
    double floorRate() const;
    bool shopsRate(int shops, const std::string &location, double &rate) const;
    bool ledgerHoldsEveryCheckout(const std::string &location) const;
    std::string checkoutsInput(int count) const;

    std::string shopProgram;
    ScratchDirectory scratch;
    int checkouts;
    const PostgresTestServer *postgres;
    const PostgresReplicas *replicas;
};
