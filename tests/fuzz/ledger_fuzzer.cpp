// The fuzz input is the rows of a SQLite ledger: in the ledger's own schema,
// as the shop's ledger code creates it, each row of the orders, their lines
// or the lines' fields takes any value of any type in any column (a NULL
// only where the schema lets one in; a row that the schema refuses is left
// out). `shop orders` then prints the ledger as a table and as CSV, and the
// outputs are checked against the rows read back with plain SQL:
//
// - every printed order, line and field is one of the ledger's, whole: its
//   numbers as stored, never wrapped, cut or coerced from another type, its
//   texts byte for byte in the CSV, each line and field on the row of its own
//   invoice and position;
// - the table is valid UTF-8 without a control character (C0, DEL, C1) or a
//   bidirectional control;
// - a read that succeeds prints every order, and one that fails prints one
//   line that names an invoice; the CSV never prints more orders than the
//   table.
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "CsvRows.h"
#include "FuzzWorkspace.h"
#include "catalogue/Money.h"
#include "ledger/sqlite/SqliteLedger.h"
#include "shop/ShopSettings.h"
#include "tools/OrdersReport.h"

namespace {

constexpr int mostRows = 48;

void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

const FuzzWorkspace &workspace() {
    static const FuzzWorkspace theWorkspace;
    return theWorkspace;
}

std::string ledgerPath() {
    return workspace().path() + "/orders.ledger";
}

std::string fileContents(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

struct ConnectionCloser {
    void operator()(sqlite3 *connection) const { sqlite3_close(connection); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

Connection connect(const std::string &path) {
    sqlite3 *opened = nullptr;
    require(sqlite3_open(path.c_str(), &opened) == SQLITE_OK);
    return Connection(opened);
}

// The ledger the shop's code makes, in a rollback journal instead of the
// write-ahead log, so that writing and reading it leaves no files beside it.
const std::string &emptyLedger() {
    static const std::string bytes = [] {
        const std::string path = workspace().path() + "/empty.ledger";
        {
            SqliteLedger ledger(path);
            require(ledger.open(LedgerAccess::createWhenMissing).ok());
        }
        Connection connection = connect(path);
        require(sqlite3_exec(connection.get(), "PRAGMA journal_mode = DELETE", nullptr, nullptr,
                             nullptr) == SQLITE_OK);
        connection.reset();
        return fileContents(path);
    }();
    return bytes;
}

// The fuzz input, read from the front a byte at a time; past its end every
// byte reads as 0.
class InputBytes {
  public:
    InputBytes(const std::uint8_t *data, std::size_t size) : data(data), size(size) {}

    bool exhausted() const { return at >= size; }
    unsigned byte() { return at < size ? data[at++] : 0; }
    // A length byte (up to 40), then that many bytes.
    std::string text() {
        std::size_t length = byte() % 41;
        std::string bytes;
        while (length-- > 0 && at < size) {
            bytes += static_cast<char>(data[at++]);
        }
        return bytes;
    }

  private:
    const std::uint8_t *data;
    std::size_t size;
    std::size_t at = 0;
};

// What a column of the schema holds when a checkout writes it.
enum class Kind { invoice, position, count, cents, text, placedAt, field };

void bindPlausible(InputBytes &input, sqlite3_stmt *statement, int parameter, Kind kind) {
    const char *const fields[] = {"size", "type", "purpose", "shelf_life", "colour"};
    switch (kind) {
        case Kind::invoice:
            sqlite3_bind_int64(statement, parameter, 1000 + input.byte() % 4);
            return;
        case Kind::position:
        case Kind::count:
            sqlite3_bind_int64(statement, parameter, input.byte() % 4);
            return;
        case Kind::cents:
            sqlite3_bind_int64(statement, parameter, static_cast<std::int8_t>(input.byte()));
            return;
        case Kind::placedAt:
            sqlite3_bind_text(statement, parameter, "2026-12-23T14:05:09Z", -1, SQLITE_STATIC);
            return;
        case Kind::field:
            sqlite3_bind_text(statement, parameter, fields[input.byte() % 5], -1, SQLITE_STATIC);
            return;
        case Kind::text:
            break;
    }
    std::string text = input.text();
    sqlite3_bind_text(statement, parameter, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
}

// A choice byte, then the value: NULL, a number at an edge, a real, bytes,
// a text, or (5 to 9) what a checkout would write there.
void bindAny(InputBytes &input, sqlite3_stmt *statement, int parameter, Kind kind) {
    const std::int64_t edges[] = {INT_MAX, INT_MAX + 1LL, 4294968296LL, INT64_MIN, INT64_MAX, -1, 0,
                                  -2};
    const double reals[] = {1e300, 2.5, 1000.0, -0.0, 1e-300};
    std::string bytes;
    switch (input.byte() % 10) {
        case 0:
            sqlite3_bind_null(statement, parameter);
            return;
        case 1:
            sqlite3_bind_int64(statement, parameter, edges[input.byte() % 8]);
            return;
        case 2:
            sqlite3_bind_double(statement, parameter, reals[input.byte() % 5]);
            return;
        case 3:
            bytes = input.text();
            sqlite3_bind_blob(statement, parameter, bytes.data(), static_cast<int>(bytes.size()),
                              SQLITE_TRANSIENT);
            return;
        case 4:
            bindPlausible(input, statement, parameter, Kind::text);
            return;
        default:
            bindPlausible(input, statement, parameter, kind);
    }
}

struct Table {
    const char *insert;
    std::vector<Kind> columns;
};

const Table tables[] = {
    {"INSERT INTO orders (invoice, placed_at, customer_name, shipping_address, product_count, "
     "total_cents) VALUES (?, ?, ?, ?, ?, ?)",
     {Kind::invoice, Kind::placedAt, Kind::text, Kind::text, Kind::count, Kind::cents}},
    {"INSERT INTO order_lines (invoice, position, category, name, model, price_cents) "
     "VALUES (?, ?, ?, ?, ?, ?)",
     {Kind::invoice, Kind::position, Kind::text, Kind::text, Kind::text, Kind::cents}},
    {"INSERT INTO order_line_fields (invoice, position, field_index, field, value) "
     "VALUES (?, ?, ?, ?, ?)",
     {Kind::invoice, Kind::position, Kind::position, Kind::field, Kind::text}},
};

// Rows one after another: a byte that picks the table, then a value for
// each of its columns.
void writeLedger(InputBytes &input) {
    workspace().writeFile("orders.ledger", emptyLedger());
    // Only its owner may read a ledger without a warning.
    require(chmod(ledgerPath().c_str(), 0600) == 0);
    Connection connection = connect(ledgerPath());
    require(sqlite3_exec(connection.get(), "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK);
    for (int row = 0; row < mostRows && !input.exhausted(); ++row) {
        const Table &table = tables[input.byte() % 3];
        sqlite3_stmt *statement = nullptr;
        require(sqlite3_prepare_v2(connection.get(), table.insert, -1, &statement, nullptr) ==
                SQLITE_OK);
        for (std::size_t column = 0; column < table.columns.size(); ++column) {
            bindAny(input, statement, static_cast<int>(column + 1), table.columns[column]);
        }
        sqlite3_step(statement);  // a row the schema refuses stays out
        sqlite3_finalize(statement);
    }
    require(sqlite3_exec(connection.get(), "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK);
}

// One stored value, as SQLite keeps it.
struct Stored {
    int type = SQLITE_NULL;
    std::int64_t integer = 0;
    std::string bytes;
};

using Row = std::vector<Stored>;

std::vector<Row> storedRows(sqlite3 *connection, const char *sql) {
    std::vector<Row> rows;
    sqlite3_stmt *statement = nullptr;
    require(sqlite3_prepare_v2(connection, sql, -1, &statement, nullptr) == SQLITE_OK);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        Row row(static_cast<std::size_t>(sqlite3_column_count(statement)));
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            Stored &value = row[static_cast<std::size_t>(column)];
            value.type = sqlite3_column_type(statement, column);
            value.integer = sqlite3_column_int64(statement, column);
            const auto *start = static_cast<const char *>(sqlite3_column_blob(statement, column));
            value.bytes.assign(start == nullptr ? "" : start,
                               static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    return rows;
}

// The ledger as plain SQL reads it back, keyed by whole-number keys.
struct StoredLedger {
    std::map<std::int64_t, Row> orders;
    std::map<std::pair<std::int64_t, std::int64_t>, Row> lines;
    std::map<std::int64_t, std::size_t> lineCounts;
    // Field values by invoice, position and name.
    std::map<std::tuple<std::int64_t, std::int64_t, std::string>, std::vector<std::string>> fields;
};

bool whole(const Stored &value) {
    return value.type == SQLITE_INTEGER;
}

StoredLedger readBack() {
    Connection connection = connect(ledgerPath());
    StoredLedger stored;
    for (Row &row : storedRows(connection.get(),
                               "SELECT invoice, placed_at, customer_name, shipping_address, "
                               "product_count, total_cents FROM orders")) {
        stored.orders[row[0].integer] = row;
    }
    for (Row &row : storedRows(connection.get(),
                               "SELECT invoice, position, category, name, "
                               "model, price_cents FROM order_lines")) {
        if (whole(row[0]) && whole(row[1])) {
            ++stored.lineCounts[row[0].integer];
            stored.lines[{row[0].integer, row[1].integer}] = row;
        }
    }
    for (Row &row : storedRows(connection.get(),
                               "SELECT invoice, position, field, value FROM order_line_fields")) {
        if (whole(row[0]) && whole(row[1])) {
            stored.fields[{row[0].integer, row[1].integer, row[2].bytes}].push_back(row[3].bytes);
        }
    }
    return stored;
}

struct Printed {
    std::string output;
    std::string error;
    int status = 0;
};

Printed shopOrders(bool asCsv) {
    ShopSettings settings;
    settings.ordersLocation = ledgerPath();
    settings.ordersAsCsv = asCsv;
    Printed printed;
    std::ostringstream out;
    std::ostringstream error;
    std::streambuf *savedError = std::cerr.rdbuf(error.rdbuf());
    printed.status = OrdersReport::run(settings, out);
    std::cerr.rdbuf(savedError);
    printed.output = out.str();
    printed.error = error.str();
    return printed;
}

std::string money(std::int64_t cents) {
    char text[Money::maxTextLength];
    return std::string(text, Money::fromCents(cents).format(text));
}

std::vector<std::string> split(const std::string &text, const std::string &end) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t at = text.find(end); at != std::string::npos; at = text.find(end, start)) {
        pieces.push_back(text.substr(start, at - start));
        start = at + end.size();
    }
    require(start == text.size());  // every line ends
    return pieces;
}

// The table is valid UTF-8, decoded by the C library, with no character that
// steers a terminal.
void requireSafeForTheTerminal(const std::string &table) {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    require(utf8 != nullptr);
    locale_t previous = uselocale(utf8);
    std::mbstate_t state{};
    for (std::size_t at = 0; at < table.size();) {
        wchar_t code = 0;
        std::size_t length = std::mbrtowc(&code, table.data() + at, table.size() - at, &state);
        require(length != static_cast<std::size_t>(-1) && length != static_cast<std::size_t>(-2));
        bool steers = (code < 0x20 && code != L'\n') || (code >= 0x7F && code <= 0x9F) ||
                      code == 0x061C || code == 0x200E || code == 0x200F ||
                      (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
        require(!steers);
        at += length == 0 ? 1 : length;
    }
    uselocale(previous);
}

// A printed order is a stored one, its numbers and time as stored.
void requireStoredOrder(const StoredLedger &stored, std::int64_t invoice,
                        const std::string &placedAt, const std::string &count,
                        const std::string &total) {
    auto found = stored.orders.find(invoice);
    require(found != stored.orders.end());
    const Row &order = found->second;
    require(order[1].type == SQLITE_TEXT && order[1].bytes == placedAt);
    require(whole(order[4]) && std::to_string(order[4].integer) == count);
    require(whole(order[5]) && money(order[5].integer) == total);
    require(stored.lineCounts.count(invoice) == 0
                ? order[4].integer == 0
                : order[4].integer == static_cast<std::int64_t>(stored.lineCounts.at(invoice)));
}

std::vector<std::int64_t> checkTable(const StoredLedger &stored, const Printed &table) {
    requireSafeForTheTerminal(table.output);
    std::vector<std::string> lines = split(table.output, "\n");
    require(!lines.empty() && lines[0].rfind("Invoice", 7) != std::string::npos);
    std::size_t rows = lines.size() - (table.status == 0 ? 2 : 1);
    require(lines.size() >= (table.status == 0 ? 2U : 1U));
    std::vector<std::int64_t> invoices;
    for (std::size_t index = 1; index <= rows; ++index) {
        std::istringstream row(lines[index]);
        std::int64_t invoice = 0;
        std::string placedAt;
        row >> invoice >> placedAt;
        std::string rest = lines[index];
        std::size_t totalStart = rest.rfind(' ');
        std::string total = rest.substr(totalStart + 1);
        std::string beforeTotal = rest.substr(0, rest.find_last_not_of(' ', totalStart) + 1);
        std::string count = beforeTotal.substr(beforeTotal.rfind(' ') + 1);
        requireStoredOrder(stored, invoice, placedAt, count, total);
        require(invoices.empty() || invoices.back() < invoice);
        invoices.push_back(invoice);
    }
    return invoices;
}
std::vector<std::vector<std::string>> csvRows(const std::string &text) {
    bool whole = false;
    std::vector<std::vector<std::string>> rows = csv_rows::read(text, whole);
    require(whole);
    return rows;
}

bool holdsText(const Stored &value, const std::string &text) {
    return (value.type == SQLITE_TEXT || value.type == SQLITE_BLOB) && value.bytes == text;
}

const char *const fieldColumns[] = {"size", "type", "purpose", "shelf_life"};

// A printed product is the stored line of its own invoice and position, with
// the stored fields of that line in their columns.
void requireStoredLine(const StoredLedger &stored, std::int64_t invoice,
                       const std::vector<std::string> &row) {
    if (row[6].empty()) {
        require(stored.lineCounts.count(invoice) == 0);
        for (std::size_t column = 7; column < row.size(); ++column) {
            require(row[column].empty());
        }
        return;
    }
    std::int64_t position = std::stoll(row[6]);
    auto line = stored.lines.find({invoice, position});
    require(line != stored.lines.end() && std::to_string(position) == row[6]);
    require(holdsText(line->second[2], row[7]) && holdsText(line->second[3], row[8]) &&
            holdsText(line->second[4], row[9]));
    require(whole(line->second[5]) && money(line->second[5].integer) == row[10]);
    for (std::size_t field = 0; field < 4; ++field) {
        auto values = stored.fields.find({invoice, position, fieldColumns[field]});
        bool none = values == stored.fields.end();
        require(none ? row[11 + field].empty()
                     : values->second.size() == 1 && values->second[0] == row[11 + field]);
    }
}

std::vector<std::int64_t> checkCsv(const StoredLedger &stored, const Printed &csv) {
    std::vector<std::vector<std::string>> rows = csvRows(csv.output);
    require(!rows.empty() && rows[0].size() == 15 && rows[0][0] == "invoice");
    std::vector<std::int64_t> invoices;
    std::map<std::int64_t, std::size_t> rowCounts;
    for (std::size_t index = 1; index < rows.size(); ++index) {
        const std::vector<std::string> &row = rows[index];
        require(row.size() == 15);
        std::int64_t invoice = std::stoll(row[0]);
        require(std::to_string(invoice) == row[0]);
        requireStoredOrder(stored, invoice, row[1], row[4], row[5]);
        const Row &order = stored.orders.at(invoice);
        require(holdsText(order[2], row[2]) && holdsText(order[3], row[3]));
        requireStoredLine(stored, invoice, row);
        if (invoices.empty() || invoices.back() != invoice) {
            require(invoices.empty() || invoices.back() < invoice);
            invoices.push_back(invoice);
        }
        ++rowCounts[invoice];
    }
    for (const auto &[invoice, count] : rowCounts) {
        auto lines = stored.lineCounts.find(invoice);
        require(count == (lines == stored.lineCounts.end() ? 1 : lines->second));
    }
    return invoices;
}

// A read that succeeds prints every order; one that fails says why in one
// line that names an invoice.
void checkOutcome(const StoredLedger &stored, const Printed &printed,
                  const std::vector<std::int64_t> &invoices) {
    if (printed.status == 0) {
        require(printed.error.empty() && invoices.size() == stored.orders.size());
        return;
    }
    require(printed.status == 1 && printed.error.rfind("shop: ", 0) == 0);
    require(printed.error.find('\n') == printed.error.size() - 1);
    require(printed.error.find("invoice ") != std::string::npos);
}

}  // namespace

// libFuzzer calls its two entry points by these fixed names.
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    emptyLedger();
    return 0;
}

// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    InputBytes input(data, size);
    writeLedger(input);
    const StoredLedger stored = readBack();
    const Printed table = shopOrders(false);
    const Printed csv = shopOrders(true);
    const std::vector<std::int64_t> tableInvoices = checkTable(stored, table);
    const std::vector<std::int64_t> csvInvoices = checkCsv(stored, csv);
    checkOutcome(stored, table, tableInvoices);
    checkOutcome(stored, csv, csvInvoices);
    require(csvInvoices.size() <= tableInvoices.size() &&
            std::equal(csvInvoices.begin(), csvInvoices.end(), tableInvoices.begin()));
    return 0;
}
