/*
 * Turns an order into a ledger record, sends it under a checkout key and remembers it in `sent`
 * only while the ledger cannot say whether it was recorded. checkOut either reuses the remembered
 * key or settles the earlier send first, so a new key is chosen only once `sent` is empty. send
 * and settle keep or clear `sent` by the ledger's answer; customerLeft drops it once the operator
 * has been told its key.
 */
#include "shop/LedgerCheckout.h"

#include <tuple>

#include "shop/CheckoutKey.h"
#include "shop/CheckoutRecord.h"

namespace {

bool sameLine(const LedgerLine &a, const LedgerLine &b) {
    return std::tie(a.position, a.category, a.name, a.model, a.priceCents, a.fields) ==
           std::tie(b.position, b.category, b.name, b.model, b.priceCents, b.fields);
}

// The same order for the same customer, whatever its key.
bool sameOrder(const LedgerOrder &a, const LedgerOrder &b) {
    // The line counts are compared here because the loop below indexes both lists by the count of
    // `a`. Invoice number and time placed are left out of the comparison, like the key.
    if (std::tie(a.customerName, a.shippingAddress, a.productCount, a.totalCents) !=
            std::tie(b.customerName, b.shippingAddress, b.productCount, b.totalCents) ||
        a.lines.size() != b.lines.size()) {
        return false;
    }
    for (std::size_t line = 0; line < a.lines.size(); ++line) {
        if (!sameLine(a.lines[line], b.lines[line])) {
            return false;
        }
    }
    return true;
}

}  // namespace

LedgerCheckout::Result LedgerCheckout::checkOut(const Order &order) {
    LedgerOrder record = makeCheckoutRecord(order);
    // An unchanged order goes out again under the old key; a new key could get it recorded twice
    // if the first send had got through.
    if (sent && sameOrder(record, *sent)) {
        record.checkoutKey = sent->checkoutKey;
        return send(record);
    }
    if (sent) {
        // Both recordedEarlier and unknown end the checkout here, since sending the changed order
        // now could leave two orders recorded. Only notRecorded, which leaves `sent` empty, lets
        // it go on.
        const Result earlier = settle();
        if (earlier.outcome != Outcome::notRecorded) {
            return earlier;
        }
    }
    if (!chooseKey(record)) {
        return Result{Outcome::notRecorded, 0};
    }
    return send(record);
}

LedgerCheckout::Result LedgerCheckout::settle() {
    if (!sent) {
        return Result{Outcome::notRecorded, 0};
    }
    int number = 0;
    const LedgerStatus status = ledger.findCheckout(sent->checkoutKey, number);
    for (const std::string &note : status.notes()) {
        log.notice(note);
    }
    // The operator heard of the unknown outcome when it arose; that it is
    // still unknown is worth knowing, not a failure of its own.
    if (!status.ok()) {
        log.notice(status.message());
        return Result{Outcome::unknown, 0};
    }
    // A definite answer ends the unsettled state, whereas the return above keeps `sent`, so that
    // settle can ask again under the same key. Number 0 means that nothing is recorded under the
    // key; 17 would give recordedEarlier with invoice 17.
    sent.reset();
    return number == 0 ? Result{Outcome::notRecorded, 0} : Result{Outcome::recordedEarlier, number};
}

void LedgerCheckout::customerLeft(const std::string &how, const Result &last) {
    switch (last.outcome) {
        case Outcome::recorded:
        case Outcome::recordedEarlier:
            tellDeparture(Log::Severity::warning, how,
                          "recorded as invoice " + std::to_string(last.invoiceNumber) +
                              " without its customer seeing the number");
            break;
        case Outcome::notRecorded:
            tellDeparture(Log::Severity::notice, how, "not recorded");
            break;
        case Outcome::unknown:
            // The key is all the operator needs to look the order up later.
            tellDeparture(Log::Severity::error, how,
                          "still unknown, checkout key " +
                              (sent ? sent->checkoutKey : std::string("unknown")));
            // Cleared only now, because the line above reads the key from it.
            sent.reset();
            break;
    }
}

void LedgerCheckout::numberPrintedAtTheEnd(int invoiceNumber, bool printed) {
    if (!printed) {
        customerLeft("end of input", Result{Outcome::recordedEarlier, invoiceNumber});
        return;
    }
    tellDeparture(Log::Severity::notice, "end of input",
                  "recorded as invoice " + std::to_string(invoiceNumber) +
                      ", its number printed after the end of input");
}

// Never the customer's name or address, as for every checkout's line.
void LedgerCheckout::tellDeparture(Log::Severity severity, const std::string &how,
                                   const std::string &what) {
    log.write(severity, "checkout left by its customer (" + how + "): " + what);
}

LedgerCheckout::Result LedgerCheckout::send(LedgerOrder &record) {
    int number = 0;
    const LedgerStatus status = ledger.record(record, number);
    tellOperator(status);
    if (status.ok()) {
        sent.reset();
        return Result{Outcome::recorded, number};
    }
    if (status.outcomeUnknown()) {
        // Moves the record out of the caller's variable, key included, so the caller must not use
        // it after this.
        sent = std::move(record);
        return Result{Outcome::unknown, 0};
    }
    sent.reset();
    return Result{Outcome::notRecorded, 0};
}

bool LedgerCheckout::chooseKey(LedgerOrder &record) {
    std::string why;
    if (checkout_key::make(record.checkoutKey, why)) {
        return true;
    }
    log.error("the order cannot be recorded: no checkout key can be chosen: " + why);
    return false;
}

void LedgerCheckout::tellOperator(const LedgerStatus &status) {
    for (const std::string &note : status.notes()) {
        log.notice(note);
    }
    if (!status.ok()) {
        log.error(status.message());
    }
}
