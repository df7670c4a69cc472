#pragma once

#include <vector>

#include "ledger/LedgerOrder.h"
#include "ledger/LedgerStatus.h"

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
    // `invoiceNumber` is left as it was; when the ledger cannot tell whether
    // the commit took effect, the status says outcomeUnknown() instead.
    virtual LedgerStatus record(const LedgerOrder &order, int &invoiceNumber) = 0;

    // Reads every recorded order with its lines, lowest invoice number first.
    virtual LedgerStatus readOrders(std::vector<LedgerOrder> &orders) = 0;
};

enum class LedgerAccess {
    // The shop: a ledger that does not exist yet is created, and the ledger
    // must be writable.
    createWhenMissing,
    // The operator's view: a ledger that does not exist is a failure.
    existingOnly,
};
