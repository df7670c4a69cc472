// The real shop on a SQLite ledger under faults from outside: a flush that
// fails at the disk (strace -e inject), the ledger file moved, replaced or
// given a second name while the shop runs, the counter at its limit, a kill
// at the end; and among shops that check out at once, kills at random
// moments or in a flush, flushes slowed to 50 ms, the shop that holds the
// write lock stopped for 15 s. After each, one invariant: every invoice
// number printed to a customer is recorded once, for that customer, with all
// the order's lines; no order a customer was told is not recorded is in the
// ledger unless its number was printed later; no two orders share a checkout
// key; the numbers run without a gap.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ScratchDirectory.h"
#include "ShopProgram.h"
#include "ledger/LedgerSchema.h"
#include "ledger/sqlite/SqliteHandles.h"
#include "ledger/sqlite/SqliteLedger.h"

namespace {

namespace fs = std::filesystem;

const char *const login = "user\n123\n";
const char *const strace = "/usr/bin/strace";

// strace is the fault injector; without it the tests say so, and under CI
// they fail.
#define SHOP_REQUIRE_STRACE()                                                  \
    do {                                                                       \
        if (!fs::exists(strace)) {                                             \
            const char *ci = std::getenv("CI");                                \
            if (ci != nullptr && std::string(ci) == "true") {                  \
                FAIL() << strace << " is missing (scripts/install-deps.sh)";   \
            }                                                                  \
            GTEST_SKIP() << strace << " is missing (scripts/install-deps.sh)"; \
        }                                                                      \
    } while (false)

void writeCatalogue(const ScratchDirectory &directory) {
    directory.writeFile("clothing.dat", "Jacket JK-200 49.99 L Outerwear\n");
    directory.writeFile("weapon.dat", "Crossbow CB-80 329.99 Hunting\n");
    directory.writeFile("survivalgear.dat", "WaterBottle WB-1 12.5 Bottle 5y\n");
}

std::string customer(int number) {
    return "customer " + std::to_string(number);
}

std::string checkoutOf(int number) {
    return std::string(login) + customer(number) + "\nAddress\na\n0\nc\n";
}

// What the customers of some shops were told at their checkouts.
struct Told {
    // Each printed invoice number, with the customer it was printed to.
    std::multimap<int, std::string> invoices;
    // The customers told that their order could not be recorded, and who
    // got no number afterwards.
    std::set<std::string> notRecorded;

    void read(const std::string &output);
};

void Told::read(const std::string &output) {
    const std::string name = "Reciever Name > ";
    for (std::size_t at = output.find(name); at != std::string::npos;) {
        std::size_t next = output.find(name, at + name.size());
        std::string answer = output.substr(at, next == std::string::npos ? next : next - at);
        std::string who = answer.substr(name.size(), answer.find('\n') - name.size());
        std::size_t invoice = answer.find("Invoice Number: ");
        if (invoice == std::string::npos) {
            notRecorded.insert(who);
        } else {
            invoices.emplace(std::stoi(answer.substr(invoice + 16)), who);
            notRecorded.erase(who);
        }
        at = next;
    }
}

struct RecordedOrder {
    std::string customer;
    std::string key;
    int lines = 0;
};

// The ledger's orders by invoice number, read with SQLite itself.
std::map<int, RecordedOrder> recordedOrders(const std::string &path) {
    std::map<int, RecordedOrder> orders;
    sqlite3 *opened = nullptr;
    sqlite3_open_v2(path.c_str(), &opened, SQLITE_OPEN_READWRITE, nullptr);
    SqliteConnection connection(opened);
    sqlite3_stmt *raw = nullptr;
    sqlite3_prepare_v2(connection.get(),
                       "SELECT invoice, customer_name, coalesce(checkout_key, ''), "
                       "(SELECT count(*) FROM order_lines AS l WHERE l.invoice = o.invoice) "
                       "FROM orders AS o",
                       -1, &raw, nullptr);
    SqliteStatementHandle select(raw);
    EXPECT_NE(raw, nullptr) << sqlite3_errmsg(connection.get());
    while (raw != nullptr && sqlite3_step(raw) == SQLITE_ROW) {
        RecordedOrder &order = orders[sqlite3_column_int(raw, 0)];
        order.customer = reinterpret_cast<const char *>(sqlite3_column_text(raw, 1));
        order.key = reinterpret_cast<const char *>(sqlite3_column_text(raw, 2));
        order.lines = sqlite3_column_int(raw, 3);
    }
    return orders;
}

void expectTheLedgerHoldsWhatCustomersWereTold(const Told &told, const std::string &path) {
    std::map<int, RecordedOrder> orders = recordedOrders(path);
    for (const auto &[invoice, who] : told.invoices) {
        EXPECT_EQ(told.invoices.count(invoice), 1u) << "invoice " << invoice << " printed twice";
        auto found = orders.find(invoice);
        ASSERT_NE(found, orders.end()) << "invoice " << invoice << " printed, not recorded";
        EXPECT_EQ(found->second.customer, who) << "invoice " << invoice;
        EXPECT_EQ(found->second.lines, 1) << "invoice " << invoice;
    }
    std::set<std::string> keys;
    for (const auto &[invoice, order] : orders) {
        EXPECT_EQ(told.notRecorded.count(order.customer), 0u)
            << order.customer << " was told the order is not recorded; it is, as " << invoice;
        EXPECT_TRUE(order.key.empty() || keys.insert(order.key).second) << "key " << order.key;
        EXPECT_EQ(invoice, orders.begin()->first + static_cast<int>(std::distance(
                                                       orders.begin(), orders.find(invoice))))
            << "a gap before invoice " << invoice;
    }
}

enum class Setup { oneOrder, twoNumbersLeft };
enum class Action { none, moveAway, replace, secondName };
enum class End { exit, kill };

struct Fault {
    const char *name;
    Setup setup;
    // strace's options that inject the fault, with {ledger} for the
    // ledger's path; none: the shop runs alone.
    std::vector<std::string> injection;
    // Before which checkout the action is taken.
    int actBefore;
    Action action;
    // For each checkout, whether it is recorded.
    std::vector<bool> recorded;
    End end;
};

void PrintTo(const Fault &fault, std::ostream *out) {
    *out << fault.name;
}

// Counted on the write-ahead log alone: its first commit flushes it twice
// (its header, then the commit), every later commit once.
const std::vector<std::string> secondCommitFlushFails = {
    "-e", "trace=fdatasync", "-e", "inject=fdatasync:error=EIO:when=3", "-P", "{ledger}-wal"};

// The second commit's flush fails, and so does the flush of the same order
// sent again; the third flush, of the commit that settles it, succeeds.
const std::vector<std::string> secondCommitFlushFailsTwice = {
    "-e", "trace=fdatasync", "-e", "inject=fdatasync:error=EIO:when=3..4", "-P", "{ledger}-wal"};

const Fault faults[] = {
    {"FlushFailsAtTheDiskThenTheShopIsKilled",
     Setup::oneOrder,
     secondCommitFlushFails,
     -1,
     Action::none,
     {true, true, true},
     End::kill},
    {"FlushFailsTwiceThenTheDiskRecovers",
     Setup::oneOrder,
     secondCommitFlushFailsTwice,
     -1,
     Action::none,
     {true, false, true},
     End::kill},
    {"LedgerMovedAway", Setup::oneOrder, {}, 1, Action::moveAway, {true, false}, End::exit},
    {"LedgerReplacedByACopy", Setup::oneOrder, {}, 1, Action::replace, {true, false}, End::exit},
    {"LedgerGivenASecondName",
     Setup::oneOrder,
     {},
     1,
     Action::secondName,
     {true, false},
     End::exit},
    {"CounterReachesItsLimit",
     Setup::twoNumbersLeft,
     {},
     -1,
     Action::none,
     {true, true, false},
     End::exit},
};

void execute(const std::string &path, const std::string &sql) {
    sqlite3 *opened = nullptr;
    sqlite3_open_v2(path.c_str(), &opened, SQLITE_OPEN_READWRITE, nullptr);
    SqliteConnection connection(opened);
    ASSERT_EQ(sqlite3_exec(connection.get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(connection.get());
}

void prepare(Setup setup, const ScratchDirectory &directory, const std::string &ledger,
             Told &told) {
    if (setup == Setup::oneOrder) {
        subprocess::Outcome first = shop_program::run(directory.path(), checkoutOf(0) + "exit\n",
                                                      {{"SHOP_ORDERS", ledger}});
        told.read(first.standardOutput);
        return;
    }
    SqliteLedger created(ledger);
    ASSERT_TRUE(created.open(LedgerAccess::createWhenMissing).ok());
    execute(ledger, "UPDATE invoice_counter SET next_invoice = " +
                        std::to_string(ledger_schema::invoiceCounterLimit - 2));
}

void act(Action action, const std::string &ledger) {
    switch (action) {
        case Action::moveAway:
            fs::rename(ledger, ledger + ".moved");
            break;
        case Action::replace:
            fs::copy_file(ledger, ledger + ".copy");
            fs::rename(ledger + ".copy", ledger);
            break;
        case Action::secondName:
            fs::create_hard_link(ledger, ledger + ".second");
            break;
        case Action::none:
            break;
    }
}

// The shop's own process when strace, started as `strace`, runs it; -1
// before strace has started it or once it has ended.
pid_t tracedShop(pid_t strace) {
    std::ifstream children("/proc/" + std::to_string(strace) + "/task/" + std::to_string(strace) +
                           "/children");
    pid_t child = -1;
    children >> child;
    return child;
}

// The shop itself, when strace runs it.
void killTheShop(const subprocess::Child &shop, bool traced) {
    if (!traced) {
        shop.signal(SIGKILL);
        return;
    }
    pid_t child = tracedShop(shop.pid());
    if (child > 0) {
        kill(child, SIGKILL);
    }
}

// The shop, under strace with `injection` unless that is empty.
subprocess::Command shopUnder(const std::vector<std::string> &injection,
                              const ScratchDirectory &directory, const std::string &ledger) {
    subprocess::Command shop =
        shop_program::command(directory.path(), "", {{"SHOP_ORDERS", ledger}});
    shop.inputStaysOpen = true;
    shop.timeout = std::chrono::seconds(60);
    if (!injection.empty()) {
        std::vector<std::string> arguments = {"-f", "-qq", "-o", "/dev/null"};
        for (std::string option : injection) {
            std::size_t at = option.find("{ledger}");
            arguments.push_back(at == std::string::npos ? option : option.replace(at, 8, ledger));
        }
        arguments.push_back(shop.program);
        shop.arguments.insert(shop.arguments.begin(), arguments.begin(), arguments.end());
        shop.program = strace;
        // A shop built with the sanitizers cannot check for leaks while it
        // is traced; the rest of its checks go on.
        shop.environment.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
    }
    return shop;
}

class SqliteFault : public testing::TestWithParam<Fault> {};

TEST_P(SqliteFault, LeavesTheLedgerHoldingWhatEachCustomerWasTold) {
    const Fault &fault = GetParam();
    if (!fault.injection.empty()) {
        SHOP_REQUIRE_STRACE();
    }
    ScratchDirectory directory;
    writeCatalogue(directory);
    const std::string ledger = directory.path() + "/orders.ledger";
    Told told;
    prepare(fault.setup, directory, ledger, told);

    subprocess::Child shop = subprocess::start(shopUnder(fault.injection, directory, ledger));
    for (int checkout = 0; checkout < static_cast<int>(fault.recorded.size()); ++checkout) {
        if (checkout == fault.actBefore) {
            act(fault.action, ledger);
        }
        shop.type(checkoutOf(checkout + 1));
        ASSERT_TRUE(shop.waitForOutput(
            customer(checkout + 1) + "\nDelivery Address > Address\n\n" +
            (fault.recorded[checkout] ? "Invoice Number: " : "Your order could not")));
        if (!fault.recorded[checkout]) {
            shop.type("e\n");
        }
    }
    if (fault.end == End::kill) {
        ASSERT_TRUE(shop.waitForOutput("Thank you for shopping\n\nWelcome"));
        killTheShop(shop, !fault.injection.empty());
    } else {
        shop.type("exit\n");
    }
    told.read(shop.wait().standardOutput);
    if (fault.end == End::kill) {
        // The next shop finds the ledger as the crash left it, and goes on.
        told.read(shop_program::run(directory.path(), checkoutOf(99) + "exit\n",
                                    {{"SHOP_ORDERS", ledger}})
                      .standardOutput);
    }

    if (fault.action == Action::moveAway) {
        // Its latest orders are in the write-ahead log beside its old name,
        // which the shop leaves in place for it.
        fs::rename(ledger + ".moved", ledger);
    }
    expectTheLedgerHoldsWhatCustomersWereTold(told, ledger);
}

INSTANTIATE_TEST_SUITE_P(Faults, SqliteFault, testing::ValuesIn(faults),
                         [](const auto &info) { return std::string(info.param.name); });

// Shops that check out at once, half of them killed at random moments, in
// many rounds: a shop killed while it holds the write lock lets the others
// in, and the ledger holds what each customer was told.
TEST(SqliteKill, ShopsKilledAtRandomMomentsLoseNothingPrinted) {
    constexpr int rounds = 20;
    constexpr int shopsPerRound = 8;
    constexpr int checkoutsPerShop = 25;
    ScratchDirectory directory;
    writeCatalogue(directory);
    const std::string ledger = directory.path() + "/orders.ledger";
    Told told;
    prepare(Setup::oneOrder, directory, ledger, told);
    unsigned seed = std::random_device()();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> microseconds(0, 60000);
    for (int round = 0; round < rounds; ++round) {
        std::vector<subprocess::Child> shops;
        for (int shop = 0; shop < shopsPerRound; ++shop) {
            subprocess::Command command =
                shop_program::command(directory.path(), "", {{"SHOP_ORDERS", ledger}});
            int first = 1 + (round * shopsPerRound + shop) * checkoutsPerShop;
            for (int checkout = 0; checkout < checkoutsPerShop; ++checkout) {
                command.input += checkoutOf(first + checkout);
            }
            command.input += "exit\n";
            shops.push_back(subprocess::start(command));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds(random)));
        for (int shop = 0; shop < shopsPerRound; shop += 2) {
            shops[shop].signal(SIGKILL);
        }
        for (subprocess::Child &shop : shops) {
            told.read(shop.wait().standardOutput);
        }
    }
    told.read(
        shop_program::run(directory.path(), checkoutOf(0) + "exit\n", {{"SHOP_ORDERS", ledger}})
            .standardOutput);
    EXPECT_EQ(told.notRecorded, std::set<std::string>{});
    expectTheLedgerHoldsWhatCustomersWereTold(told, ledger);
}

// The system call that the shop run by strace as `shop` is in, or -1 while
// it runs or when it has ended.
long systemCallOf(const subprocess::Child &shop) {
    pid_t child = tracedShop(shop.pid());
    long call = -1;
    if (child > 0) {
        std::ifstream("/proc/" + std::to_string(child) + "/syscall") >> call;
    }
    return call;
}

// Whether a shop in `call` waits for the write lock: it sleeps between its
// attempts, each a lock call.
bool waitsForTheLock(long call) {
    return call == SYS_clock_nanosleep || call == SYS_nanosleep || call == SYS_fcntl;
}

// strace's options that slow every flush of the shop by `microseconds`.
std::vector<std::string> everyFlushSlowedBy(int microseconds) {
    return {"--seccomp-bpf", "-e", "trace=fdatasync", "-e",
            "inject=fdatasync:delay_exit=" + std::to_string(microseconds)};
}

// Shop number `shop` of several under `injection`, each with `checkouts`
// customers of its own, then the end of its input.
subprocess::Command shopCheckingOut(const std::vector<std::string> &injection,
                                    const ScratchDirectory &directory, const std::string &ledger,
                                    int shop, int checkouts) {
    subprocess::Command command = shopUnder(injection, directory, ledger);
    command.inputStaysOpen = false;
    for (int checkout = 0; checkout < checkouts; ++checkout) {
        command.input += checkoutOf(1 + shop * checkouts + checkout);
    }
    command.input += "exit\n";
    return command;
}

// A shop killed in its commit's flush, while every other shop waits for the
// write lock, lets them in at once: none of their customers is told that
// the order failed, and nothing is recorded twice.
TEST(SqliteKill, AShopKilledInItsFlushLetsTheWaitingShopsIn) {
    SHOP_REQUIRE_STRACE();
    constexpr int shops = 6;
    constexpr int checkoutsPerShop = 2;
    ScratchDirectory directory;
    writeCatalogue(directory);
    const std::string ledger = directory.path() + "/orders.ledger";
    Told told;
    prepare(Setup::oneOrder, directory, ledger, told);
    const std::vector<std::string> slowFlushes = everyFlushSlowedBy(100000);
    std::vector<subprocess::Child> running;
    running.reserve(shops);
    for (int shop = 0; shop < shops; ++shop) {
        running.push_back(subprocess::start(
            shopCheckingOut(slowFlushes, directory, ledger, shop, checkoutsPerShop)));
    }
    int killed = -1;
    for (int looked = 0; killed < 0 && looked < 100000; ++looked) {
        int flushing = -1;
        int waiting = 0;
        for (int shop = 0; shop < shops; ++shop) {
            long call = systemCallOf(running[shop]);
            flushing = call == SYS_fdatasync ? shop : flushing;
            waiting += waitsForTheLock(call) ? 1 : 0;
        }
        if (flushing >= 0 && waiting == shops - 1) {
            killTheShop(running[flushing], true);
            killed = flushing;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_GE(killed, 0) << "no shop was seen in its flush while all the others waited";
    for (int shop = 0; shop < shops; ++shop) {
        subprocess::Outcome outcome = running[shop].wait();
        if (shop != killed) {
            EXPECT_EQ(outcome.exitStatus, 0) << outcome.standardError;
        }
        told.read(outcome.standardOutput);
    }

    EXPECT_EQ(told.notRecorded.size(), told.notRecorded.count(customer(1 + killed * 2)) +
                                           told.notRecorded.count(customer(2 + killed * 2)))
        << "a waiting shop's customer was told the order failed";
    expectTheLedgerHoldsWhatCustomersWereTold(told, ledger);
}

// The largest size that the file at `path` had while `running` was set,
// looked at every few milliseconds.
std::future<std::uintmax_t> watchSize(const std::string &path, const std::atomic<bool> &running) {
    return std::async(std::launch::async, [path, &running] {
        std::uintmax_t largest = 0;
        while (running) {
            std::error_code missing;
            std::uintmax_t size = fs::file_size(path, missing);
            largest = missing ? largest : std::max(largest, size);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return largest;
    });
}

using Clock = std::chrono::steady_clock;

// The shop's, in seconds.
constexpr double busyTimeout = SqliteLedger::defaultBusyTimeoutMilliseconds / 1000.0;

// A customer told "could not be recorded" checks out again, and cancels
// after this many tries.
constexpr int triesBeforeCancelling = 30;

// The shop's answer to one checkout or cancel of a customer.
struct Answer {
    enum class Kind { recorded, notRecorded, cancelled, cannotCancelYet };
    Kind kind;
    Clock::time_point askedAt;
    Clock::time_point at;
};

// Finds the answers in a shop's output as it grows, reading each line once.
class AnswerReader {
  public:
    // Reads the lines of `output` it has not read; returns the answers in
    // them, in order.
    std::vector<Answer::Kind> readOn(const std::string &output) {
        std::vector<Answer::Kind> found;
        for (std::size_t end = output.find('\n', read); end != std::string::npos;
             end = output.find('\n', read)) {
            std::string_view line(output.data() + read, end - read);
            if (line.find("Invoice Number: ") != std::string_view::npos) {
                found.push_back(Answer::Kind::recorded);
            } else if (line.find("Your order could not be recorded") != std::string_view::npos ||
                       line.find("whether your order was recorded") != std::string_view::npos) {
                found.push_back(Answer::Kind::notRecorded);
            } else if (line.find("Order has been cancelled") != std::string_view::npos) {
                found.push_back(Answer::Kind::cancelled);
            } else if (line.find("Your order cannot be cancelled yet") != std::string_view::npos) {
                found.push_back(Answer::Kind::cannotCancelYet);
            }
            read = end + 1;
        }
        return found;
    }

  private:
    std::size_t read = 0;
};

// What the shops of one crowd fault share while they run.
struct CrowdRun {
    std::string ledger;
    // The processes started, strace's for shops that it runs.
    std::vector<pid_t> shops;
    bool traced = false;
    std::atomic<int> started{0};
    std::atomic<bool> go{false};
    // Set once the fault is over: each shop's customer then finishes, and
    // the shop's input ends.
    std::atomic<bool> over{false};
    // The shop stopped while it held the write lock, and when; -1 for none.
    int stopped = -1;
    pid_t stoppedProcess = -1;
    Clock::time_point stoppedAt;
    Clock::time_point resumedAt;
};

// Runs the customers of shop number `shop` on `child`: at least
// `customers`, and more until the fault is over. Each checks out until the
// shop prints a number, or cancels after triesBeforeCancelling tries, and as
// often again if the shop cannot cancel yet.
std::vector<Answer> checkOutPersistently(subprocess::Child &child, int shop, int customers,
                                         CrowdRun &run) {
    std::vector<Answer> answers;
    AnswerReader reader;
    const bool greeted = child.waitForOutput("Username > ");
    ++run.started;
    while (greeted && !run.go) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    auto ask = [&child, &reader, &answers](const std::string &input) {
        const Clock::time_point asked = Clock::now();
        child.type(input);
        std::vector<Answer::Kind> found;
        const bool answered = child.waitForOutputWhere([&reader, &found](const std::string &all) {
            std::vector<Answer::Kind> more = reader.readOn(all);
            found.insert(found.end(), more.begin(), more.end());
            return !found.empty();
        });
        for (Answer::Kind kind : found) {
            answers.push_back({kind, asked, Clock::now()});
        }
        return answered && found.size() == 1;
    };
    for (int customer = 0; greeted && (customer < customers || !run.over); ++customer) {
        bool answered = ask(checkoutOf(1 + shop * 1000000 + customer));
        for (int tries = 1; answered && answers.back().kind != Answer::Kind::recorded &&
                            answers.back().kind != Answer::Kind::cancelled;
             ++tries) {
            if (tries == 2 * triesBeforeCancelling) {
                return answers;
            }
            answered = ask(tries < triesBeforeCancelling ? "c\n" : "e\n");
        }
        if (!answered) {
            break;
        }
    }
    child.type("exit\n");
    return answers;
}

// The shop that holds the write lock, caught there by stopping shops at
// random moments until one is found holding it, stays stopped for 15 s and
// then goes on.
void stopTheLockHolder(CrowdRun &run) {
    sqlite3 *opened = nullptr;
    sqlite3_open_v2(run.ledger.c_str(), &opened, SQLITE_OPEN_READWRITE, nullptr);
    SqliteConnection probe(opened);
    // The stopped shop holds the lock when no attempt gets it in a while
    // that no other shop holds it for.
    auto holdsTheLock = [&probe] {
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(200);
        while (Clock::now() < until) {
            if (sqlite3_exec(probe.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) ==
                SQLITE_OK) {
                sqlite3_exec(probe.get(), "ROLLBACK", nullptr, nullptr, nullptr);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return true;
    };
    unsigned seed = std::random_device()();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> anyShop(0, run.shops.size() - 1);
    std::uniform_int_distribution<int> microseconds(0, 5000);
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(60);
    while (run.stopped < 0 && Clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds(random)));
        const std::size_t shop = anyShop(random);
        const pid_t process = run.traced ? tracedShop(run.shops[shop]) : run.shops[shop];
        if (process <= 0) {
            continue;
        }
        kill(process, SIGSTOP);
        if (holdsTheLock()) {
            run.stopped = static_cast<int>(shop);
            run.stoppedProcess = process;
            run.stoppedAt = Clock::now();
        } else {
            kill(process, SIGCONT);
        }
    }
    ASSERT_GE(run.stopped, 0) << "no shop was caught holding the write lock";
    std::this_thread::sleep_for(std::chrono::seconds(15));
    kill(run.stoppedProcess, SIGCONT);
    run.resumedAt = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
}

// Shops whose customers persist under a fault that `during` makes while
// they check out (none: they check out the given customers and end).
struct CrowdFault {
    const char *name;
    int shops;
    int customersPerShop;
    // strace's options for every shop, as for Fault::injection.
    std::vector<std::string> injection;
    std::function<void(CrowdRun &)> during;
};

void PrintTo(const CrowdFault &fault, std::ostream *out) {
    *out << fault.name;
}

const CrowdFault crowdFaults[] = {
    // About 1.6 s for a round with one flush each, so a shop waits at most
    // the busy timeout now and then, and its customer is told so.
    {"ThirtyTwoShopsOnADiskWhoseEveryFlushTakes50Milliseconds", 32, 3, everyFlushSlowedBy(50000),
     nullptr},
    // Flushes of 10 ms, as on many a disk, keep the others waiting for the
    // lock whenever it is caught.
    {"TheShopHoldingTheWriteLockStoppedFor15Seconds", 5, 1, everyFlushSlowedBy(10000),
     stopTheLockHolder},
};

// Whether the answer of shop `shop` is the one that the stop held up.
bool heldUpByTheStop(const CrowdRun &run, int shop, const Answer &answer) {
    return shop == run.stopped && answer.askedAt < run.stoppedAt && answer.at >= run.stoppedAt;
}

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// While the lock holder is stopped, every other shop's checkouts fail after
// the busy timeout, and once it goes on every shop records again.
void expectTheOthersToldInTimeAndGoingOn(const CrowdRun &run,
                                         const std::vector<std::vector<Answer>> &answers) {
    for (std::size_t shop = 0; shop < answers.size(); ++shop) {
        int failedWhileStopped = 0;
        int recordedAfter = 0;
        for (const Answer &answer : answers[shop]) {
            const bool whileStopped =
                answer.at > run.stoppedAt + std::chrono::seconds(1) && answer.at < run.resumedAt;
            if (static_cast<int>(shop) != run.stopped && whileStopped) {
                EXPECT_NE(answer.kind, Answer::Kind::recorded)
                    << "shop " << shop << " recorded an order while another held the lock, "
                    << secondsBetween(run.stoppedAt, answer.at) << " s into the stop";
                failedWhileStopped += answer.kind == Answer::Kind::notRecorded ? 1 : 0;
            }
            recordedAfter +=
                answer.kind == Answer::Kind::recorded && answer.at > run.resumedAt ? 1 : 0;
        }
        if (static_cast<int>(shop) != run.stopped) {
            EXPECT_GE(failedWhileStopped, 2) << "shop " << shop << " while the lock was held";
        }
        EXPECT_GE(recordedAfter, 1) << "shop " << shop << " after the lock holder went on";
    }
}

class SqliteCrowdFault : public testing::TestWithParam<CrowdFault> {};

// Every customer is answered within about the busy timeout, a failure no
// sooner than that; a customer told "could not be recorded" finds the order
// still open and checks out again; and the ledger holds what each was told.
TEST_P(SqliteCrowdFault, EveryCustomerIsAnsweredInTimeAndTheLedgerHoldsWhatEachWasTold) {
    const CrowdFault &fault = GetParam();
    if (!fault.injection.empty()) {
        SHOP_REQUIRE_STRACE();
    }
    ScratchDirectory directory;
    writeCatalogue(directory);
    CrowdRun run;
    run.ledger = directory.path() + "/orders.ledger";
    run.traced = !fault.injection.empty();
    Told told;
    prepare(Setup::oneOrder, directory, run.ledger, told);
    std::atomic<bool> busy{true};
    std::future<std::uintmax_t> largestLog = watchSize(run.ledger + "-wal", busy);
    std::vector<subprocess::Child> shops;
    for (int shop = 0; shop < fault.shops; ++shop) {
        subprocess::Command command = shopUnder(fault.injection, directory, run.ledger);
        command.timeout = std::chrono::seconds(120);
        shops.push_back(subprocess::start(command));
        run.shops.push_back(shops.back().pid());
    }
    std::vector<std::future<std::vector<Answer>>> customers;
    customers.reserve(fault.shops);
    for (int shop = 0; shop < fault.shops; ++shop) {
        customers.push_back(std::async(std::launch::async, [&shops, &fault, &run, shop] {
            return checkOutPersistently(shops[shop], shop, fault.customersPerShop, run);
        }));
    }
    while (run.started < fault.shops) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.over = !fault.during;
    run.go = true;
    if (fault.during) {
        fault.during(run);
        run.over = true;
    }
    std::vector<std::vector<Answer>> answers;
    for (int shop = 0; shop < fault.shops; ++shop) {
        answers.push_back(customers[shop].get());
        subprocess::Outcome outcome = shops[shop].wait();
        EXPECT_EQ(outcome.exitStatus, 0) << outcome.standardError;
        told.read(outcome.standardOutput);
    }
    busy = false;

    for (int shop = 0; shop < fault.shops; ++shop) {
        for (const Answer &answer : answers[shop]) {
            const double waited = secondsBetween(answer.askedAt, answer.at);
            if (!heldUpByTheStop(run, shop, answer)) {
                EXPECT_LT(waited, busyTimeout + 1)
                    << "shop " << shop << " kept its customer waiting";
            }
            EXPECT_NE(answer.kind, Answer::Kind::cannotCancelYet)
                << "shop " << shop << " did not know whether an order was recorded";
            if (answer.kind == Answer::Kind::notRecorded) {
                EXPECT_GT(waited, busyTimeout - 0.5)
                    << "shop " << shop << " gave up before the busy timeout";
            }
        }
    }
    if (run.stopped >= 0) {
        expectTheOthersToldInTimeAndGoingOn(run, answers);
    }
    expectTheLedgerHoldsWhatCustomersWereTold(told, run.ledger);
    // SQLite's checkpoint after every thousand pages keeps the log small,
    // since no waiting shop holds a read transaction that stops it.
    EXPECT_LT(largestLog.get(), 4u << 20) << "bytes in the write-ahead log";
}

INSTANTIATE_TEST_SUITE_P(Faults, SqliteCrowdFault, testing::ValuesIn(crowdFaults),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
