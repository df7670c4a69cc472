#pragma once

#include <ostream>
#include <string>

// Durable checkouts per second on a SQLite ledger, with one shop and with
// sixteen shops at once on one ledger, beside a floor measured in the same
// run: as many small appends to a plain file, each followed by fdatasync,
// which is what one durable commit costs at least.
class LedgerBenchmark {
  public:
    // `checkouts` in each measurement, shared out among the shops. The
    // ledgers go into a scratch directory under TMPDIR, removed with the
    // benchmark.
    LedgerBenchmark(std::string shopProgram, int checkouts);
    ~LedgerBenchmark();
    LedgerBenchmark(const LedgerBenchmark &) = delete;
    LedgerBenchmark &operator=(const LedgerBenchmark &) = delete;

    // Measures and prints the table and how it stands to the targets.
    // Returns false when a shop failed or the ledger does not hold exactly
    // the checkouts made, which makes the timing void.
    bool run(std::ostream &out);

    static constexpr int concurrentShops = 16;
    static constexpr int rounds = 3;

  private:
    double floorRate() const;
    bool shopsRate(int shops, const std::string &name, double &rate) const;
    bool ledgerHoldsEveryCheckout(const std::string &location) const;
    std::string checkoutsInput(int count) const;

    std::string shopProgram;
    std::string scratch;
    int checkouts;
};
