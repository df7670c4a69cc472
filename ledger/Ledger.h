#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ledger/LedgerHealth.h"
#include "ledger/LedgerOrder.h"
#include "ledger/LedgerRange.h"
#include "ledger/LedgerStatus.h"

// Receives the orders of a read one at a time; returns false to have the read
// stop there (when their reader has gone, say).
using LedgerOrderSink = std::function<bool(const LedgerOrder &)>;

// Hands orders to `add` one at a time (a read of another ledger, say) and
// says how that went.
using LedgerOrderSource = std::function<LedgerStatus(const LedgerOrderSink &add)>;

// The durable record of checked-out orders and the counter that numbers
// their invoices. Each database has its own implementation; this is all that
// the shop and its operator's view need of one.
class Ledger {
  public:
    virtual ~Ledger() = default;

    // Records `order` in one transaction, numbered from the ledger's invoice
    // counter and stamped with the current time, and sets `invoiceNumber` once
    // the transaction has committed. An order whose checkout key is recorded
    // already is not recorded again: `invoiceNumber` is set to the number it
    // got. On failure nothing is recorded, no number is used up and
    // `invoiceNumber` is left as it was, and no earlier send under the same
    // key can be recorded any more; when the ledger cannot tell whether the
    // commit took effect, or cannot make sure of that, the status says
    // outcomeUnknown() instead.
    virtual LedgerStatus record(const LedgerOrder &order, int &invoiceNumber) = 0;

    // Finds out for good whether an order sent with `checkoutKey` is
    // recorded: success with `invoiceNumber` set to its number, or success
    // with `invoiceNumber` 0 when it is not and no send of it still under
    // way can record it any more. When the ledger cannot tell now, the
    // status says outcomeUnknown() and `invoiceNumber` is left as it was.
    // A ledger whose every outcome is known at once keeps this default.
    virtual LedgerStatus findCheckout(const std::string &checkoutKey, int &invoiceNumber) {
        (void)invoiceNumber;
        return LedgerStatus::unknownOutcome("checkout key " + checkoutKey +
                                            " cannot be looked up in this ledger");
    }

    // Reads the recorded orders in `range`, each with its lines and its
    // checkout key, lowest invoice number first, in one read of one state of
    // the ledger, and hands each to `sink` as soon as it is read: memory does
    // not grow with the number of orders. A failure (also one halfway, after
    // some orders were handed on) says why; a ledger whose rows no checkout
    // could have written is refused at the first such row, naming its
    // invoice.
    virtual LedgerStatus readOrders(const LedgerRange &range, const LedgerOrderSink &sink) = 0;

    // Reads every recorded order into `orders`, as above.
    LedgerStatus readOrders(std::vector<LedgerOrder> &orders) {
        std::vector<LedgerOrder> read;
        LedgerStatus status = readOrders(LedgerRange(), [&read](const LedgerOrder &order) {
            read.push_back(order);
            return true;
        });
        if (status.ok()) {
            orders = std::move(read);
        }
        return status;
    }

    // Writes the orders that `source` hands on, each with the invoice number,
    // time and checkout key it has already, into this ledger in one
    // transaction, and sets the invoice counter to after the highest number
    // (left as it is when there is none). It commits only when the count and
    // the sum of totals in the ledger are those of the orders handed on.
    // Refused, with nothing written, when the ledger holds any order; on any
    // failure, of the source's too, nothing is written.
    virtual LedgerStatus importOrders(const LedgerOrderSource &source) = 0;

    // Sets the invoice counter to its limit and keeps `newLocation` (as
    // shown, without a password), so that every later checkout is refused
    // with a message that names it: for a ledger whose orders have been
    // copied to another, where the shops record from now on.
    virtual LedgerStatus markMoved(const std::string &newLocation) = 0;

    // Fills in `health` from one read of the ledger, which records nothing:
    // its schema, its orders and its counter, whether it can take orders now
    // and why not. Fails only when the ledger cannot be read; a ledger that
    // is read but cannot take orders is a success that says so.
    virtual LedgerStatus describe(LedgerHealth &health) = 0;

    // What a ledger holds open between checkouts (a server connection) it
    // closes once it has been unused for the ledger's idle time; the shop
    // calls this while it waits for the customer. Returns how long from now
    // the next call is due, or nothing when the ledger holds nothing open.
    virtual std::optional<std::chrono::milliseconds> releaseIdle() { return std::nullopt; }
};

enum class LedgerAccess {
    // The shop: a ledger that does not exist yet is created, and the ledger
    // must be writable. A ledger of an older schema is refused with a
    // message that names the command which upgrades it: with several front
    // ends on one ledger, the upgrade is the operator's step, taken once the
    // older shops have stopped.
    createWhenMissing,
    // The operator's view: a ledger that does not exist is a failure.
    existingOnly,
    // `shop upgrade`: a ledger that does not exist is a failure, and one of
    // an older schema is brought to this shop's schema in one transaction
    // under the ledger's lock. The first note of a success says what was
    // done: ledger_messages::upgraded or ledger_messages::current.
    upgradeExisting,
};
