#include "LedgerSamples.h"

#include <regex>

LedgerOrder LedgerSamples::twoProducts(const std::string &customerName) {
    LedgerOrder order;
    order.customerName = customerName;
    order.shippingAddress = "1 Road, Town";
    order.productCount = 2;
    order.totalCents = 4999 + 32999;
    order.lines = {
        {0, "clothing", "Jacket", "JK-200", 4999, {{"size", "L"}, {"type", "Outerwear"}}},
        {1, "weapon", "Crossbow", "CB-80", 32999, {{"purpose", "Hunting"}}},
    };
    return order;
}

std::string LedgerSamples::describe(const LedgerOrder &order) {
    std::string text = std::to_string(order.invoiceNumber) + " " +
                       (isUtcTimestamp(order.placedAt) ? "<time>" : "bad time: " + order.placedAt) +
                       " [" + order.customerName + "] [" + order.shippingAddress + "] " +
                       std::to_string(order.productCount) + " " + std::to_string(order.totalCents) +
                       "\n";
    for (const LedgerLine &line : order.lines) {
        text += "  " + std::to_string(line.position) + " " + line.category + " " + line.name + " " +
                line.model + " " + std::to_string(line.priceCents);
        for (const auto &[field, value] : line.fields) {
            text.append(" ").append(field).append("=").append(value);
        }
        text += "\n";
    }
    return text;
}

bool LedgerSamples::isUtcTimestamp(const std::string &text) {
    static const std::regex form(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
    return std::regex_match(text, form);
}
