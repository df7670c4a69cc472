/*
 * Turns an order into a ledger record, with one line per ordered product, first added first; a
 * product ordered twice gets two lines.
 */
#include "shop/CheckoutRecord.h"

namespace {

LedgerLine makeLine(int position, const Product &product) {
    LedgerLine line;
    line.position = position;
    line.category = product.getCategory();
    line.name = product.getName();
    line.model = product.getModel();
    line.priceCents = product.getPrice().cents();
    line.fields = product.getOwnFields();
    return line;
}

}  // namespace

LedgerOrder makeCheckoutRecord(const Order &order) {
    LedgerOrder record;
    record.customerName = order.getCustomer().getName();
    record.shippingAddress = order.getCustomer().getAddress();
    for (const Product *product : order.getProducts()) {
        // The size is taken before the line is added, so positions count from 0: the third product
        // gets 2.
        record.lines.push_back(makeLine(static_cast<int>(record.lines.size()), *product));
    }
    record.totalCents = order.total().cents();
    record.productCount = static_cast<int>(record.lines.size());
    return record;
}
