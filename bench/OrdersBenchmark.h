#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "PostgresTestServer.h"
#include "ScratchDirectory.h"

// What `shop orders` costs on a large ledger: the time and the peak memory of
// the table and of the CSV, beside the sqlite3 command printing the same
// ordered read as CSV, measured in turn in the same run. The targets: peak
// memory under 20 MB for both, whatever the number of orders, and time
// within 1.5 times sqlite3's. Given a server, the same orders in a PostgreSQL
// ledger follow, for their memory. `shop copy` of the SQLite ledger, into a
// new SQLite file and given a server into a new database, shows what moving
// a shop to PostgreSQL costs beside reading its orders.
class OrdersBenchmark {
  public:
    // A SQLite ledger of `orders` orders of two products each, in a scratch
    // directory under TMPDIR, and unless `postgres` is null the same in a
    // fresh database of that server.
    OrdersBenchmark(std::string shopProgram, int orders, int rounds,
                    const PostgresTestServer *postgres = nullptr);

    // Measures and prints the table and how it stands to the targets.
    // Returns false when a run failed or printed other than every order,
    // which makes the figures void.
    bool run(std::ostream &out);

  private:
    struct Row {
        std::string label;
        std::string program;
        std::vector<std::string> arguments;
        // Lines a whole run prints: a check that it read every order.
        long lines = 0;
        std::vector<double> seconds;
        long peakKiB = 0;
        // Where a row of `shop copy` copies to, new at each run: its last
        // argument.
        enum class CopyTarget { none, sqliteFile, postgresDatabase } copyTarget = CopyTarget::none;
    };

    bool fillLedger() const;
    bool fillPostgresLedger();
    std::vector<Row> rows() const;
    bool measure(Row &row) const;
    void printTable(std::ostream &out, const std::vector<Row> &measured) const;

    std::string shopProgram;
    int orders;
    int rounds;
    ScratchDirectory scratch;
    std::string ledger;
    const PostgresTestServer *postgres;
    std::string postgresLedger;
};
