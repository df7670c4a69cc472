/*
 * Measures what starting the shop costs up to its login prompt, and what a shop waiting there
 * holds in memory, descriptors and server connections. Each shop start is first checked for the
 * exact banner and then examined while idle; only after that are all starts timed in turn, with
 * their output thrown away. The list of starts and the list of idle figures share their indexes.
 * Index 0 is the empty program, the divisor for all times, and index 1 is the shop without a
 * ledger, which the targets are about.
 */
#include "StartupBenchmark.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <stdexcept>
#include <utility>

#include "CatalogueGenerator.h"
#include "Median.h"
#include "Subprocess.h"
#include "ledger/postgres/PostgresConnection.h"

namespace {

constexpr std::uint64_t catalogueSeed = 17;

// Compared byte for byte: showsBanner() expects it to be the whole output of a run, and idle()
// waits for it before looking at the process. A change to the shop's greeting must be made here
// too, or run() reports the figures as void.
const char *const banner = "Welcome To exit, type 'exit' as your username\n\nUsername > ";

double seconds(const timeval &time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// The value of `field` (Rss, Pss) in /proc/`pid`/smaps_rollup, in KiB.
long rollupKiB(pid_t pid, const std::string &field) {
    // The colon is part of the name, so that "Pss" does not match a line such as "Pss_Anon:". stol
    // skips the blanks before the number and stops at the unit behind it. The result is -1 when
    // the file cannot be read or has no such field.
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    const std::string name = field + ":";
    std::string line;
    while (std::getline(rollup, line)) {
        if (line.compare(0, name.size(), name) == 0) {
            return std::stol(line.substr(name.size()));
        }
    }
    return -1;
}

// Counts the entries of the process's fd folder in /proc, or gives -1 when it cannot be opened.
// The descriptor used for the listing belongs to the benchmark, not to `pid`, so it is not
// counted.
int openDescriptors(pid_t pid) {
    std::filesystem::path folder = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    auto entries = std::filesystem::directory_iterator(folder, error);
    return error ? -1 : static_cast<int>(std::distance(begin(entries), end(entries)));
}

const char *verdict(bool met) {
    return met ? "met" : "NOT met";
}

}  // namespace

StartupBenchmark::StartupBenchmark(std::string shopProgram, std::string emptyProgram,
                                   const PostgresTestServer *postgres, int rounds)
    : shopProgram(std::move(shopProgram)),
      emptyProgram(std::move(emptyProgram)),
      postgres(postgres),
      rounds(rounds),
      scratch(std::filesystem::temp_directory_path(), "shop-startup-bench") {
    // A product in each file, as the ledger benchmark's shops have.
    CatalogueGenerator(catalogueSeed).write(scratch.path(), 3);
    // The standard input of every timed run; see processorSeconds().
    scratch.writeFile("exit", "exit\n");
    if (postgres != nullptr) {
        database = postgres->createDatabase();
    }
}

// The order is fixed: printTable() takes index 0 as the empty program and index 1 as the shop
// without a ledger. An empty third value means that the program gets no --orders argument.
std::vector<StartupBenchmark::Start> StartupBenchmark::starts() const {
    std::vector<Start> list = {
        {"empty C++ program", emptyProgram, "", {}},
        {"shop, no ledger", shopProgram, "", {}},
        {"shop, SQLite ledger", shopProgram, scratch.path() + "/orders.ledger", {}},
    };
    if (postgres != nullptr) {
        list.push_back({"shop, PostgreSQL ledger", shopProgram, postgres->uri(database), {}});
    }
    return list;
}

// Returns false when a shop does not show its banner or does not exit cleanly, but a failed timed
// run throws instead. REQUIRES: `rounds` is at least 1, as median() needs a value.
bool StartupBenchmark::run(std::ostream &out) {
    std::vector<Start> measured = starts();
    std::vector<Idle> held(measured.size());
    // Starts at 1 because the empty program is no shop and has no login to wait at; its idle
    // figures are neither taken nor printed.
    for (std::size_t i = 1; i < measured.size(); ++i) {
        if (!showsBanner(measured[i]) || !idle(measured[i], held[i])) {
            out << measured[i].label << ": no banner; the start-up figures are void\n";
            return false;
        }
    }
    // In turn, so that a busy moment of the machine does not fall on one
    // row alone.
    for (int round = 0; round < rounds; ++round) {
        for (Start &start : measured) {
            start.seconds.push_back(processorSeconds(start));
        }
    }
    printTable(out, measured, held);
    return true;
}

// The comparison is with the whole output, so a shop that prints anything more, before the banner
// or after it, fails as well.
bool StartupBenchmark::showsBanner(const Start &start) const {
    subprocess::Command command;
    command.program = start.program;
    command.arguments = {"--catalogue", scratch.path()};
    if (!start.orders.empty()) {
        command.arguments.insert(command.arguments.end(), {"--orders", start.orders});
    }
    command.input = "exit\n";
    subprocess::Outcome outcome = subprocess::run(command);
    return outcome.exitStatus == 0 && outcome.standardOutput == banner;
}

// The processor time, user and system, of one run from its exec to its exit
// after the banner: the shop reads "exit" at once.
double StartupBenchmark::processorSeconds(const Start &start) const {
    const std::string catalogue = scratch.path();
    const std::string input = scratch.path() + "/exit";
    std::vector<std::string> arguments = {start.program, "--catalogue", catalogue};
    if (!start.orders.empty()) {
        arguments.insert(arguments.end(), {"--orders", start.orders});
    }
    std::vector<char *> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string &argument : arguments) {
        // These pointers lead into the strings of `arguments`, which must therefore stay unchanged
        // until the program is spawned. posix_spawn needs the null pointer at the end.
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // The program sees only this variable, so the caller's environment cannot affect the timing.
    char path[] = "PATH=/usr/bin:/bin";
    char *environment[] = {path, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int error =
        posix_spawn(&pid, start.program.c_str(), &actions, nullptr, argv.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    // posix_spawn returns its error instead of setting errno, and `pid` is waited for only when
    // there was none. wait4 gives the usage of this one child, where getrusage would add up all
    // children so far. A status other than 0 covers both a failing exit and a death by signal.
    if (error != 0 || wait4(pid, &status, 0, &usage) != pid || status != 0) {
        throw std::runtime_error(start.label + ": the run failed");
    }
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool StartupBenchmark::idle(const Start &start, Idle &held) const {
    subprocess::Command command;
    command.program = start.program;
    command.arguments = {"--catalogue", scratch.path()};
    if (!start.orders.empty()) {
        command.arguments.insert(command.arguments.end(), {"--orders", start.orders});
    }
    // With its input open and nothing typed, the shop stays at the prompt. The figures must be
    // taken before "exit" is typed, while its /proc entries still exist.
    command.inputStaysOpen = true;
    subprocess::Child shop = subprocess::start(command);
    if (!shop.waitForOutput(banner)) {
        return false;
    }
    held.residentKiB = rollupKiB(shop.pid(), "Rss");
    held.proportionalKiB = rollupKiB(shop.pid(), "Pss");
    held.descriptors = openDescriptors(shop.pid());
    // Only a PostgreSQL URI has connections to count; for other ledgers -1 makes printTable()
    // leave the column blank.
    held.serverConnections = start.orders.rfind("postgresql:", 0) == 0 ? serverConnections() : -1;
    shop.type("exit\n");
    return shop.wait().exitStatus == 0;
}

// The shop's connections to the benchmark's database, as the server counts
// them.
int StartupBenchmark::serverConnections() const {
    // Connects to another database than the shop's and also leaves its own backend out of the
    // count, so that only the shop's connections are counted. A failure gives -1.
    PostgresConnection connection(postgres->uri("postgres"), 10000);
    PgResult rows;
    LedgerStatus status = connection.connect();
    if (status.ok()) {
        status = connection.query(
            "SELECT count(*) FROM pg_stat_activity WHERE datname = $1 AND pid <> pg_backend_pid()",
            {PostgresValue{database, false}}, rows);
    }
    return status.ok() ? std::stoi(PQgetvalue(rows.get(), 0, 0)) : -1;
}

void StartupBenchmark::printTable(std::ostream &out, const std::vector<Start> &measured,
                                  const std::vector<Idle> &held) const {
    out << "\nstart-up: processor time from exec to the banner, median of " << rounds
        << " runs in turn; a shop waiting at the login\n"
        << std::left << std::setw(26) << "" << std::right << std::setw(9) << "ms" << std::setw(9)
        << "x empty" << std::setw(10) << "RSS KiB" << std::setw(10) << "PSS KiB" << std::setw(6)
        << "fds" << std::setw(13) << "server conn." << '\n';
    const double empty = median(measured[0].seconds);
    for (std::size_t i = 0; i < measured.size(); ++i) {
        const double time = median(measured[i].seconds);
        out << std::left << std::setw(26) << measured[i].label << std::right << std::fixed
            << std::setprecision(2) << std::setw(9) << time * 1000 << std::setw(9) << time / empty;
        if (i > 0) {
            out << std::setw(10) << held[i].residentKiB << std::setw(10) << held[i].proportionalKiB
                << std::setw(6) << held[i].descriptors;
        }
        if (held[i].serverConnections >= 0) {
            out << std::setw(13) << held[i].serverConnections;
        }
        out << '\n';
    }
    // Both targets are judged on the unrounded figures: a ratio of 3.004 is printed as 3.00 and
    // yet not met. For the memory, 4608 KiB is 4.50 MiB, which meets the limit of 5.0.
    const double ratio = median(measured[1].seconds) / empty;
    const double residentMiB = static_cast<double>(held[1].residentKiB) / 1024;
    char text[300];
    std::snprintf(text, sizeof text,
                  "\ntargets at start-up:\n"
                  "  exec to banner, no ledger, / empty    %6.2f  at most  3.0   %s\n"
                  "  idle shop, no ledger, resident MiB    %6.2f  at most  5.0   %s\n",
                  ratio, verdict(ratio <= 3.0), residentMiB, verdict(residentMiB <= 5.0));
    out << text;
}
