#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "PostgresTestServer.h"
#include "ScratchDirectory.h"

// What a shop costs before its first customer: the processor time from exec
// to the banner without a ledger, on SQLite and on PostgreSQL, beside an
// empty C++ program built the same way and measured in turn in the same run;
// and what a shop waiting at the login holds: resident and proportional
// memory, file descriptors and PostgreSQL server connections.
class StartupBenchmark {
  public:
    // Without `postgres` the PostgreSQL rows are left out.
    StartupBenchmark(std::string shopProgram, std::string emptyProgram,
                     const PostgresTestServer *postgres, int rounds);

    // Measures and prints the table and how it stands to the targets.
    // Returns false when a shop did not show its banner, which makes the
    // figures void.
    bool run(std::ostream &out);

  private:
    // One program started the same way in every round.
    struct Start {
        std::string label;
        std::string program;
        std::string orders;  // the ledger's location, or empty
        std::vector<double> seconds;
    };
    // What one shop holds while it waits at the login.
    struct Idle {
        long residentKiB = 0;
        long proportionalKiB = 0;
        int descriptors = 0;
        int serverConnections = -1;
    };

    std::vector<Start> starts() const;
    bool showsBanner(const Start &start) const;
    double processorSeconds(const Start &start) const;
    bool idle(const Start &start, Idle &held) const;
    int serverConnections() const;
    void printTable(std::ostream &out, const std::vector<Start> &measured,
                    const std::vector<Idle> &held) const;

    std::string shopProgram;
    std::string emptyProgram;
    const PostgresTestServer *postgres;
    int rounds;
    ScratchDirectory scratch;
    std::string database;
};
