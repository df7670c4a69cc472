/*
 * Times the shop printing and copying a large ledger, with the sqlite3 command doing the same read
 * as the yardstick. The ledgers are filled first, because the rows are built from the paths and
 * the URI that the filling leaves in the members. Each row is a command line plus the number of
 * lines a whole run must print; every round runs each row once and adds its time and peak memory
 * to that row. The first failed or short run ends the benchmark without a table. Otherwise the
 * medians are printed and divided by the first row's, so that row's place matters.
 */
#include "OrdersBenchmark.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>
#include <string_view>
#include <utility>

#include "Median.h"
#include "Subprocess.h"
#include "ledger/LedgerFactory.h"
#include "ledger/OrderAssembler.h"

namespace {

constexpr const char *sqliteProgram = "/usr/bin/sqlite3";

// Orders as a shop records them: a name and an address of ordinary length, a
// random checkout key, a jacket with its size and type, and a machete with
// its purpose.
const char *const fillOrders = R"sql(
BEGIN;
WITH RECURSIVE number(invoice) AS (
    SELECT 1000 UNION ALL SELECT invoice + 1 FROM number WHERE invoice < 999 + $orders)
INSERT INTO orders (invoice, placed_at, customer_name, shipping_address, product_count,
                    total_cents, checkout_key)
SELECT invoice, '2026-12-23T14:05:09Z', 'Customer ' || invoice,
       invoice || ' Main Street, Town', 2, 8449, lower(hex(randomblob(16))) FROM number;
INSERT INTO order_lines (invoice, position, category, name, model, price_cents)
SELECT invoice, 0, 'clothing', 'Jacket', 'JK-200', 4999 FROM orders;
INSERT INTO order_lines (invoice, position, category, name, model, price_cents)
SELECT invoice, 1, 'weapon', 'Machete', 'MC-18', 3450 FROM orders;
INSERT INTO order_line_fields (invoice, position, field_index, field, value)
SELECT invoice, 0, 0, 'size', 'L' FROM orders;
INSERT INTO order_line_fields (invoice, position, field_index, field, value)
SELECT invoice, 0, 1, 'type', 'Outerwear' FROM orders;
INSERT INTO order_line_fields (invoice, position, field_index, field, value)
SELECT invoice, 1, 0, 'purpose', 'Clearing' FROM orders;
COMMIT;
)sql";

// The same orders in the PostgreSQL ledger's tables, those from $first to
// $last at a time: each statement the server runs must end within the test
// server's deadline. Each order's id is its invoice number, and the ids
// that shops take go on after them.
const char *const fillPostgresOrders = R"sql(
INSERT INTO orders (invoice, id, placed_at, customer_name, shipping_address, product_count,
                    total_cents, checkout_key)
SELECT invoice, invoice, timestamptz '2026-12-23 14:05:09+00',
       convert_to('Customer ' || invoice, 'UTF8'),
       convert_to(invoice || ' Main Street, Town', 'UTF8'), 2, 8449, md5(invoice::text)
FROM generate_series($first, $last) AS invoice;
INSERT INTO order_lines (order_id, position, category, name, model, price_cents)
SELECT invoice, position, category, convert_to(name, 'UTF8'), convert_to(model, 'UTF8'), price
FROM generate_series($first, $last) AS invoice,
     (VALUES (0, 'clothing', 'Jacket', 'JK-200', 4999),
             (1, 'weapon', 'Machete', 'MC-18', 3450)) AS line (position, category, name, model, price);
INSERT INTO order_line_fields (order_id, position, field_index, field, value)
SELECT invoice, position, field_index, field, convert_to(value, 'UTF8')
FROM generate_series($first, $last) AS invoice,
     (VALUES (0, 0, 'size', 'L'), (0, 1, 'type', 'Outerwear'), (1, 0, 'purpose', 'Clearing'))
         AS field (position, field_index, field, value);
SELECT setval(pg_get_serial_sequence('orders', 'id'), $last);
)sql";

// Orders in one batch. With 120000 orders the batches are invoices 1000 to 50999, 51000 to 100999
// and 101000 to 120999.
constexpr int postgresOrdersAtATime = 50000;

// Puts `value` in place of each `mark`. The search goes on behind the inserted value, so a value
// that contains the mark is not replaced again. REQUIRES: `mark` is not empty, since an empty one
// is found at every position and the loop would not end.
std::string replaced(std::string text, const std::string &mark, const std::string &value) {
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
        text.replace(at, mark.size(), value);
        at += value.size();
    }
    return text;
}

// The SQL counts up while the invoice is below 999 + `orders`, so 3 orders get the invoices 1000,
// 1001 and 1002.
std::string withOrders(const std::string &sql, int orders) {
    return replaced(sql, "$orders", std::to_string(orders));
}

// Lets a unique_ptr own the connection, so that it is closed on each way out of fillLedger(), also
// when opening or filling failed.
struct ConnectionCloser {
    void operator()(sqlite3 *connection) const { sqlite3_close(connection); }
};

}  // namespace

// `ledger` is built from scratch.path(), which works because the class declares `scratch` before
// it: members are initialised in the order of declaration, not of this list. `postgres` is not
// owned and must outlive the benchmark.
OrdersBenchmark::OrdersBenchmark(std::string shopProgram, int orders, int rounds,
                                 const PostgresTestServer *postgres)
    : shopProgram(std::move(shopProgram)),
      orders(orders),
      rounds(rounds),
      scratch(std::filesystem::temp_directory_path(), "shop-bench-orders"),
      ledger(scratch.path() + "/orders.ledger"),
      postgres(postgres) {}

// The shop's own ledger code makes the ledger, so that it has the shop's
// schema; the orders go in with SQL, much faster than checkouts would.
bool OrdersBenchmark::fillLedger() const {
    std::unique_ptr<Ledger> made;
    if (!openLedger(ledger, LedgerAccess::createWhenMissing, made).ok()) {
        return false;
    }
    // The shop's own handle on the file goes before a second connection opens it for writing.
    made.reset();
    sqlite3 *opened = nullptr;
    int result = sqlite3_open(ledger.c_str(), &opened);
    // Owned before `result` is looked at, because sqlite3_open usually hands out a connection to
    // be closed even when it fails.
    std::unique_ptr<sqlite3, ConnectionCloser> connection(opened);
    std::string sql = withOrders(fillOrders, orders);
    // sqlite3_exec stops at the first statement that fails. The COMMIT is then not reached, and
    // closing the connection rolls the open transaction back.
    return result == SQLITE_OK &&
           sqlite3_exec(connection.get(), sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Leaves the new database's URI in `postgresLedger`, which rows() takes as the sign that there are
// PostgreSQL rows to measure. REQUIRES: `postgres` is not null; run() sees to that.
bool OrdersBenchmark::fillPostgresLedger() {
    std::string database = postgres->createDatabase();
    postgresLedger = postgres->uri(database);
    std::unique_ptr<Ledger> made;
    if (!openLedger(postgresLedger, LedgerAccess::createWhenMissing, made).ok()) {
        return false;
    }
    made.reset();
    for (int first = 1000; first < 1000 + orders; first += postgresOrdersAtATime) {
        // The bounds are inclusive in the SQL, hence the -1. The last batch is cut to what is
        // left: for 60000 orders it runs from 51000 to 60999.
        int last = std::min(first + postgresOrdersAtATime, 1000 + orders) - 1;
        postgres->administer(database,
                             replaced(replaced(fillPostgresOrders, "$first", std::to_string(first)),
                                      "$last", std::to_string(last)));
    }
    // Gives the planner statistics on the tables just filled, so that the reads measured later are
    // not planned without them.
    postgres->administer(database, "ANALYZE");
    return true;
}

// The sqlite3 row must stay first, as printTable() divides by it. The last argument of each copy
// row is filled in by measure(), with a new target for every run.
std::vector<OrdersBenchmark::Row> OrdersBenchmark::rows() const {
    // The same read as the shop's, its parameters set to read everything.
    std::vector<std::string> sqlite = {"-csv",
                                       ledger,
                                       ".parameter set $1 -9223372036854775808",
                                       ".parameter set $2 9223372036854775807",
                                       ".parameter set $3 \"''\"",
                                       OrderAssembler::selectText("placed_at")};
    // Six lines an order, as many as the rows that the filling makes for it: one in orders, two in
    // order_lines and three in order_line_fields. For 1000 orders the expected counts are 6000
    // here, 1002 for the shop's table and 2001 for its CSV. The L makes the products long, so that
    // a large `orders` does not overflow int.
    long everyRow = 6L * orders;
    std::vector<Row> measured = {
        {"sqlite3 -csv, the same read", sqliteProgram, sqlite, everyRow, {}, 0},
        {"shop orders", shopProgram, {"orders", "--orders", ledger}, orders + 2L, {}, 0},
        {"shop orders --csv",
         shopProgram,
         {"orders", "--orders", ledger, "--csv"},
         2L * orders + 1,
         {},
         0},
        {"shop copy into a SQLite file",
         shopProgram,
         {"copy", "--from", ledger, "--to", ""},
         1,
         {},
         0,
         Row::CopyTarget::sqliteFile}};
    if (!postgresLedger.empty()) {
        measured.push_back({"shop orders, PostgreSQL",
                            shopProgram,
                            {"orders", "--orders", postgresLedger},
                            orders + 2L,
                            {},
                            0});
        measured.push_back({"shop orders --csv, PostgreSQL",
                            shopProgram,
                            {"orders", "--orders", postgresLedger, "--csv"},
                            2L * orders + 1,
                            {},
                            0});
        measured.push_back({"shop copy into PostgreSQL",
                            shopProgram,
                            {"copy", "--from", ledger, "--to", ""},
                            1,
                            {},
                            0,
                            Row::CopyTarget::postgresDatabase});
    }
    return measured;
}

// Runs the row once and records its time and peak, but only when the run exited with 0 and printed
// exactly the expected lines. The arguments are changed in the command's copy, so the row itself
// can be run again in the next round.
bool OrdersBenchmark::measure(Row &row) const {
    subprocess::Command command;
    command.program = row.program;
    command.arguments = row.arguments;
    // A copy goes only into a ledger that holds no orders. The source's
    // counter, stopped by the first copy, is stopped again by each.
    if (row.copyTarget == Row::CopyTarget::sqliteFile) {
        const std::string target = scratch.path() + "/copy.ledger";
        // SQLite may keep a write-ahead log and its index beside the file; left behind, they would
        // belong to the former copy. In the first round there is nothing to remove, which is no
        // error.
        for (const char *suffix : {"", "-wal", "-shm"}) {
            std::filesystem::remove(target + suffix);
        }
        command.arguments.back() = target;
    } else if (row.copyTarget == Row::CopyTarget::postgresDatabase) {
        // A new database for each run, so three rounds make three of them.
        command.arguments.back() = postgres->uri(postgres->createDatabase());
    }
    command.timeout = std::chrono::seconds(600);
    long lines = 0;
    // Counts newlines piece by piece, so it does not matter where the output is split: a line
    // spread over two pieces still counts once.
    command.outputReader = [&lines](std::string_view piece) {
        for (char c : piece) {
            lines += c == '\n' ? 1 : 0;
        }
    };
    subprocess::Outcome outcome = subprocess::run(command);
    if (outcome.exitStatus != 0 || lines != row.lines) {
        std::cerr << "shop_bench: " << row.label << " printed " << lines << " lines, not "
                  << row.lines << ", status " << outcome.exitStatus << ": " << outcome.standardError
                  << '\n';
        return false;
    }
    row.seconds.push_back(outcome.seconds);
    // The worst peak of all rounds is kept, while the times are reduced to their median.
    row.peakKiB = std::max(row.peakKiB, outcome.peakKiB);
    return true;
}

// Without the sqlite3 command there is no yardstick, so the measurement is skipped and still
// counts as a success. REQUIRES: `rounds` is at least 1, because median() needs a value in every
// row.
bool OrdersBenchmark::run(std::ostream &out) {
    if (access(sqliteProgram, X_OK) != 0) {
        out << "\nshop orders not measured: no " << sqliteProgram << " (Debian package sqlite3)\n";
        return true;
    }
    if (!fillLedger() || (postgres != nullptr && !fillPostgresLedger())) {
        std::cerr << "shop_bench: the ledgers of " << orders << " orders cannot be made\n";
        return false;
    }
    std::vector<Row> measured = rows();
    // The rounds are the outer loop, so a slow spell of the machine is spread over the rows rather
    // than falling on all runs of one.
    for (int round = 0; round < rounds; ++round) {
        for (Row &row : measured) {
            if (!measure(row)) {
                return false;
            }
        }
    }
    printTable(out, measured);
    return true;
}

// The last column is a row's median over that of sqlite3: 1.20 s against 0.80 s prints 1.50. The
// widths are set anew for each figure, as setw holds only for the next output.
void OrdersBenchmark::printTable(std::ostream &out, const std::vector<Row> &measured) const {
    double reference = median(measured[0].seconds);
    out << "\nshop orders on a ledger of " << orders
        << " orders (two products each), output to a pipe, median of " << rounds << " runs\n"
        << std::left << std::setw(32) << "what" << std::right << std::setw(10) << "seconds"
        << std::setw(12) << "peak MiB" << std::setw(18) << "vs sqlite3 -csv" << '\n';
    for (const Row &row : measured) {
        double seconds = median(row.seconds);
        out << std::left << std::setw(32) << row.label << std::right << std::fixed
            << std::setprecision(2) << std::setw(10) << seconds << std::setw(12)
            << static_cast<double>(row.peakKiB) / 1024 << std::setw(18) << seconds / reference
            << '\n';
    }
    // Both copies read the SQLite ledger, so both go against its CSV.
    double csvSeconds = 0;
    for (const Row &row : measured) {
        // Found by its text, which must stay equal to the label in rows(). With no match
        // `csvSeconds` stays 0 and the lines on the copies are left out.
        if (row.label == "shop orders --csv") {
            csvSeconds = median(row.seconds);
        }
    }
    for (const Row &row : measured) {
        if (row.copyTarget != Row::CopyTarget::none && csvSeconds > 0) {
            out << row.label << ": " << std::setprecision(2) << median(row.seconds) / csvSeconds
                << " times shop orders --csv\n";
        }
    }
    // The targets are printed for the reader to compare; they do not change what run() returns.
    out << "targets: peak memory under 20 MiB for the table, the CSV and the copies; time within "
           "1.5 times sqlite3's (the PostgreSQL rows' times are the server's and the socket's), "
           "and a copy within 2 times shop orders --csv\n"
        << std::defaultfloat;
}
