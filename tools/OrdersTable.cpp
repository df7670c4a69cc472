/*
 * Prints orders as fixed-width rows and keeps a running count and sum for the closing line. add
 * cuts the texts with TerminalText and pads them by the width it reports, while numbers are padded
 * by their length. finish reads what the add calls gathered, so it belongs after the last of them.
 */
#include "tools/OrdersTable.h"

#include <string>

#include "catalogue/Money.h"
#include "tools/TerminalText.h"

namespace {

// The columns' widths in terminal columns. Invoice numbers to 9,999,999,
// totals to 999,999,999.99 and any time fit; 30 columns show all of nearly
// every name.
constexpr std::size_t invoiceWidth = 7;
constexpr std::size_t placedWidth = 20;
constexpr std::size_t customerWidth = 30;
constexpr std::size_t productsWidth = 8;
constexpr std::size_t totalWidth = 12;
// With four gaps a full row takes 7 + 20 + 30 + 8 + 12 + 4 * 2 = 85 columns.
constexpr const char *gap = "  ";

void appendRight(std::string &line, const std::string &text, std::size_t width) {
    // A text as wide or wider gets no padding; the test also keeps the unsigned subtraction from
    // wrapping.
    if (text.size() < width) {
        line.append(width - text.size(), ' ');
    }
    line += text;
}

void appendLeft(std::string &line, const std::string &text, std::size_t shownWidth,
                std::size_t width) {
    line += text;
    // The width is passed in because bytes and columns differ: "Zoë" takes 4 bytes but 3 columns,
    // so a width of 30 adds 27 spaces.
    if (shownWidth < width) {
        line.append(width - shownWidth, ' ');
    }
}

std::string money(std::int64_t cents) {
    char text[Money::maxTextLength];
    return std::string(text, Money::fromCents(cents).format(text));
}

}  // namespace

void OrdersTable::start() {
    std::string line;
    appendRight(line, "Invoice", invoiceWidth);
    line += gap;
    appendLeft(line, "Placed (UTC)", 12, placedWidth);
    line += gap;
    appendLeft(line, "Customer", 8, customerWidth);
    line += gap;
    appendRight(line, "Products", productsWidth);
    line += gap;
    appendRight(line, "Total", totalWidth);
    out << line << '\n';
}

bool OrdersTable::add(const LedgerOrder &order) {
    std::string line;
    appendRight(line, std::to_string(order.invoiceNumber), invoiceWidth);
    line += gap;
    const TerminalText placed = TerminalText::fitted(order.placedAt, placedWidth);
    appendLeft(line, placed.text, placed.width, placedWidth);
    line += gap;
    const TerminalText customer = TerminalText::fitted(order.customerName, customerWidth);
    appendLeft(line, customer.text, customer.width, customerWidth);
    line += gap;
    appendRight(line, std::to_string(order.productCount), productsWidth);
    line += gap;
    appendRight(line, money(order.totalCents), totalWidth);
    line += '\n';
    out << line;
    ++orders;
    // Every order's total fits, but the sum of many need not.
    sumFits = sumFits && !__builtin_add_overflow(sum, order.totalCents, &sum);
    return static_cast<bool>(out);
}

void OrdersTable::finish() {
    // Once an addition overflows, add skips all later ones and sumFits stays false, since sum then
    // holds a wrapped value.
    out << orders << (orders == 1 ? " order" : " orders") << ", total "
        << (sumFits ? money(sum) : "too large to show") << '\n';
}
