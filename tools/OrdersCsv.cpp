/*
 * Turns orders into CSV rows under a fixed set of columns. The constructor collects the category
 * columns once, start prints them after the fixed ones, and add looks up each product's fields by
 * those same names, so cells and headings stay aligned. An order is checked in full and its rows
 * are built in memory before anything of it reaches the stream. Header and rows alike go through
 * appendField, which does the quoting.
 */
#include "tools/OrdersCsv.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "catalogue/Clothing.h"
#include "catalogue/Money.h"
#include "catalogue/SurvivalGear.h"
#include "catalogue/Weapon.h"

namespace {

// Default-built products supply the names, in the order first met; a name that several categories
// share gets one column.
std::vector<std::string> categoryFieldNames() {
    const Clothing clothing;
    const Weapon weapon;
    const SurvivalGear survivalGear;
    std::vector<std::string> names;
    for (const Product *product :
         std::initializer_list<const Product *>{&clothing, &weapon, &survivalGear}) {
        for (const auto &field : product->getOwnFields()) {
            if (std::find(names.begin(), names.end(), field.first) == names.end()) {
                names.push_back(field.first);
            }
        }
    }
    return names;
}

// Every row starts with a field that is never empty (a column's name or an
// invoice number), so a row that is not empty has its first field already.
void appendField(std::string &row, const std::string &text) {
    if (!row.empty()) {
        row += ',';
    }
    // Plain text is copied as it is; 5" knife, steel holds a quote and a comma and becomes "5""
    // knife, steel".
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        row += text;
        return;
    }
    row += '"';
    for (char character : text) {
        row += character;
        if (character == '"') {
            row += '"';
        }
    }
    row += '"';
}

std::string money(std::int64_t cents) {
    char text[Money::maxTextLength];
    return std::string(text, Money::fromCents(cents).format(text));
}

const std::string *fieldValue(const LedgerLine &line, const std::string &name) {
    for (const auto &[field, value] : line.fields) {
        if (field == name) {
            return &value;
        }
    }
    return nullptr;
}

// `orderFields` followed by the fields of the product `line`, all empty
// when there is none, as one row with its line end.
std::string productRow(std::string row, const LedgerLine *line,
                       const std::vector<std::string> &fieldNames) {
    // Stands in for the missing product, so its texts and fields come out empty; position and
    // price are numbers and are tested for separately.
    const LedgerLine noProduct;
    const LedgerLine &product = line != nullptr ? *line : noProduct;
    appendField(row, line != nullptr ? std::to_string(product.position) : "");
    appendField(row, product.category);
    appendField(row, product.name);
    appendField(row, product.model);
    appendField(row, line != nullptr ? money(product.priceCents) : "");
    for (const std::string &name : fieldNames) {
        const std::string *value = fieldValue(product, name);
        appendField(row, value == nullptr ? std::string() : *value);
    }
    return row + "\r\n";
}

}  // namespace

OrdersCsv::OrdersCsv(std::ostream &out) : out(out), fieldNames(categoryFieldNames()) {}

void OrdersCsv::start() {
    std::string row;
    // The first six names match what add appends and the other five what productRow appends, so a
    // change to one needs the same change to the other.
    for (const char *name :
         {"invoice", "placed_at", "customer_name", "shipping_address", "product_count", "total",
          "position", "category", "name", "model", "price"}) {
        appendField(row, name);
    }
    for (const std::string &name : fieldNames) {
        appendField(row, name);
    }
    out << row << "\r\n";
}

std::string OrdersCsv::checkFields(const LedgerOrder &order) const {
    for (const LedgerLine &line : order.lines) {
        for (const auto &field : line.fields) {
            auto named = [&field](const auto &other) { return other.first == field.first; };
            if (std::find(fieldNames.begin(), fieldNames.end(), field.first) == fieldNames.end()) {
                return "invoice " + std::to_string(order.invoiceNumber) +
                       ": the product at position " + std::to_string(line.position) +
                       " has a field that no category has";
            }
            // The count includes the field itself, so 1 is normal. fieldValue returns the first
            // match only, and a second value would be lost without this check.
            if (std::count_if(line.fields.begin(), line.fields.end(), named) > 1) {
                return "invoice " + std::to_string(order.invoiceNumber) +
                       ": the product at position " + std::to_string(line.position) +
                       " has two fields of one name";
            }
        }
    }
    return std::string();
}

bool OrdersCsv::add(const LedgerOrder &order) {
    // Replaced on each call, so problem() speaks of the latest order only.
    refusal = checkFields(order);
    if (!refusal.empty()) {
        return false;
    }
    std::string orderFields;
    appendField(orderFields, std::to_string(order.invoiceNumber));
    for (const std::string *text : {&order.placedAt, &order.customerName, &order.shippingAddress}) {
        appendField(orderFields, *text);
    }
    appendField(orderFields, std::to_string(order.productCount));
    appendField(orderFields, money(order.totalCents));
    std::string rows;
    for (const LedgerLine &line : order.lines) {
        // productRow takes the row by value, so orderFields stays unchanged for the next product.
        rows += productRow(orderFields, &line, fieldNames);
    }
    if (order.lines.empty()) {
        rows += productRow(orderFields, nullptr, fieldNames);
    }
    out << rows;
    return static_cast<bool>(out);
}
