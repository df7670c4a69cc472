#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Till.h"
#include "ledger/LedgerOrder.h"

// What every customer of every till was told, kept as the tills go on at
// once, and compared with the ledger afterwards.
class Transcript {
  public:
    // Notes that `customer` was given `answer` at a checkout.
    void told(const std::string &customer, const Till::Answer &answer);

    // How many invoice numbers were printed so far.
    int printed() const;

    // The longest a customer waited for an answer at checkout, in seconds.
    double longestWait() const;

    // After the faults, on the ledger at `uri`: every invoice number printed
    // to a customer is recorded exactly once, for that customer, with its
    // lines; the recorded numbers run from 1000 without a gap; no order is
    // recorded twice (by its customer, unique to each order, or by its key);
    // and nothing is recorded that was not printed, as every customer who
    // was told an order is still open checked it out again until it was
    // recorded or the test ended. Returns the figures as one line.
    std::string expectLedgerHoldsWhatCustomersWereTold(const std::string &uri) const;

  private:
    struct Audit;
    void audit(const LedgerOrder &order, Audit &audit) const;

    mutable std::mutex guard;
    std::map<int, std::string> printedTo;  // invoice number: customer
    std::vector<int> printedTwice;
    int answers = 0;
    int stillOpen = 0;
    double longest = 0;
};
