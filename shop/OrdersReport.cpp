/*
 * Reads all orders from a ledger and prints them as an aligned table or as CSV. run opens and
 * reads the ledger before it prints anything, so a failure leaves `out` untouched. Both formats
 * make two passes over the orders: the table first collects its rows to learn the column widths,
 * and the CSV first collects the field names that make up its header.
 */
#include "shop/OrdersReport.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <memory>

#include "catalogue/Money.h"
#include "ledger/LedgerFactory.h"

namespace {

using Row = std::array<std::string, 5>;

std::string money(std::int64_t cents) {
    char text[Money::maxTextLength];
    return std::string(text, Money::fromCents(cents).format(text));
}

// The columns count characters, not bytes: a name may hold any UTF-8.
std::size_t displayWidth(const std::string &text) {
    // Counts the bytes that start a character, skipping UTF-8 continuation bytes, whose top bits
    // are 10. For "é", bytes C3 A9, C3 counts and A9 does not, which gives 1.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char byte) {
        return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    }));
}

std::string printable(std::string text) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there, hence
    // below 0x20, and every non-ASCII letter would turn into question marks.
    std::replace_if(
        text.begin(), text.end(),
        [](char byte) { return static_cast<unsigned char>(byte) < 0x20 || byte == 0x7F; }, '?');
    return text;
}

void printRow(std::ostream &out, const Row &row, const std::array<std::size_t, 5> &widths) {
    for (std::size_t column = 0; column < row.size(); ++column) {
        // Each width must be at least that of its cell, or the unsigned subtraction wraps around
        // to a huge padding. printTable ensures this by measuring the same rows that it prints.
        std::string padding(widths[column] - displayWidth(row[column]), ' ');
        bool leftAligned = column == 1 || column == 2;
        out << (column == 0 ? "" : "  ")
            << (leftAligned ? row[column] + padding : padding + row[column]);
    }
    out << '\n';
}

std::string csvField(const std::string &text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    // The text a "b" becomes "a ""b""": an opening quote, each inner quote written twice, and a
    // closing quote.
    std::string quoted = "\"";
    for (char character : text) {
        quoted += character;
        if (character == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

void printCsvRow(std::ostream &out, const std::vector<std::string> &fields) {
    for (std::size_t index = 0; index < fields.size(); ++index) {
        out << (index == 0 ? "" : ",") << csvField(fields[index]);
    }
    out << "\r\n";
}

std::string fieldValue(const LedgerLine &line, const std::string &name) {
    for (const auto &[field, value] : line.fields) {
        if (field == name) {
            return value;
        }
    }
    // A line without the field gets an empty cell rather than none, so that later cells stay under
    // their headings.
    return std::string();
}

}  // namespace

OrdersReport::OrdersReport(std::vector<LedgerOrder> orders) : orders(std::move(orders)) {}

int OrdersReport::run(const std::string &location, bool asCsv, std::ostream &out) {
    std::unique_ptr<Ledger> ledger;
    LedgerStatus status = openLedger(location, LedgerAccess::existingOnly, ledger);
    std::vector<LedgerOrder> read;
    if (status.ok()) {
        status = ledger->readOrders(read);
    }
    // Covers a failed opening and a failed reading alike, as `status` holds whichever came last.
    if (!status.ok()) {
        std::cerr << "shop: " << status.message() << '\n';
        return 1;
    }
    OrdersReport report(std::move(read));
    if (asCsv) {
        report.printCsv(out);
    } else {
        report.printTable(out);
    }
    return 0;
}

void OrdersReport::printTable(std::ostream &out) const {
    std::vector<Row> rows = {{"Invoice", "Placed (UTC)", "Customer", "Products", "Total"}};
    // Every order's total fits, but the sum of many need not.
    std::int64_t sum = 0;
    bool sumFits = true;
    for (const LedgerOrder &order : orders) {
        rows.push_back({std::to_string(order.invoiceNumber), order.placedAt,
                        printable(order.customerName), std::to_string(order.productCount),
                        money(order.totalCents)});
        // Once an addition overflows, `sum` holds a wrapped value, so sumFits stays false and the
        // short circuit skips all further additions. A later total that happens to fit cannot turn
        // it true again.
        sumFits = sumFits && !__builtin_add_overflow(sum, order.totalCents, &sum);
    }
    std::array<std::size_t, 5> widths{};
    // The heading is among the rows, so a column is never narrower than its title.
    for (const Row &row : rows) {
        for (std::size_t column = 0; column < row.size(); ++column) {
            widths[column] = std::max(widths[column], displayWidth(row[column]));
        }
    }
    for (const Row &row : rows) {
        printRow(out, row, widths);
    }
    out << orders.size() << (orders.size() == 1 ? " order" : " orders") << ", total "
        << (sumFits ? money(sum) : "too large to show") << '\n';
}

// The categories' fields in a fixed order, so that the header does not
// depend on what was ordered; a field of no known category comes after them.
std::vector<std::string> OrdersReport::fieldNames() const {
    std::vector<std::string> names = {"size", "type", "purpose", "shelf_life"};
    for (const LedgerOrder &order : orders) {
        for (const LedgerLine &line : order.lines) {
            for (const auto &field : line.fields) {
                if (std::find(names.begin(), names.end(), field.first) == names.end()) {
                    names.push_back(field.first);
                }
            }
        }
    }
    return names;
}

void OrdersReport::printCsv(std::ostream &out) const {
    // The same list drives the header and every row, which keeps the columns aligned.
    std::vector<std::string> names = fieldNames();
    std::vector<std::string> header = {
        "invoice",       "placed_at", "customer_name", "shipping_address",
        "product_count", "total",     "position",      "category",
        "name",          "model",     "price"};
    header.insert(header.end(), names.begin(), names.end());
    printCsvRow(out, header);
    const LedgerLine noProduct;
    for (const LedgerOrder &order : orders) {
        std::vector<std::string> orderFields = {std::to_string(order.invoiceNumber),
                                                order.placedAt,
                                                order.customerName,
                                                order.shippingAddress,
                                                std::to_string(order.productCount),
                                                money(order.totalCents)};
        // An order with 3 lines gets 3 rows; one with none still gets 1, filled from noProduct, so
        // that it does not vanish from the output.
        std::size_t rows = std::max<std::size_t>(order.lines.size(), 1);
        for (std::size_t index = 0; index < rows; ++index) {
            bool isProduct = index < order.lines.size();
            const LedgerLine &line = isProduct ? order.lines[index] : noProduct;
            std::vector<std::string> row = orderFields;
            // Position and price are numbers and would print as such even for noProduct, so they
            // are blanked explicitly.
            row.push_back(isProduct ? std::to_string(line.position) : "");
            row.insert(row.end(), {line.category, line.name, line.model,
                                   isProduct ? money(line.priceCents) : ""});
            for (const std::string &name : names) {
                row.push_back(fieldValue(line, name));
            }
            printCsvRow(out, row);
        }
    }
}
