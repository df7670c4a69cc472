// A customer served over SSH who leaves while a checkout is on its way, or
// while its outcome is unknown: the connection closed, Ctrl-C, or the end of
// input (Ctrl-D). The checkout is held mid-way from outside: another program
// holds the SQLite ledger's write lock, or the PostgreSQL invoice counter's
// row while the shop's server process, waiting for it, is stopped. After
// each case the operator's line about the order names what the ledger holds,
// and the ledger holds what the customer was told.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PostgresTestServer.h"
#include "ScratchDirectory.h"
#include "ShopProgram.h"
#include "SshServer.h"
#include "Subprocess.h"
#include "TerminalSession.h"
#include "ledger/postgres/PostgresConnection.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string password = "over-ssh-Pw1";
const std::string namePrompt = "Kindly provide your name for identification > ";
const std::string outcomeNotYetKnown =
    "It is not yet known whether your order was recorded: check out again to find out.";
const char *const sqlite = "/usr/bin/sqlite3";

enum class Kind { sqlite, postgres };

enum class Leaving {
    // The ssh client goes away: the shop's terminal hangs up.
    closesTheConnection,
    // Ctrl-C at the far side's terminal.
    pressesCtrlC,
    // Ctrl-D at the far side's terminal, once the checkout is on its way.
    endsTheInput,
};

// What holds the checkout, and for how long.
enum class Hold {
    // Let go a moment after the customer leaves: the checkout goes on.
    briefly,
    // Past the SQLite busy timeout or the PostgreSQL lock timeout (5 s):
    // the checkout fails.
    pastTheTimeout,
    // PostgreSQL: the server process stays stopped past the checkout's
    // deadline and its settling, so the customer is told the order could not
    // be recorded; it goes on before the customer leaves.
    pastTheDeadline,
};

// What the operator's line about the order says.
enum class Line { recorded, notRecorded, none };

struct LeaveCase {
    const char *name;
    Kind kind;
    Leaving leaving;
    Hold hold;
    Line expected;
};

bool inCi() {
    const char *ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

void PrintTo(const LeaveCase &leaveCase, std::ostream *out) {
    *out << leaveCase.name;
}

std::string contentsOf(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

bool running(pid_t pid) {
    const std::string stat = contentsOf("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t closing = stat.rfind(')');
    return closing != std::string::npos && closing + 2 < stat.size() && stat[closing + 2] != 'Z';
}

bool waitUntilGone(pid_t pid, std::chrono::seconds patience) {
    const auto until = Clock::now() + patience;
    while (running(pid)) {
        if (Clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A SQLite ledger's write lock, held by the sqlite3 program.
class SqliteLock {
  public:
    explicit SqliteLock(const std::string &path) {
        subprocess::Command locker;
        locker.program = sqlite;
        locker.arguments = {path};
        locker.input = "BEGIN IMMEDIATE;\nSELECT 'locked';\n";
        locker.inputStaysOpen = true;
        locker.timeout = std::chrono::seconds(120);
        child = std::make_unique<subprocess::Child>(subprocess::start(locker));
        held = child->waitForOutput("locked");
    }
    bool isHeld() const { return held; }
    void release() {
        child->type("ROLLBACK;\n.quit\n");
        child->wait();
    }

  private:
    std::unique_ptr<subprocess::Child> child;
    bool held = false;
};

// The PostgreSQL invoice counter's row, locked in a transaction of the
// test's own, so that a checkout waits for it after writing its order.
class CounterLock {
  public:
    explicit CounterLock(const std::string &uri) : connection(uri, 60000) {
        held = connection.connect().ok() &&
               connection.executeScript("BEGIN; SELECT * FROM invoice_counter FOR UPDATE").ok();
    }
    bool isHeld() const { return held; }
    void release() { EXPECT_TRUE(connection.executeScript("ROLLBACK").ok()); }

  private:
    PostgresConnection connection;
    bool held = false;
};

class CustomerLeavesTest : public testing::TestWithParam<LeaveCase> {
  protected:
    // One server per ledger kind, for the whole suite.
    struct Place {
        std::unique_ptr<SshServer> server;
        std::string ledger;
        std::string database;
        std::string whyNot;
    };

    static void TearDownTestSuite() {
        sqlitePlace.server.reset();
        postgresPlace.server.reset();
    }

    static Place &place(Kind kind) {
        Place &place = kind == Kind::sqlite ? sqlitePlace : postgresPlace;
        if (place.server || !place.whyNot.empty()) {
            return place;
        }
        std::string ordersLocation;
        if (kind == Kind::postgres) {
            const PostgresTestServer &postgres = PostgresTestServer::shared();
            if (!postgres.unavailableReason().empty()) {
                place.whyNot = "no PostgreSQL server: " + postgres.unavailableReason();
                return place;
            }
            place.database = postgres.createDatabase();
            ordersLocation = postgres.uri(place.database);
        } else if (access(sqlite, X_OK) != 0) {
            place.whyNot = std::string(sqlite) + " is missing: it holds the ledger's lock";
            return place;
        }
        place.server = std::make_unique<SshServer>();
        place.whyNot = place.server->start(SHOP_SSHD_SNIPPET, SHOP_SAMPLE_CATALOGUE_DIR, password,
                                           ordersLocation);
        place.ledger =
            kind == Kind::postgres ? ordersLocation : place.server->shopFolder() + "/orders.ledger";
        return place;
    }

    // The invoices in the ledger, as `shop orders` lists them, each as
    // often as it is listed.
    static std::vector<int> recordedInvoices(const Place &place) {
        subprocess::Command orders = shop_program::command("/", "");
        orders.arguments = {"orders", "--csv", "--orders", place.ledger};
        const subprocess::Outcome outcome = subprocess::run(orders);
        std::vector<int> invoices;
        std::istringstream rows(outcome.standardOutput);
        std::string row;
        std::getline(rows, row);
        while (std::getline(rows, row)) {
            invoices.push_back(std::atoi(row.c_str()));
        }
        return invoices;
    }

    static Place sqlitePlace;
    static Place postgresPlace;
};

CustomerLeavesTest::Place CustomerLeavesTest::sqlitePlace;
CustomerLeavesTest::Place CustomerLeavesTest::postgresPlace;

// The shop's server process waiting for the counter's row lock, or -1.
pid_t waitingBackend(const std::string &database) {
    const std::string waiting =
        "SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND"
        " application_name = 'shop' AND wait_event_type = 'Lock'";
    const auto until = Clock::now() + std::chrono::seconds(4);
    while (Clock::now() < until) {
        const std::vector<std::string> pids =
            PostgresTestServer::shared().column(database, waiting);
        if (!pids.empty()) {
            return std::atoi(pids.front().c_str());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

// The lines of the shop's log that tell of an order its customer left.
std::vector<std::string> departureLines(const std::string &log) {
    static const std::regex line(": (checkout left by its customer \\([a-z -]+\\): [^\n]*)");
    std::vector<std::string> lines;
    for (std::sregex_iterator match(log.begin(), log.end(), line), end; match != end; ++match) {
        lines.push_back((*match)[1]);
    }
    return lines;
}

// The start of the operator's line for a customer who leaves so.
std::string departure(Leaving leaving) {
    const char *how = "end of input";
    if (leaving == Leaving::closesTheConnection) {
        how = "hang-up";
    } else if (leaving == Leaving::pressesCtrlC) {
        how = "interrupt";
    }
    return std::string("checkout left by its customer (") + how + "): ";
}

std::vector<int> printedInvoices(const std::string &shown) {
    static const std::regex number("Invoice Number: ([0-9]+)");
    std::vector<int> printed;
    for (std::sregex_iterator match(shown.begin(), shown.end(), number), end; match != end;
         ++match) {
        printed.push_back(std::stoi((*match)[1]));
    }
    return printed;
}

TEST_P(CustomerLeavesTest, TheLogLineNamesWhatTheLedgerHolds) {
    const LeaveCase &leaveCase = GetParam();
    Place &where = place(leaveCase.kind);
    if (!where.whyNot.empty()) {
        if (inCi()) {
            FAIL() << where.whyNot;
        }
        GTEST_SKIP() << where.whyNot;
    }
    const std::string logPath = where.server->logFolder() + "/shop.log";
    const std::size_t logBefore = contentsOf(logPath).size();
    const std::vector<int> before = recordedInvoices(where);

    TerminalSession session;
    const std::set<pid_t> shopsBefore = where.server->runningShops();
    ASSERT_TRUE(session.start("/usr/bin/ssh", where.server->clientArguments(), "", {}));
    ASSERT_TRUE(session.waitFor("Username > ")) << session.shown();
    pid_t shop = -1;
    for (pid_t running : where.server->runningShops()) {
        if (shopsBefore.count(running) == 0) {
            shop = running;
        }
    }
    ASSERT_GT(shop, 0) << "no shop runs for the session";
    session.type("customer\r");
    ASSERT_TRUE(session.waitFor("Password > ")) << session.shown();
    // The password is typed once the far side no longer echoes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session.type(password + "\r");
    ASSERT_TRUE(session.waitFor(namePrompt)) << session.shown();
    session.type("Anna Smith\r1 Main Street\r");
    const std::size_t from = session.shown().size();
    session.type("a\r0\r");
    ASSERT_TRUE(session.waitFor("Option > ", from)) << session.shown();

    std::unique_ptr<SqliteLock> sqliteLock;
    std::unique_ptr<CounterLock> counterLock;
    if (leaveCase.kind == Kind::sqlite) {
        sqliteLock = std::make_unique<SqliteLock>(where.ledger);
        ASSERT_TRUE(sqliteLock->isHeld());
    } else {
        counterLock = std::make_unique<CounterLock>(where.ledger);
        ASSERT_TRUE(counterLock->isHeld());
    }
    const std::size_t checkoutFrom = session.shown().size();
    session.type("c\r");
    pid_t backend = -1;
    if (leaveCase.kind == Kind::postgres) {
        backend = waitingBackend(where.database);
        ASSERT_GT(backend, 0) << "the checkout never waited for the counter";
        // A server process waiting for a lock holds none of the server's
        // own, so stopping it keeps only this checkout waiting.
        ASSERT_EQ(kill(backend, SIGSTOP), 0);
    } else {
        // The checkout is waiting for the write lock by then.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    if (leaveCase.hold == Hold::pastTheDeadline) {
        // The checkout and its settling give up on the stopped process; it
        // goes on only once the customer has been told, and then ends at the
        // shop's request without committing.
        EXPECT_TRUE(session.waitFor(outcomeNotYetKnown, checkoutFrom)) << session.shown();
        kill(backend, SIGCONT);
        counterLock->release();
    }

    switch (leaveCase.leaving) {
        case Leaving::closesTheConnection:
            session.signal(SIGKILL);
            session.waitForExit();
            break;
        case Leaving::pressesCtrlC:
            session.type("\x03");
            break;
        case Leaving::endsTheInput:
            session.type("\x04");
            break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (leaveCase.hold == Hold::pastTheTimeout) {
        std::this_thread::sleep_for(std::chrono::seconds(6));
    }
    if (leaveCase.hold != Hold::pastTheDeadline) {
        if (backend > 0) {
            kill(backend, SIGCONT);
        }
        if (sqliteLock) {
            sqliteLock->release();
        } else {
            counterLock->release();
        }
    }
    // The checkout's longest wait, and one look-up's, with a margin.
    ASSERT_TRUE(waitUntilGone(shop, std::chrono::seconds(45))) << "the shop is still running";
    if (leaveCase.leaving != Leaving::closesTheConnection) {
        session.waitForExit();
    }

    const std::string shown = session.shown().substr(checkoutFrom);
    const std::vector<int> printed = printedInvoices(shown);
    std::vector<int> recorded = recordedInvoices(where);
    std::vector<int> added;
    for (int invoice : recorded) {
        if (std::count(before.begin(), before.end(), invoice) == 0) {
            added.push_back(invoice);
        }
    }
    const std::vector<std::string> lines =
        departureLines(contentsOf(logPath).substr(std::min(logBefore, contentsOf(logPath).size())));

    // Every printed invoice is recorded once, and nothing is recorded that
    // no customer was given unless the log says so.
    for (int invoice : printed) {
        EXPECT_EQ(std::count(recorded.begin(), recorded.end(), invoice), 1) << invoice;
    }
    ASSERT_LE(added.size(), 1U) << shown;
    switch (leaveCase.expected) {
        case Line::recorded:
            ASSERT_EQ(added.size(), 1U) << shown;
            EXPECT_TRUE(printed.empty()) << shown;
            EXPECT_EQ(lines, std::vector<std::string>{departure(leaveCase.leaving) +
                                                      "recorded as invoice " +
                                                      std::to_string(added.front()) +
                                                      " without its customer seeing the number"});
            // A recorded order did not stay open.
            EXPECT_EQ(contentsOf(logPath).find("customer left with an order open", logBefore),
                      std::string::npos);
            break;
        case Line::notRecorded:
            EXPECT_TRUE(added.empty()) << shown;
            EXPECT_EQ(lines,
                      std::vector<std::string>{departure(leaveCase.leaving) + "not recorded"});
            break;
        case Line::none:
            // The customer saw the answer: the number, on a terminal that
            // is still there.
            ASSERT_EQ(added.size(), 1U) << shown;
            EXPECT_EQ(printed, added) << shown;
            EXPECT_TRUE(lines.empty()) << lines.front();
            break;
    }
    EXPECT_EQ(contentsOf(logPath).find("Anna Smith"), std::string::npos);
}

const LeaveCase leaveCases[] = {
    {"PostgresConnectionClosedWhileTheBackendIsStopped", Kind::postgres,
     Leaving::closesTheConnection, Hold::briefly, Line::recorded},
    {"PostgresCtrlCWhileTheBackendIsStopped", Kind::postgres, Leaving::pressesCtrlC, Hold::briefly,
     Line::recorded},
    {"PostgresConnectionClosedAndTheBackendStoppedPastTheLockTimeout", Kind::postgres,
     Leaving::closesTheConnection, Hold::pastTheTimeout, Line::notRecorded},
    {"PostgresEndOfInputWhileTheBackendIsStopped", Kind::postgres, Leaving::endsTheInput,
     Hold::briefly, Line::none},
    {"PostgresEndOfInputWhileTheOutcomeIsUnknown", Kind::postgres, Leaving::endsTheInput,
     Hold::pastTheDeadline, Line::notRecorded},
    {"PostgresCtrlCWhileTheOutcomeIsUnknown", Kind::postgres, Leaving::pressesCtrlC,
     Hold::pastTheDeadline, Line::notRecorded},
    {"SqliteConnectionClosedWhileTheWriteLockIsHeld", Kind::sqlite, Leaving::closesTheConnection,
     Hold::briefly, Line::recorded},
    {"SqliteCtrlCWhileTheWriteLockIsHeld", Kind::sqlite, Leaving::pressesCtrlC, Hold::briefly,
     Line::recorded},
    {"SqliteConnectionClosedPastTheBusyTimeout", Kind::sqlite, Leaving::closesTheConnection,
     Hold::pastTheTimeout, Line::notRecorded},
    {"SqliteEndOfInputWhileTheWriteLockIsHeld", Kind::sqlite, Leaving::endsTheInput, Hold::briefly,
     Line::none},
};

INSTANTIATE_TEST_SUITE_P(Cases, CustomerLeavesTest, testing::ValuesIn(leaveCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The same shop without SSH, at the end of a pipe: the signal itself is sent
// to it. During a checkout the shop ends by the signal once it has told the
// operator, also when a second one comes while it settles; outside a
// checkout the log still says that the customer left an order open and that
// the session ended.
struct SignalCase {
    const char *name;
    int signalNumber;
    bool duringTheCheckout;
    bool sentTwice;
    const char *how;
};

void PrintTo(const SignalCase &signalCase, std::ostream *out) {
    *out << signalCase.name;
}

class ShopSignalTest : public testing::TestWithParam<SignalCase> {};

TEST_P(ShopSignalTest, EndsTheShopByTheSignal) {
    if (access(sqlite, X_OK) != 0) {
        if (inCi()) {
            FAIL() << sqlite << " is missing";
        }
        GTEST_SKIP() << sqlite << " is missing: it holds the ledger's lock";
    }
    const SignalCase &signalCase = GetParam();
    ScratchDirectory folder;
    const std::string ledger = folder.path() + "/orders.ledger";
    const std::string logPath = folder.path() + "/shop.log";
    const subprocess::Environment settings = {{"SHOP_CATALOGUE", SHOP_SAMPLE_CATALOGUE_DIR},
                                              {"SHOP_ORDERS", ledger},
                                              {"SHOP_LOG", logPath},
                                              {"SHOP_PASSWORD", password}};
    ASSERT_EQ(subprocess::run(shop_program::command(folder.path(), "exit\n", settings)).exitStatus,
              0);
    subprocess::Command command = shop_program::command(folder.path(), "", settings);
    command.inputStaysOpen = true;
    command.timeout = std::chrono::seconds(60);
    subprocess::Child shop = subprocess::start(command);
    shop.type("user\n" + password + "\nAnna Smith\n1 Main Street\na\n0\n");
    ASSERT_TRUE(shop.waitForOutput("Product number to add > "));
    std::unique_ptr<SqliteLock> lock;
    if (signalCase.duringTheCheckout) {
        lock = std::make_unique<SqliteLock>(ledger);
        ASSERT_TRUE(lock->isHeld());
        shop.type("c\n");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    shop.signal(signalCase.signalNumber);
    if (signalCase.sentTwice) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        shop.signal(signalCase.signalNumber);
    }
    if (lock) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        lock->release();
    }
    const subprocess::Outcome outcome = shop.wait();
    EXPECT_EQ(outcome.killedBySignal, signalCase.signalNumber) << outcome.exitStatus;
    const std::vector<std::string> lines = departureLines(contentsOf(logPath));
    subprocess::Command orders = shop_program::command("/", "");
    orders.arguments = {"orders", "--csv", "--orders", ledger};
    const std::string listed = subprocess::run(orders).standardOutput;
    if (!signalCase.duringTheCheckout) {
        EXPECT_TRUE(lines.empty()) << lines.front();
        const std::string log = contentsOf(logPath);
        EXPECT_NE(log.find(": info: customer left with an order open: 1 product\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.rfind(": info: session end: local\n"), std::string::npos) << log;
        EXPECT_EQ(listed.find("\n1000,"), std::string::npos) << listed;
        return;
    }
    EXPECT_NE(listed.find("\n1000,"), std::string::npos) << listed;
    EXPECT_EQ(lines, std::vector<std::string>{"checkout left by its customer (" +
                                              std::string(signalCase.how) +
                                              "): recorded as invoice 1000 without its customer "
                                              "seeing the number"});
}

const SignalCase signalCases[] = {
    {"InterruptDuringACheckout", SIGINT, true, false, "interrupt"},
    {"TerminationDuringACheckout", SIGTERM, true, false, "termination"},
    {"QuitDuringACheckout", SIGQUIT, true, false, "quit"},
    {"HangUpDuringACheckout", SIGHUP, true, false, "hang-up"},
    {"TwoTerminationsDuringACheckout", SIGTERM, true, true, "termination"},
    {"InterruptOutsideACheckout", SIGINT, false, false, ""},
    {"HangUpOutsideACheckout", SIGHUP, false, false, ""},
    {"TerminationOutsideACheckout", SIGTERM, false, false, ""},
};

INSTANTIATE_TEST_SUITE_P(Signals, ShopSignalTest, testing::ValuesIn(signalCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
