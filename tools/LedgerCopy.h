#pragma once

#include <ostream>
#include <string>

// `shop copy`: carries every order of one ledger into another that holds
// none (a SQLite file's into a PostgreSQL database, when one machine is no
// longer enough), with their invoice numbers, times and checkout keys, so
// that the new ledger numbers on from the last of them. The old ledger's
// counter is then stopped, so that a shop still running on it refuses its
// next checkout rather than print a number that the new ledger has given.
class LedgerCopy {
  public:
    // Copies from the ledger at `source`, which must exist and is read in
    // one read, into the one at `target`, created when missing, in one
    // transaction; then stops the source's counter. Prints one line to `out`
    // at the end and, when standard error is a terminal, the count so far.
    // Returns the exit status: 0, or 1 after one line on standard error.
    static int run(const std::string &source, const std::string &target, std::ostream &out);
};
