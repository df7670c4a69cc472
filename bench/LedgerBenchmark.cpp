#include "LedgerBenchmark.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <memory>
#include <stdexcept>
#include <vector>

#include "Subprocess.h"
#include "ledger/Ledger.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void printRate(std::ostream &out, const char *label, double rate, double floor) {
    out << std::left << std::setw(34) << label << std::right << std::setw(10) << std::fixed
        << std::setprecision(0) << rate << std::setw(10) << std::setprecision(2) << rate / floor
        << '\n';
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

const char *verdict(bool met) {
    return met ? "met" : "NOT met";
}

}  // namespace

LedgerBenchmark::LedgerBenchmark(std::string shopProgram, int checkouts)
    : shopProgram(std::move(shopProgram)), checkouts(checkouts) {
    const char *temporary = std::getenv("TMPDIR");
    std::string pattern =
        std::string(temporary != nullptr ? temporary : "/tmp") + "/shop-ledger-bench.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a scratch directory from " + pattern);
    }
    scratch = pattern;
    std::ofstream(scratch + "/clothing.dat") << "Jacket JK-200 49.99 L Outerwear\n";
    std::ofstream(scratch + "/weapon.dat") << "Crossbow CB-80 329.99 Hunting\n";
    std::ofstream(scratch + "/survivalgear.dat") << "WaterBottle WB-1 12.5 Bottle 5y\n";
}

LedgerBenchmark::~LedgerBenchmark() {
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
}

bool LedgerBenchmark::run(std::ostream &out) {
    std::vector<double> floors;
    std::vector<double> ones;
    std::vector<double> manys;
    // Interleaved, so that a busy moment of the machine does not fall on
    // one row alone.
    for (int round = 0; round < rounds; ++round) {
        std::string suffix = std::to_string(round) + ".ledger";
        floors.push_back(floorRate());
        ones.push_back(0);
        manys.push_back(0);
        if (!shopsRate(1, "one-shop-" + suffix, ones.back()) ||
            !shopsRate(concurrentShops, "sixteen-shops-" + suffix, manys.back())) {
            return false;
        }
    }
    double floor = median(floors);
    double one = median(ones);
    double many = median(manys);
    out << "\nDurable checkouts on a SQLite ledger, " << checkouts << " a run, median of " << rounds
        << " runs\n"
        << std::left << std::setw(34) << "" << std::right << std::setw(10) << "per second"
        << std::setw(10) << "x floor" << '\n';
    printRate(out, "floor: append + fdatasync", floor, floor);
    printRate(out, "1 shop", one, floor);
    printRate(out, "16 shops at once, together", many, floor);
    out << "targets: 1 shop at least half the floor: " << verdict(one >= floor / 2)
        << "; 16 shops together at least 1 shop: " << verdict(many >= one) << '\n';
    return true;
}

double LedgerBenchmark::floorRate() const {
    std::string path = scratch + "/floor.log";
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (file < 0) {
        throw std::runtime_error("cannot create " + path);
    }
    // About what one order of one product takes in the ledger's log.
    const std::string record(200, 'x');
    Clock::time_point start = Clock::now();
    for (int append = 0; append < checkouts; ++append) {
        if (write(file, record.data(), record.size()) != static_cast<ssize_t>(record.size()) ||
            fdatasync(file) != 0) {
            close(file);
            throw std::runtime_error("cannot append to " + path);
        }
    }
    double seconds = secondsSince(start);
    close(file);
    return checkouts / seconds;
}

bool LedgerBenchmark::shopsRate(int shops, const std::string &name, double &rate) const {
    subprocess::Command command;
    command.program = shopProgram;
    command.workingDirectory = scratch;
    command.environment = {{"SHOP_ORDERS", scratch + "/" + name}};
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
        allEnded = child.wait().exitStatus == 0 && allEnded;
    }
    rate = checkouts / secondsSince(start);
    return allEnded && ledgerHoldsEveryCheckout(scratch + "/" + name);
}

bool LedgerBenchmark::ledgerHoldsEveryCheckout(const std::string &location) const {
    LedgerStatus status = LedgerStatus::success();
    std::unique_ptr<Ledger> ledger = openLedger(location, LedgerAccess::existingOnly, status);
    std::vector<LedgerOrder> orders;
    return ledger && ledger->readOrders(orders).ok() &&
           orders.size() == static_cast<std::size_t>(checkouts) &&
           orders.back().invoiceNumber == 1000 + checkouts - 1;
}

std::string LedgerBenchmark::checkoutsInput(int count) const {
    std::string input;
    for (int checkout = 0; checkout < count; ++checkout) {
        input += "user\n123\nBench Customer\n1 Road\na\n0\nc\n";
    }
    return input + "exit\n";
}
