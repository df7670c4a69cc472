#pragma once

#include <optional>
#include <string>

#include "ledger/Ledger.h"
#include "ledger/LedgerOrder.h"
#include "log/Log.h"
#include "orders/Order.h"

// The shop's side of recording checkouts in a ledger. Every order sent gets
// a new checkout key, unless an earlier send of it is unsettled: when the
// ledger cannot tell whether a send was recorded, the order is kept exactly
// as it was sent, with its key, and sent again under that key while it is
// unchanged, so that it is recorded at most once. An order that the customer
// changed or cancelled meanwhile is never sent beside it: the earlier send is
// settled first, and when it turns out recorded, its number is what the
// customer gets. The ledger's reasons and notes go to the operator's log.
class LedgerCheckout {
  public:
    enum class Outcome {
        // Recorded, now or by an earlier send of the same order.
        recorded,
        // An earlier send, of the order as it was before the customer changed
        // or cancelled it, turned out to be recorded.
        recordedEarlier,
        // Not recorded, and no earlier send can be recorded any more.
        notRecorded,
        // Whether the order, or an earlier send of it, is recorded is not
        // known: it stays unsettled under its key.
        unknown,
    };

    struct Result {
        Outcome outcome = Outcome::notRecorded;
        // The number of the recorded order, for recorded and recordedEarlier.
        int invoiceNumber = 0;
    };

    // `ledger` and `log` must outlive this.
    LedgerCheckout(Ledger &ledger, Log &log) : ledger(ledger), log(log) {}

    // Records `order` for its own customer.
    Result checkOut(const Order &order);

    // Returns true while an earlier send's outcome is unknown.
    bool unsettled() const { return sent.has_value(); }

    // Finds out for good what became of the unsettled send, before its order
    // is cancelled or left behind: recordedEarlier, notRecorded (also when
    // nothing was unsettled) or, when the ledger cannot tell, unknown.
    Result settle();

    // The customer left (`how`: "hang-up", "end of input") without seeing
    // `last`, the answer of the checkout or the settling that came last. The
    // operator gets one line that says what the ledger holds: recorded with
    // its number, not recorded, or still unknown with its key; an unsettled
    // send is forgotten.
    void customerLeft(const std::string &how, const Result &last);

    // The same line for an order whose number was printed after its
    // customer's input had ended: `printed` tells whether the printing got
    // through.
    void numberPrintedAtTheEnd(int invoiceNumber, bool printed);

  private:
    Result send(LedgerOrder &record);
    // Sets the new order's key, or tells the operator why there is none.
    bool chooseKey(LedgerOrder &record);
    void tellOperator(const LedgerStatus &status);
    void tellDeparture(Log::Severity severity, const std::string &how, const std::string &what);

    Ledger &ledger;
    Log &log;
    // The order as last sent, while that send's outcome is unknown.
    std::optional<LedgerOrder> sent;
};
