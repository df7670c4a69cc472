/*
 * Measures durable checkouts per second of shop processes on SQLite and PostgreSQL ledgers and
 * sets them against a floor of plain synced appends and against pgbench. A round takes the floor,
 * then the rows of `shopsRows` that the given servers allow, then the pgbench references; the
 * medians over the rounds make the table and the targets. A shop's rate counts only if its
 * processes ended well and the ledger, read back, holds the expected orders. Labels are the keys
 * that link measuring to printing, and the position of a row in `shopsRows` matters as well.
 */
#include "LedgerBenchmark.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <memory>
#include <stdexcept>
#include <vector>

#include "CatalogueGenerator.h"
#include "LoadAverage.h"
#include "Median.h"
#include "Pgbench.h"
#include "Subprocess.h"
#include "ledger/LedgerFactory.h"
#include "ledger/LedgerSchema.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr int rowWidth = 44;

// Any fixed seed: every run checks out the same products.
constexpr std::uint64_t catalogueSeed = 17;

// Prints the rate and its multiple of the floor, so 400 beside a floor of 1000 shows as 0.40. The
// fixed format and the precision stay set on the stream afterwards.
void printRate(std::ostream &out, const char *label, double rate, double floor) {
    out << std::left << std::setw(rowWidth) << label << std::right << std::setw(10) << std::fixed
        << std::setprecision(0) << rate << std::setw(10) << std::setprecision(2) << rate / floor
        << '\n';
}

const char *verdict(bool met) {
    return met ? "met" : "NOT met";
}

// These labels are both the text in the table and the keys under which the figures are stored and
// looked up, so two rows must not share one.
const char *const floorRow = "floor: append + fdatasync";
const char *const pgbenchRow = "PostgreSQL's pgbench -N, 16 clients";
const char *const pgbenchOneRow = "PostgreSQL's pgbench -N, 1 client";
const char *const nextNumberRow = "pgbench, next number only, 16 clients";
const char *const nextNumberOneRow = "pgbench, next number only, 1 client";

// The rows of shops checking out, SQLite's first.
struct ShopsRow {
    const char *label;
    int shops;
    bool postgres;
    // On a primary whose every commit waits for its synchronous standby,
    // through the multi-host URI of both, instead of on a server alone.
    bool standby = false;
    // Shops that check out back to back keep their connection, as a terminal
    // that checks out again at once would; by default each checkout has a
    // connection of its own.
    bool keepsConnection = true;
};
// printTable picks rows by position: 0 and 1 for the SQLite targets, 2 and 3 for the PostgreSQL
// ones, and 4 over 3 for the cost of the standby. A new row therefore belongs at the end, or those
// indexes must move with it.
const ShopsRow shopsRows[] = {
    {"SQLite, 1 shop", 1, false},
    {"SQLite, 16 shops at once, together", LedgerBenchmark::concurrentShops, false},
    {"PostgreSQL, 1 shop", 1, true},
    {"PostgreSQL, 16 shops at once, together", LedgerBenchmark::concurrentShops, true},
    {"PostgreSQL, 16 shops, synchronous standby", LedgerBenchmark::concurrentShops, true, true},
    {"PostgreSQL, 1 shop, new connection each", 1, true, false, false},
};
const char *const keptConnection = "shop_idle_seconds=60";

}  // namespace

// Either server pointer may be null, which leaves out the rows that need it. They are not owned
// and must stay valid while the benchmark runs.
LedgerBenchmark::LedgerBenchmark(std::string shopProgram, int checkouts,
                                 const PostgresTestServer *postgres,
                                 const PostgresReplicas *replicas)
    : shopProgram(std::move(shopProgram)),
      scratch(std::filesystem::temp_directory_path(), "shop-ledger-bench"),
      checkouts(checkouts),
      postgres(postgres),
      replicas(replicas) {
    // A product in each file: the checkouts add product 0, and a catalogue
    // this small keeps the shop's start out of the figures.
    CatalogueGenerator(catalogueSeed).write(scratch.path(), 3);
}

bool LedgerBenchmark::run(std::ostream &out) {
    Rates rates;
    // Interleaved, the server's references too, so that a busy moment of
    // the machine does not fall on one row alone.
    Rates measuredReferences;
    for (int round = 0; round < rounds; ++round) {
        if (!measureRound(round, rates)) {
            return false;
        }
        // The references need the plain server, so without it the map stays empty and the table
        // shows the shops and the floor alone.
        if (postgres != nullptr) {
            References inRound;
            measureReferences(inRound);
            for (const auto &[row, rate] : inRound) {
                measuredReferences[row].push_back(rate);
            }
        }
    }
    References references;
    for (const auto &[row, measured] : measuredReferences) {
        references[row] = median(measured);
    }
    printTable(out, rates, references);
    return true;
}

// The server's own figures beside the shops': pgbench's simple updates from
// 16 clients and from one, and the limit of a gap-free counter from 16
// clients and from one (what one shop's checkouts cannot outrun, since each
// takes a number and commits), each on a fresh database.
void LedgerBenchmark::measureReferences(References &references) const {
    std::string why;
    // The calls are joined by ||, so the first failure skips the rest and `why` is reported as
    // that call left it. Unlike a failed shop, this ends the run with an exception.
    if (!pgbench::simpleUpdates(*postgres, postgres->createDatabase(), concurrentShops,
                                pgbenchSeconds, references[pgbenchRow], why) ||
        !pgbench::simpleUpdates(*postgres, postgres->createDatabase(), 1, pgbenchSeconds,
                                references[pgbenchOneRow], why) ||
        !pgbench::nextNumbers(*postgres, postgres->createDatabase(), scratch.path(),
                              concurrentShops, pgbenchSeconds, references[nextNumberRow], why) ||
        !pgbench::nextNumbers(*postgres, postgres->createDatabase(), scratch.path(), 1,
                              pgbenchSeconds, references[nextNumberOneRow], why)) {
        throw std::runtime_error("pgbench failed: " + why);
    }
}

bool LedgerBenchmark::measureRound(int round, Rates &rates) const {
    // Taken anew in every round, so the floor meets the same changes in the disk's load as the
    // shops.
    rates[floorRow].push_back(floorRate());
    for (const ShopsRow &row : shopsRows) {
        // The standby row is marked as PostgreSQL too, so it needs both pointers; replicas alone
        // do not bring it in.
        if ((row.postgres && postgres == nullptr) || (row.standby && replicas == nullptr)) {
            continue;
        }
        // An SQLite ledger is a file named after shops and round, such as 16-2.ledger, so a round
        // does not find the orders of an earlier one.
        std::string location = row.postgres ? postgres->uri(postgres->createDatabase())
                                            : scratch.path() + "/" + std::to_string(row.shops) +
                                                  "-" + std::to_string(round) + ".ledger";
        if (row.standby) {
            // Names both servers and lets the client library settle on the one that accepts
            // writes, which is the primary.
            location = replicas->uri(
                replicas->createDatabase(),
                {PostgresReplicas::Server::primary, PostgresReplicas::Server::standby},
                "target_session_attrs=read-write");
        }
        // Only a PostgreSQL location takes the parameter. The SQLite rows carry the same default
        // flag, but it has no effect on them.
        if (row.postgres && row.keepsConnection) {
            location += std::string("&") + keptConnection;
        }
        double rate = 0;
        if (!shopsRate(row.shops, location, rate)) {
            return false;
        }
        rates[row.label].push_back(rate);
    }
    return true;
}

void LedgerBenchmark::printTable(std::ostream &out, const Rates &rates,
                                 const References &references) const {
    // at() throws for a row that was not measured, so optional rows are checked with count()
    // before this is called for them.
    auto rate = [&rates](const char *row) { return median(rates.at(row)); };
    const double floor = rate(floorRow);
    out << "\nDurable checkouts, " << checkouts << " a run, median of " << rounds
        << " runs; load average (1 min) " << loadAverage() << "\n"
        << std::left << std::setw(rowWidth) << "" << std::right << std::setw(10) << "per second"
        << std::setw(10) << "x floor" << '\n';
    printRate(out, floorRow, floor, floor);
    for (const ShopsRow &row : shopsRows) {
        if (rates.count(row.label) != 0) {
            printRate(out, row.label, rate(row.label), floor);
        }
    }
    for (const auto &[row, perSecond] : references) {
        printRate(out, row.c_str(), perSecond, floor);
    }
    if (rates.count(shopsRows[4].label) != 0) {
        // Both rows run 16 shops that keep their connections, so the ratio shows what waiting for
        // the standby costs: 600 beside 1000 prints 0.60.
        out << "a synchronous standby: " << std::fixed << std::setprecision(2)
            << rate(shopsRows[4].label) / rate(shopsRows[3].label)
            << " x the rate of 16 shops on a server alone\n";
    }
    const double one = rate(shopsRows[0].label);
    const double sixteen = rate(shopsRows[1].label);
    // With a floor of 1000 per second, one shop needs 500 and sixteen together need 400. Reaching
    // the limit exactly is enough.
    out << "targets: SQLite, 1 shop at least 0.5 x the floor: " << verdict(one >= 0.5 * floor)
        << " (" << std::fixed << std::setprecision(2) << one / floor
        << " x); 16 shops together at least 0.4 x the floor: " << verdict(sixteen >= 0.4 * floor)
        << " (" << sixteen / floor << " x)" << '\n';
    // References exist only when a server was given, and then rows 2 and 3 were measured in the
    // same rounds, so both lookups find their figures.
    if (!references.empty()) {
        printPostgresTargets(out, rate(shopsRows[2].label), rate(shopsRows[3].label), references);
    }
}

void LedgerBenchmark::printPostgresTargets(std::ostream &out, double one, double sixteen,
                                           const References &references) {
    // One shop is held against pgbench with one client, but sixteen against the bare counter:
    // since each checkout takes the next number and commits, that counter is the limit the shops
    // share.
    const double single = one / references.at(pgbenchOneRow);
    const double counter = sixteen / references.at(nextNumberRow);
    out << "targets: PostgreSQL, 1 shop at least 1.0 x pgbench -N with 1 client: "
        << verdict(single >= 1.0) << " (" << std::fixed << std::setprecision(2) << single
        << " x); 16 shops at least 0.5 x the next number's limit at 16 clients: "
        << verdict(counter >= 0.5) << " (" << counter << " x)" << '\n'
        << "the next number alone with 1 client is "
        << references.at(nextNumberOneRow) / references.at(pgbenchOneRow)
        << " x pgbench -N with 1 client; 1 shop is " << one / references.at(nextNumberOneRow)
        << " x the next number alone" << '\n';
}

// Appends one record per checkout and syncs it before the next, the least that a durable checkout
// written on its own has to do.
double LedgerBenchmark::floorRate() const {
    std::string path = scratch.path() + "/floor.log";
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (file < 0) {
        throw std::runtime_error("cannot create " + path);
    }
    // About what one order of one product takes in the ledger's log.
    const std::string record(200, 'x');
    Clock::time_point start = Clock::now();
    for (int append = 0; append < checkouts; ++append) {
        // A short write counts as a failure, and the sync is tried only after a complete one. The
        // file is closed before the throw because nothing else would release the descriptor.
        if (write(file, record.data(), record.size()) != static_cast<ssize_t>(record.size()) ||
            fdatasync(file) != 0) {
            close(file);
            throw std::runtime_error("cannot append to " + path);
        }
    }
    // Read before the close, so closing the file is not timed.
    double seconds = secondsSince(start);
    close(file);
    return checkouts / seconds;
}

// Starts the shops side by side, waits for them and then reads the ledger back. The number of
// checkouts must be a multiple of the number of shops: 100 among 16 would make only 96, and the
// ledger check would fail.
bool LedgerBenchmark::shopsRate(int shops, const std::string &location, double &rate) const {
    subprocess::Command command;
    command.program = shopProgram;
    command.workingDirectory = scratch.path();
    command.environment = {{"SHOP_ORDERS", location}};
    command.input = checkoutsInput(checkouts / shops);
    command.output = subprocess::Output::file;
    command.timeout = std::chrono::seconds(600);
    Clock::time_point start = Clock::now();
    std::vector<subprocess::Child> running;
    running.reserve(static_cast<std::size_t>(shops));
    for (int shop = 0; shop < shops; ++shop) {
        running.push_back(subprocess::start(command));
    }
    bool allEnded = true;
    for (subprocess::Child &child : running) {
        // The wait comes first so that && cannot skip it once a shop has failed. The clock below
        // is then read when the last one has ended.
        allEnded = child.wait().exitStatus == 0 && allEnded;
    }
    rate = checkouts / secondsSince(start);
    // The ledger is opened only if the shops ended well, and after the rate is taken, so reading
    // it back costs the figure nothing.
    return allEnded && ledgerHoldsEveryCheckout(location);
}

bool LedgerBenchmark::ledgerHoldsEveryCheckout(const std::string &location) const {
    std::unique_ptr<Ledger> ledger;
    std::vector<LedgerOrder> orders;
    // The steps depend on each other from left to right: the ledger is used only once it is open,
    // and the last order is looked at only when the number of orders is right. With 100 checkouts
    // the last invoice must be the first number plus 99, so a skipped number shows even though the
    // count is correct.
    return openLedger(location, LedgerAccess::existingOnly, ledger).ok() &&
           ledger->readOrders(orders).ok() &&
           orders.size() == static_cast<std::size_t>(checkouts) &&
           orders.back().invoiceNumber == ledger_schema::firstInvoiceNumber + checkouts - 1;
}

// The input logs in anew for each checkout and orders product 0, which the catalogue of three
// products has. The closing exit lets the shop end by itself, so its status can be checked.
std::string LedgerBenchmark::checkoutsInput(int count) const {
    std::string input;
    for (int checkout = 0; checkout < count; ++checkout) {
        input += "user\n123\nBench Customer\n1 Road\na\n0\nc\n";
    }
    return input + "exit\n";
}
