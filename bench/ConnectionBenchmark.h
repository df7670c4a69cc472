#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "PostgresTestServer.h"
#include "ScratchDirectory.h"

// What a PostgreSQL connection costs the shop, which connects for its
// checkouts only: checkouts per second of one shop that keeps its connection
// between checkouts beside one that makes a new one for each (an idle time
// of 0), the cost of a connection that follows from the two, and sixteen
// shops through PgBouncer in transaction pooling mode (four server
// connections) beside sixteen shops direct, all in one run.
class ConnectionBenchmark {
  public:
    // `checkouts` in each measurement, shared out among the shops.
    ConnectionBenchmark(std::string shopProgram, const PostgresTestServer &postgres, int checkouts);

    // Measures and prints the table. Returns false when a shop failed or a
    // ledger does not hold exactly the checkouts made.
    bool run(std::ostream &out);

    static constexpr int concurrentShops = 16;
    static constexpr int poolSize = 4;
    static constexpr int rounds = 3;

  private:
    struct Row {
        std::string label;
        int shops;
        std::string parameters;  // added to the location's query
        bool throughPool;
    };

    bool measure(const Row &row, const std::string &poolUri, double &rate) const;
    std::string checkoutsInput(int count) const;
    void printTable(std::ostream &out, const std::vector<Row> &rows,
                    std::map<std::string, std::vector<double>> &rates) const;

    std::string shopProgram;
    const PostgresTestServer &postgres;
    int checkouts;
    ScratchDirectory scratch;
};
