/*
 * Measures how many checkouts per second shop processes reach against PostgreSQL under different
 * ways of connecting, and derives the cost of a new connection. A row describes a setup; run goes
 * through the rows round after round, measure starts the shops of one row on a fresh database and
 * checks the recorded orders, and printTable reduces the collected rates to medians. The row
 * labels double as the keys of the rates, so the table finds its figures through the same
 * constants that built the rows.
 */
#include "ConnectionBenchmark.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iomanip>
#include <utility>

#include "CatalogueGenerator.h"
#include "LoadAverage.h"
#include "Median.h"
#include "PgBouncerTestServer.h"
#include "Subprocess.h"

namespace {

constexpr std::uint64_t catalogueSeed = 17;

using Clock = std::chrono::steady_clock;

const char *const kept = "PostgreSQL, 1 shop, connection kept";
const char *const fresh = "PostgreSQL, 1 shop, new connection each";
const char *const direct = "PostgreSQL, 16 shops at once, direct";
const char *const pooled = "PostgreSQL, 16 shops at once, PgBouncer";

constexpr int rowWidth = 44;

}  // namespace

// The server is held by reference and must outlive this object.
ConnectionBenchmark::ConnectionBenchmark(std::string shopProgram,
                                         const PostgresTestServer &postgres, int checkouts)
    : shopProgram(std::move(shopProgram)),
      postgres(postgres),
      checkouts(checkouts),
      scratch(std::filesystem::temp_directory_path(), "shop-connection-bench") {
    // A product in each file, as the ledger benchmark's shops have.
    CatalogueGenerator(catalogueSeed).write(scratch.path(), 3);
}

bool ConnectionBenchmark::run(std::ostream &out) {
    const PgBouncerTestServer pool(postgres, scratch.path() + "/pgbouncer.state", poolSize);
    std::vector<Row> rows = {{kept, 1, "shop_idle_seconds=60", false},
                             {fresh, 1, "", false},
                             {direct, concurrentShops, "", false}};
    // An empty reason means that the pool is running. Otherwise its row is left out and the rest
    // are still measured.
    if (pool.unavailableReason().empty()) {
        // In transaction mode a client's next transaction may use another server connection, where
        // a statement prepared by name earlier may not exist, hence the unnamed statements.
        rows.push_back({pooled, concurrentShops, "shop_statements=unnamed", true});
    } else {
        out << "\nPgBouncer not measured: " << pool.unavailableReason() << '\n';
    }
    std::map<std::string, std::vector<double>> rates;
    // Interleaved, so that a busy moment of the machine does not fall on
    // one row alone.
    for (int round = 0; round < rounds; ++round) {
        for (const Row &row : rows) {
            double rate = 0;
            if (!measure(row, row.throughPool ? pool.uri("") : "", rate)) {
                out << row.label << ": a shop failed or the ledger lost a checkout\n";
                return false;
            }
            rates[row.label].push_back(rate);
        }
    }
    printTable(out, rows, rates);
    return true;
}

// The shops check out on a fresh database, through the pool when `poolUri`
// (the pool's URI of no database) is given.
bool ConnectionBenchmark::measure(const Row &row, const std::string &poolUri, double &rate) const {
    // A new database for this one measurement lets the count at the end be compared with its
    // checkouts alone.
    const std::string database = postgres.createDatabase();
    std::string location = poolUri.empty() ? postgres.uri(database) : poolUri;
    if (!poolUri.empty()) {
        // Puts the database name behind the "@/" that the pool's URI must contain: with the name
        // d, "u@/?p=1" becomes "u@/d?p=1".
        location.replace(location.find("@/") + 2, 0, database);
    }
    // Joined with an ampersand, so the location must already have a query part.
    location += row.parameters.empty() ? "" : "&" + row.parameters;
    subprocess::Command command;
    command.program = shopProgram;
    command.workingDirectory = scratch.path();
    command.environment = {{"SHOP_ORDERS", location}};
    // The division rounds down: 100 checkouts among 16 shops give 6 to each.
    command.input = checkoutsInput(checkouts / row.shops);
    command.output = subprocess::Output::file;
    command.timeout = std::chrono::seconds(600);
    const Clock::time_point start = Clock::now();
    std::vector<subprocess::Child> running;
    running.reserve(static_cast<std::size_t>(row.shops));
    for (int shop = 0; shop < row.shops; ++shop) {
        running.push_back(subprocess::start(command));
    }
    bool allEnded = true;
    for (subprocess::Child &child : running) {
        // The wait stands left of the && so that it happens even after an earlier shop has failed;
        // the other way round, the remaining children would not be waited for.
        allEnded = child.wait().exitStatus == 0 && allEnded;
    }
    // Counts what the rounded shares add up to, 96 in the example of 100 among 16, so that the
    // rate and the ledger check use the checkouts really asked for.
    const int made = checkouts / row.shops * row.shops;
    // The time runs from before the first start to the end of the last shop, so starting the
    // processes is part of it; the query below is not.
    rate = made / std::chrono::duration<double>(Clock::now() - start).count();
    const std::vector<std::string> recorded =
        postgres.column(database, "SELECT count(*) FROM orders");
    return allEnded && recorded == std::vector<std::string>{std::to_string(made)};
}

// A checkout takes seven lines of input and the exit comes once at the end, so a count of 2 gives
// fifteen lines.
std::string ConnectionBenchmark::checkoutsInput(int count) const {
    std::string input;
    for (int checkout = 0; checkout < count; ++checkout) {
        input += "user\n123\nBench Customer\n1 Road\na\n0\nc\n";
    }
    return input + "exit\n";
}

void ConnectionBenchmark::printTable(std::ostream &out, const std::vector<Row> &rows,
                                     std::map<std::string, std::vector<double>> &rates) const {
    out << "\nPostgreSQL connections: checkouts per second, " << checkouts << " a run, median of "
        << rounds << " runs; PgBouncer in transaction mode with " << poolSize
        << " server connections; load average (1 min) " << loadAverage() << '\n';
    for (const Row &row : rows) {
        out << std::left << std::setw(rowWidth) << row.label << std::right << std::setw(10)
            << std::fixed << std::setprecision(0) << median(rates.at(row.label)) << '\n';
    }
    // 1000 divided by a rate is the milliseconds of one checkout. At 400 per second with new
    // connections and 500 with a kept one, that is 2.5 - 2.0 = 0.5 ms. Noise can make the
    // difference negative.
    const double connection = 1000.0 / median(rates.at(fresh)) - 1000.0 / median(rates.at(kept));
    out << std::left << std::setw(rowWidth) << "a new connection costs a checkout, ms" << std::right
        << std::setw(10) << std::setprecision(2) << connection << '\n';
}
