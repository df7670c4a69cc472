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

LedgerOrder makeCheckoutRecord(const Customer &customer, const Order &order) {
    LedgerOrder record;
    record.customerName = customer.getName();
    record.shippingAddress = customer.getAddress();
    for (const Product *product : order.getProducts()) {
        record.lines.push_back(makeLine(static_cast<int>(record.lines.size()), *product));
        record.totalCents += product->getPrice().cents();
    }
    record.productCount = static_cast<int>(record.lines.size());
    return record;
}
