#pragma once

#include <ostream>
#include <string>

#include "ledger/LedgerHealth.h"
#include "ledger/LedgerStatus.h"

// `shop check --orders`: opens the ledger for reading only and says how it
// stands, one fact a line, for an operator, cron or a monitoring system:
//   ledger: KIND LOCATION
//   schema version: N
//   orders: N
//   next invoice: N
//   server: primary|standby                    (a database server only)
//   synchronous standbys: none|NAME, ...|cannot be told: WHY
//   takes orders: yes|no: WHY
// A ledger that cannot be opened or read gets the first line and the last.
// No line holds a password of the location.
class LedgerHealthReport {
  public:
    // Checks the ledger at `location` and prints to `out`; the ledger's notes
    // go to standard error. Returns 0 when the ledger can take orders, 1
    // when it cannot.
    static int run(const std::string &location, std::ostream &out);

    // The lines for a ledger read as `health`, or that failed as `status`.
    static void print(const std::string &location, const LedgerStatus &status,
                      const LedgerHealth &health, std::ostream &out);

  private:
    static std::string standbysLine(const LedgerHealth &health);
};
