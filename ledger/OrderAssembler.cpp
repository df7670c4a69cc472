#include "ledger/OrderAssembler.h"

#include <climits>
#include <cstdint>
#include <utility>

namespace {

// The columns of the read. Each select fills those of its kind of row and
// leaves the rest NULL; -1 in a position or field index sorts an order's row
// before its lines and a line's row before its fields, and the kind of row
// settles a tie, so that a damaged row sorts the same way on every read.
enum Column { part, invoice, position, fieldIndex, first, second, third, fourth, fifth, sixth };
enum Part { orderRow = 0, lineRow = 1, fieldRow = 2 };

const char *const selectTemplate = R"sql(
SELECT 0, invoice, -1, -1, @placed@, customer_name, shipping_address,
       product_count, total_cents, checkout_key
FROM orders
WHERE invoice BETWEEN CAST($1 AS BIGINT) AND CAST($2 AS BIGINT) AND @placed@ >= $3
UNION ALL
SELECT 1, invoice, position, -1, category, name, model, price_cents, NULL, NULL
FROM @order_lines@
UNION ALL
SELECT 2, invoice, position, field_index, field, value, NULL, NULL, NULL, NULL
FROM @order_line_fields@
ORDER BY 2, 3, 4, 1
)sql";

std::string replaced(std::string text, const std::string &mark, const std::string &value) {
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
        text.replace(at, mark.size(), value);
        at += value.size();
    }
    return text;
}

// The rows of the table @table@ that belong to the orders of the read, with
// their order's invoice as `invoice`, for lines and fields that hold the
// invoice themselves: they are read whether their order is there or not, so
// that a line without its order shows as damage.
const char *const rowsByInvoice = R"sql(@table@
WHERE invoice BETWEEN CAST($1 AS BIGINT) AND CAST($2 AS BIGINT)
  AND ($3 = '' OR EXISTS (SELECT 1 FROM orders AS placed
                          WHERE placed.invoice = @table@.invoice AND @placed@ >= $3)))sql";

// The same, for lines and fields that hold their order's id.
const char *const rowsByOrderId = R"sql(@table@ JOIN orders ON orders.id = @table@.order_id
WHERE invoice BETWEEN CAST($1 AS BIGINT) AND CAST($2 AS BIGINT) AND @placed@ >= $3)sql";

// 2026-12-23T14:05:09Z, digits where the pattern has 9.
bool isPlacedAt(const std::string &text) {
    const std::string pattern = "9999-99-99T99:99:99Z";
    if (text.size() != pattern.size()) {
        return false;
    }
    for (std::size_t index = 0; index < text.size(); ++index) {
        bool digit = text[index] >= '0' && text[index] <= '9';
        if (pattern[index] == '9' ? !digit : text[index] != pattern[index]) {
            return false;
        }
    }
    return true;
}

// Sets `value` to `column` and returns an empty text when it holds a whole
// number from `low` to `high`; otherwise returns what is wrong with it.
std::string wholeNumber(const LedgerRowValues &row, int column, const char *name, std::int64_t low,
                        std::int64_t high, std::int64_t &value) {
    if (!row.number(column, value)) {
        return std::string("its ") + name + " is not a whole number";
    }
    if (value < low) {
        return std::string("its ") + name + " " + std::to_string(value) + " is below " +
               std::to_string(low);
    }
    if (value > high) {
        return std::string("its ") + name + " " + std::to_string(value) + " is beyond " +
               std::to_string(high);
    }
    return std::string();
}

// Like wholeNumber, for a column that holds a text or bytes.
std::string text(const LedgerRowValues &row, int column, const char *name, std::string &value) {
    return row.bytes(column, value) ? std::string() : std::string("its ") + name + " is no text";
}

}  // namespace

std::string OrderAssembler::selectText(const std::string &placedAt, LinesKeyedBy key) {
    const char *rows = key == LinesKeyedBy::orderId ? rowsByOrderId : rowsByInvoice;
    std::string text =
        replaced(selectTemplate, "@order_lines@", replaced(rows, "@table@", "order_lines"));
    text = replaced(text, "@order_line_fields@", replaced(rows, "@table@", "order_line_fields"));
    return replaced(text, "@placed@", placedAt);
}

OrderAssembler::OrderAssembler(LedgerOrderSink sink) : sink(std::move(sink)) {}

LedgerStatus OrderAssembler::damaged(std::int64_t invoice, const std::string &problem) {
    return LedgerStatus::failure("invoice " + std::to_string(invoice) + ": " + problem);
}

LedgerStatus OrderAssembler::damagedAfterLast(const std::string &problem) const {
    return LedgerStatus::failure(
        (anyOrder ? "after invoice " + std::to_string(order.invoiceNumber) : "before every order") +
        ": " + problem);
}

LedgerStatus OrderAssembler::take(const LedgerRowValues &row) {
    std::int64_t kind = 0;
    std::int64_t number = 0;
    bool whole = row.number(part, kind) && row.number(invoice, number);
    // A row of another invoice ends the open order, which is complete then.
    if (orderOpen && (!whole || number != order.invoiceNumber)) {
        LedgerStatus status = handOn();
        if (!status.ok() || sinkStopped) {
            return status;
        }
    }
    if (!whole) {
        return damagedAfterLast("a row whose invoice is not a whole number");
    }
    if (number < 0 || number > INT_MAX) {
        return damaged(
            number, "an invoice number beyond those of the shop, 0 to " + std::to_string(INT_MAX));
    }
    switch (kind) {
        case orderRow:
            return takeOrder(row, number);
        case lineRow:
            return takeLine(row, number);
        default:
            return takeField(row, number);
    }
}

LedgerStatus OrderAssembler::takeOrder(const LedgerRowValues &row, std::int64_t invoice) {
    if (orderOpen) {
        return damaged(invoice, "two orders of this number");
    }
    LedgerOrder next;
    next.invoiceNumber = static_cast<int>(invoice);
    std::int64_t count = 0;
    std::string problem = text(row, first, "placed_at", next.placedAt);
    if (problem.empty() && !isPlacedAt(next.placedAt)) {
        problem = "its placed_at is not a time of the form 2026-12-23T14:05:09Z";
    }
    for (const std::string &found :
         {problem, text(row, second, "customer_name", next.customerName),
          text(row, third, "shipping_address", next.shippingAddress),
          wholeNumber(row, fourth, "product_count", 0, INT_MAX, count),
          wholeNumber(row, fifth, "total_cents", INT64_MIN, INT64_MAX, next.totalCents)}) {
        if (!found.empty()) {
            return damaged(invoice, found);
        }
    }
    // Orders of the first schema have none.
    if (!row.bytes(sixth, next.checkoutKey)) {
        next.checkoutKey.clear();
    }
    next.productCount = static_cast<int>(count);
    order = std::move(next);
    orderOpen = anyOrder = true;
    return LedgerStatus::success();
}

LedgerStatus OrderAssembler::takeLine(const LedgerRowValues &row, std::int64_t invoice) {
    if (!orderOpen || order.invoiceNumber != invoice) {
        return damaged(invoice, "a product line without its order");
    }
    LedgerLine line;
    std::int64_t at = 0;
    std::string problem = wholeNumber(row, position, "position", 0, INT_MAX, at);
    if (problem.empty() && !order.lines.empty() && order.lines.back().position >= at) {
        problem = "two products at position " + std::to_string(at);
    }
    for (const std::string &found :
         {problem, text(row, first, "category", line.category),
          text(row, second, "name", line.name), text(row, third, "model", line.model),
          wholeNumber(row, fourth, "price_cents", INT64_MIN, INT64_MAX, line.priceCents)}) {
        if (!found.empty()) {
            return damaged(invoice, "the product line: " + found);
        }
    }
    line.position = static_cast<int>(at);
    order.lines.push_back(std::move(line));
    lastFieldIndex = -1;
    return LedgerStatus::success();
}

LedgerStatus OrderAssembler::takeField(const LedgerRowValues &row, std::int64_t invoice) {
    std::int64_t at = -1;
    if (!orderOpen || order.invoiceNumber != invoice || !row.number(position, at) ||
        order.lines.empty() || order.lines.back().position != at) {
        return damaged(invoice, "a product field without its product line");
    }
    std::int64_t index = 0;
    std::pair<std::string, std::string> field;
    std::string problem = wholeNumber(row, fieldIndex, "field_index", 0, INT_MAX, index);
    if (problem.empty() && index <= lastFieldIndex) {
        problem = "two fields at index " + std::to_string(index);
    }
    for (const std::string &found : {problem, text(row, first, "field", field.first),
                                     text(row, second, "value", field.second)}) {
        if (!found.empty()) {
            return damaged(
                invoice, "a field of the product at position " + std::to_string(at) + ": " + found);
        }
    }
    lastFieldIndex = index;
    order.lines.back().fields.push_back(std::move(field));
    return LedgerStatus::success();
}

LedgerStatus OrderAssembler::handOn() {
    if (!orderOpen) {
        return LedgerStatus::success();
    }
    orderOpen = false;
    if (order.lines.size() != static_cast<std::size_t>(order.productCount)) {
        return damaged(order.invoiceNumber,
                       "its product_count is " + std::to_string(order.productCount) +
                           ", its product lines " + std::to_string(order.lines.size()));
    }
    sinkStopped = !sink(order);
    return LedgerStatus::success();
}

LedgerStatus OrderAssembler::finish() {
    return sinkStopped ? LedgerStatus::success() : handOn();
}
