#pragma once

#include <cstdint>
#include <string>

#include "ledger/Ledger.h"
#include "ledger/LedgerRowValues.h"

// Puts recorded orders back together from the one ordered read that both
// ledgers run (selectText): each order's row, then each of its lines, each
// followed by the line's fields. A line is attached to the order of its
// invoice and a field to the line of its position, never by where a row
// happens to fall, and each order is handed on as soon as it is complete, so
// that memory holds one order however many are read.
//
// A row that no checkout writes (a count below zero, a value of the wrong
// kind, a number beyond what the shop holds, a line without its order, a
// time that is not one) ends the read with a failure that names the invoice.
class OrderAssembler {
  public:
    // How the lines and fields of a ledger name their order: by its invoice
    // number, or by the id of its row (order_id, the orders table's id).
    enum class LinesKeyedBy { invoice, orderId };

    // The read, for a ledger that shows the time an order was placed as
    // `placedAt` (an SQL expression over the orders table's placed_at, in the
    // form 2026-12-23T14:05:09Z). Its parameters: $1 and $2, the first and
    // last invoice number (bigint); $3, the day of LedgerRange::placedSince
    // (text; empty for none).
    static std::string selectText(const std::string &placedAt,
                                  LinesKeyedBy key = LinesKeyedBy::invoice);

    explicit OrderAssembler(LedgerOrderSink sink);

    // Takes the next row of the read, in the read's order.
    LedgerStatus take(const LedgerRowValues &row);

    // Hands on the last order. Call once, after the last row.
    LedgerStatus finish();

    // Returns true once the sink has asked for no more orders.
    bool stopped() const { return sinkStopped; }

  private:
    LedgerStatus takeOrder(const LedgerRowValues &row, std::int64_t invoice);
    LedgerStatus takeLine(const LedgerRowValues &row, std::int64_t invoice);
    LedgerStatus takeField(const LedgerRowValues &row, std::int64_t invoice);
    LedgerStatus handOn();
    // A failure about the row of `invoice`.
    static LedgerStatus damaged(std::int64_t invoice, const std::string &problem);
    LedgerStatus damagedAfterLast(const std::string &problem) const;

    LedgerOrderSink sink;
    LedgerOrder order;
    bool orderOpen = false;
    bool anyOrder = false;
    bool sinkStopped = false;
    std::int64_t lastFieldIndex = -1;
};
