// The real shop on a PostgreSQL ledger under faults injected from outside: a
// proxy that cuts the connection around a COMMIT, backends terminated or
// stopped, a server stopped at once and started again, database settings that
// a checkout must not depend on. Customers persist: after "could not be
// recorded" they check out again, and cancel after many tries. After each
// fault one invariant holds between what every customer was told and what
// the ledger holds.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "LedgerSamples.h"
#include "PostgresTestServer.h"
#include "ScratchDirectory.h"
#include "ShopOnLedger.h"
#include "ShopProgram.h"
#include "Subprocess.h"
#include "ledger/Ledger.h"
#include "ledger/LedgerFactory.h"
#include "ledger/postgres/PostgresConnection.h"
#include "ledger/postgres/PostgresLedger.h"

namespace {

using namespace shop_texts;

constexpr int triesBeforeCancelling = 30;

// No customer waits longer than a checkout's longest wait for an answer,
// whatever the fault; the margin is for a slow machine.
const std::chrono::milliseconds longestAnswer =
    PostgresLedger::longestWait(PostgresLedger::defaultDeadlineMilliseconds) +
    std::chrono::seconds(3);

// The ledger's database for one fault, the URI the shops use (the proxy's,
// for the proxy's faults) and whatever the fault runs beside the shops.
struct FaultRun {
    const PostgresTestServer *server = nullptr;
    std::string database;
    std::string shopUri;
    // Who reads the ledger for the invariant; the server's own login unless
    // the fault changes it.
    std::string readerUri;
    std::unique_ptr<ScratchDirectory> proxyFolder;
    std::unique_ptr<subprocess::Child> proxy;
    // How many shops have opened the ledger and greeted their first customer:
    // the faults are for checkouts, not for the start.
    std::atomic<int> started{0};
    // Set once the fault is ready for the checkouts.
    std::atomic<bool> go{false};
    // What the customers have been told so far, for the faults that wait on
    // it: every answer to a checkout or a cancel, and the answers that said a
    // checkout failed.
    std::atomic<int> answersGiven{0};
    std::atomic<int> failuresTold{0};
    // Whatever the fault holds from before the checkouts until it lets go.
    std::shared_ptr<void> held;

    // Waits until all `shops` have started, or one could not.
    void waitForTheShops(int shops, const std::atomic<bool> &shopsDone) const {
        while (started < shops && !shopsDone) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

// One fault: how it is set up, what it does while the shops run (until
// `shopsDone`), and how many shops check out how many customers each.
struct PostgresFault {
    const char *name;
    int shops;
    int customersPerShop;
    // Needs a server of its own, which it may stop.
    bool privateServer;
    std::function<void(FaultRun &)> setUp;
    // Once the shops have started, before their first checkout.
    std::function<void(FaultRun &)> beforeCheckouts;
    std::function<void(FaultRun &, const std::atomic<bool> &shopsDone)> during;
};

std::string customerName(int shop, int customer) {
    return "shop " + std::to_string(shop) + " customer " + std::to_string(customer);
}

const std::string thanksLine = "Thank you for shopping\n";
const std::string cancelledLine = "Order has been cancelled\n";
const std::string cannotCancelYet = "Your order cannot be cancelled yet";

int count(const std::string &output, const std::string &marker) {
    int found = 0;
    for (std::size_t at = output.find(marker); at != std::string::npos;
         at = output.find(marker, at + 1)) {
        ++found;
    }
    return found;
}

// Returns true once `holds` does, or false once `limit` has passed.
bool waitUntil(const std::function<bool()> &holds, std::chrono::seconds limit) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!holds()) {
        if (std::chrono::steady_clock::now() >= giveUp) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// After a fault the server may restart every session, or be down until the
// fault starts it again; a customer tries again once it takes connections.
void awaitTheServer(const FaultRun &run) {
    PostgresConnection probe(run.server->uri(run.database), 10000);
    waitUntil([&probe] { return probe.connect().ok(); }, std::chrono::seconds(60));
}

// How many times the shop has told a customer that a checkout failed.
int failures(const std::string &output) {
    return count(output, notRecorded) + count(output, outcomeUnknown);
}

// How many times the shop has ended one step of a customer's checkout.
int answers(const std::string &output) {
    int count = 0;
    for (const std::string *marker :
         {&thanksLine, &cancelledLine, &cannotCancelYet, &notRecorded, &outcomeUnknown}) {
        for (std::size_t at = output.find(*marker); at != std::string::npos;
             at = output.find(*marker, at + 1)) {
            ++count;
        }
    }
    return count;
}

// The last of the shop's answers in `output` is `marker`.
bool lastAnswerIs(const std::string &output, const std::string &marker) {
    const std::size_t at = output.rfind(marker);
    if (at == std::string::npos) {
        return false;
    }
    for (const std::string *other :
         {&thanksLine, &cancelledLine, &cannotCancelYet, &notRecorded, &outcomeUnknown}) {
        const std::size_t later = output.rfind(*other);
        if (*other != marker && later != std::string::npos && later > at) {
            return false;
        }
    }
    return true;
}

// Runs one shop of `customers` customers, each checking out one jacket until
// the shop prints a number or the customer gives up and cancels.
subprocess::Outcome runPersistentShop(const std::string &folder, const std::string &uri, int shop,
                                      int customers, FaultRun &run) {
    subprocess::Command command = shop_program::command(folder, "", {{"SHOP_ORDERS", uri}});
    command.inputStaysOpen = true;
    command.timeout = std::chrono::seconds(600);
    subprocess::Child child = subprocess::start(command);
    const bool greeted = child.waitForOutput("Username > ");
    ++run.started;
    if (!greeted) {
        return child.wait();
    }
    while (!run.go) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::string output;
    int seen = 0;
    int failed = 0;
    auto nextAnswer = [&child, &output, &seen, &failed, &run] {
        const auto asked = std::chrono::steady_clock::now();
        const bool answered = child.waitForOutputWhere([&output, &seen](const std::string &all) {
            output = all;
            return answers(all) > seen;
        });
        const auto waited = std::chrono::steady_clock::now() - asked;
        EXPECT_LE(waited, longestAnswer)
            << "a customer waited "
            << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() << " ms";
        run.failuresTold += failures(output) - failed;
        failed = failures(output);
        run.answersGiven += answers(output) - seen;
        seen = answers(output);
        return answered;
    };
    for (int customer = 0; customer < customers; ++customer) {
        child.type(JacketCheckout::get().login + customerName(shop, customer) +
                   "\nAddress\na\n0\nc\n");
        for (int tries = 1; tries <= 2 * triesBeforeCancelling; ++tries) {
            if (!nextAnswer()) {
                return child.wait();
            }
            if (lastAnswerIs(output, thanksLine) || lastAnswerIs(output, cancelledLine)) {
                break;
            }
            awaitTheServer(run);
            child.type(tries < triesBeforeCancelling ? "c\n" : "e\n");
        }
    }
    child.type("exit\n");
    return child.wait();
}

// Which customer each printed invoice number went to: the one whose delivery
// details came last before it.
std::map<int, std::string> printedTo(const std::string &output) {
    static const std::regex event("Reciever Name > ([^\n]*)\n|Invoice Number: (\\d+)\n");
    std::map<int, std::string> printed;
    std::string customer;
    for (std::sregex_iterator match(output.begin(), output.end(), event), end; match != end;
         ++match) {
        if ((*match)[1].matched) {
            customer = (*match)[1];
        } else {
            const int number = std::stoi((*match)[2]);
            EXPECT_EQ(printed.count(number), 0U) << "invoice " << number << " printed twice";
            printed[number] = customer;
        }
    }
    return printed;
}

// The invariant: every invoice number printed to a customer is recorded
// exactly once, for that customer, with all its lines; no order is recorded
// whose number no customer was given (a customer who was told "not recorded"
// and then cancelled has none); no two recorded orders share a key; and the
// numbers run from 1000 without a gap.
void expectLedgerHoldsWhatCustomersWereTold(const std::string &readerUri, const std::string &uri,
                                            const std::map<int, std::string> &printed) {
    std::unique_ptr<Ledger> ledger;
    const LedgerStatus opened = openLedger(readerUri, LedgerAccess::existingOnly, ledger);
    ASSERT_TRUE(opened.ok()) << opened.message();
    std::vector<LedgerOrder> orders;
    const LedgerStatus read = ledger->readOrders(orders);
    ASSERT_TRUE(read.ok()) << read.message();
    std::map<int, std::string> recorded;
    for (std::size_t slot = 0; slot < orders.size(); ++slot) {
        EXPECT_EQ(orders[slot].invoiceNumber, static_cast<int>(1000 + slot)) << "a gap";
        EXPECT_EQ(orders[slot].lines.size(), 1U) << "invoice " << orders[slot].invoiceNumber;
        recorded[orders[slot].invoiceNumber] = orders[slot].customerName;
    }
    for (const auto &[number, customer] : printed) {
        const auto found = recorded.find(number);
        EXPECT_TRUE(found != recorded.end() && found->second == customer)
            << "invoice " << number << " was printed to " << customer << " but the ledger holds "
            << (found == recorded.end() ? "no such order" : "an order of " + found->second);
    }
    for (const auto &[number, customer] : recorded) {
        EXPECT_EQ(printed.count(number), 1U)
            << "invoice " << number << " of " << customer << " was printed to nobody";
    }
    PostgresConnection connection(uri, 10000);
    PgResult rows;
    LedgerStatus status = connection.connect();
    if (status.ok()) {
        status = connection.query(
            "SELECT count(checkout_key) - count(DISTINCT checkout_key) FROM orders", {}, rows);
    }
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_STREQ(PQgetvalue(rows.get(), 0, 0), "0") << "orders that share a key";
}

class PostgresFaultTest : public testing::TestWithParam<PostgresFault> {};

TEST_P(PostgresFaultTest, EveryCustomerIsToldWhatTheLedgerHolds) {
    SHOP_REQUIRE_POSTGRES(PostgresTestServer::shared());
    const PostgresFault &fault = GetParam();
    ScratchDirectory folder;
    writeCatalogue(folder);
    std::unique_ptr<PostgresTestServer> own;
    FaultRun run;
    run.server = &PostgresTestServer::shared();
    if (fault.privateServer) {
        own = std::make_unique<PostgresTestServer>(folder.path() + "/server.state");
        run.server = own.get();
    }
    run.database = run.server->createDatabase();
    run.shopUri = run.server->uri(run.database);
    run.readerUri = run.shopUri;
    std::unique_ptr<Ledger> created;
    ASSERT_TRUE(openLedger(run.shopUri, LedgerAccess::createWhenMissing, created).ok());
    created.reset();
    if (fault.setUp) {
        fault.setUp(run);
    }
    std::vector<std::future<subprocess::Outcome>> shops;
    shops.reserve(static_cast<std::size_t>(fault.shops));
    for (int shop = 0; shop < fault.shops; ++shop) {
        shops.push_back(std::async(std::launch::async, [&run, &folder, &fault, shop] {
            return runPersistentShop(folder.path(), run.shopUri, shop, fault.customersPerShop, run);
        }));
    }
    std::atomic<bool> shopsDone{false};
    std::thread injector([&run, &fault, &shopsDone] {
        run.waitForTheShops(fault.shops, shopsDone);
        if (fault.beforeCheckouts) {
            fault.beforeCheckouts(run);
        }
        run.go = true;
        if (fault.during) {
            fault.during(run, shopsDone);
        }
    });
    std::string output;
    for (std::future<subprocess::Outcome> &shop : shops) {
        const subprocess::Outcome outcome = shop.get();
        EXPECT_EQ(outcome.exitStatus, 0) << outcome.standardError;
        output += outcome.standardOutput;
    }
    shopsDone = true;
    injector.join();
    std::cout << "checkouts that could not be recorded: " << count(output, notRecorded)
              << "; whose outcome was unknown: " << count(output, outcomeUnknown) << "\n";
    expectLedgerHoldsWhatCustomersWereTold(run.readerUri, run.server->uri(run.database),
                                           printedTo(output));
}

// Puts the fault proxy between the shops and the server: the COMMIT of the
// `nth` checkout that passes it gets `fault`. With `hold`, the server is out
// of the shops' reach after the fault until run.proxyFolder holds a file
// "open".
std::function<void(FaultRun &)> throughProxy(const char *fault, int nth, bool hold = false) {
    return [fault, nth, hold](FaultRun &run) {
        run.proxyFolder = std::make_unique<ScratchDirectory>();
        subprocess::Command proxy;
        proxy.program = "/usr/bin/python3";
        proxy.arguments = {SHOP_FAULT_PROXY,     run.proxyFolder->path(),
                           run.server->folder(), fault,
                           std::to_string(nth),  hold ? "hold" : ""};
        proxy.inputStaysOpen = true;
        proxy.timeout = std::chrono::seconds(600);
        run.proxy = std::make_unique<subprocess::Child>(subprocess::start(proxy));
        ASSERT_TRUE(run.proxy->waitForOutput("listening\n"));
        run.shopUri = "postgresql://postgres@/" + run.database + "?host=" + run.proxyFolder->path();
    };
}

std::function<void(FaultRun &)> databaseSetting(const std::string &setting) {
    return [setting](FaultRun &run) {
        run.server->administer("postgres", "ALTER DATABASE " + run.database + " SET " + setting);
    };
}

// The shops' server processes (and none of the test's own).
const char *const shopBackends =
    "SELECT pid FROM pg_stat_activity WHERE datname = current_database()"
    " AND application_name = 'shop' AND pid <> pg_backend_pid()";

void terminateAtRandom(FaultRun &run, const std::atomic<bool> &shopsDone) {
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> pause(2, 20);
    while (!shopsDone) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        run.server->administer(
            run.database, std::string("SELECT pg_terminate_backend(pid) FROM (") + shopBackends +
                              " ORDER BY random() LIMIT 1) AS one");
    }
}

// Stops the server at once while the shops check out (once they have given
// as many answers as there are shops), and starts it again once a customer
// has been told that a checkout failed, which the outage must bring about.
void crashAndRestart(FaultRun &run, const std::atomic<bool> &shopsDone) {
    const int shops = run.started;
    waitUntil([&run, &shopsDone, shops] { return run.answersGiven >= shops || shopsDone; },
              std::chrono::seconds(60));
    const int toldBefore = run.failuresTold;
    run.server->crash();
    const bool told = waitUntil(
        [&run, &shopsDone, toldBefore] { return run.failuresTold > toldBefore || shopsDone; },
        std::chrono::seconds(60));
    EXPECT_TRUE(told) << "no customer was told that the server was down";
    run.server->start();
}

// The checkouts' first lock: the invoice counter's row, held by a
// transaction of the fault's own until the fault lets go.
void holdTheCounter(FaultRun &run) {
    auto holder = std::make_shared<PostgresConnection>(run.server->uri(run.database), 10000);
    ASSERT_TRUE(holder->connect().ok());
    ASSERT_TRUE(holder->executeScript("BEGIN; SELECT * FROM invoice_counter FOR UPDATE").ok());
    run.held = holder;
}

// Stops the shop's server process inside a checkout for longer than the
// shop's deadline of 10 seconds, then lets it go on. The checkout is caught
// waiting for the counter that holdTheCounter holds, so it cannot slip by
// between two looks; once it is stopped the counter is let go.
void stopABackendLongerThanTheDeadline(FaultRun &run, const std::atomic<bool> &shopsDone) {
    PostgresConnection watcher(run.server->uri(run.database), 10000);
    ASSERT_TRUE(watcher.connect().ok());
    const std::string waiting =
        "SELECT l.pid FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid"
        " WHERE NOT l.granted AND a.datname = current_database()"
        " AND a.application_name = 'shop'";
    pid_t backend = 0;
    const bool caught = waitUntil(
        [&watcher, &waiting, &backend, &shopsDone] {
            PgResult rows;
            if (shopsDone || !watcher.query(waiting.c_str(), {}, rows).ok() ||
                PQntuples(rows.get()) == 0) {
                return shopsDone.load();
            }
            backend = std::atoi(PQgetvalue(rows.get(), 0, 0));
            return true;
        },
        std::chrono::seconds(60));
    const bool stopped = caught && backend != 0 && kill(backend, SIGSTOP) == 0;
    run.held.reset();
    ASSERT_TRUE(stopped) << "no checkout of the shop's was caught waiting for the counter";
    std::this_thread::sleep_for(std::chrono::seconds(12));
    kill(backend, SIGCONT);
}

// Stops a shop's server process caught inside a checkout's transaction for
// 40 seconds, while its customer checks out again and again, then lets it go
// on, or kills it (and with it the server's every session, which the server
// restarts).
std::function<void(FaultRun &, const std::atomic<bool> &)> stopACheckoutsBackend(int ending) {
    return [ending](FaultRun &run, const std::atomic<bool> &shopsDone) {
        PostgresConnection watcher(run.server->uri(run.database), 10000);
        ASSERT_TRUE(watcher.connect().ok());
        const std::string inACheckout = std::string(shopBackends) +
                                        " AND xact_start IS NOT NULL AND backend_type ="
                                        " 'client backend' AND query LIKE '%invoice%'";
        while (!shopsDone) {
            PgResult rows;
            ASSERT_TRUE(watcher.query(inACheckout.c_str(), {}, rows).ok());
            if (PQntuples(rows.get()) > 0) {
                const pid_t backend = std::atoi(PQgetvalue(rows.get(), 0, 0));
                ASSERT_EQ(kill(backend, SIGSTOP), 0);
                std::this_thread::sleep_for(std::chrono::seconds(40));
                kill(backend, ending);
                kill(backend, SIGCONT);
                awaitTheServer(run);
                return;
            }
        }
        ADD_FAILURE() << "no checkout of the shops' showed up";
    };
}

// The login's own settings would end the checkouts' statements, lock waits
// and transactions at once.
void tinyTimeouts(FaultRun &run) {
    const std::string login = "tiny_" + run.database;
    run.server->administer("postgres", "CREATE ROLE " + login +
                                           " LOGIN SUPERUSER PASSWORD 'tiny';"
                                           " ALTER ROLE " +
                                           login +
                                           " SET statement_timeout = '3ms';"
                                           " ALTER ROLE " +
                                           login +
                                           " SET lock_timeout = '1ms';"
                                           " ALTER ROLE " +
                                           login +
                                           " SET idle_in_transaction_session_timeout = '1ms'");
    run.shopUri = run.server->uri(run.database, login + ":tiny");
    run.readerUri = run.shopUri;
}

const PostgresFault faults[] = {
    {"CutBeforeCommitReachesTheServer", 1, 4, false, throughProxy("before-commit", 1), nullptr,
     nullptr},
    {"CutAfterTheServerCommittedBeforeAnyAnswer", 1, 4, false, throughProxy("after-commit", 1),
     nullptr, nullptr},
    {"CutAfterCommitsAnswerBeforeTheFinalSync", 1, 4, false, throughProxy("before-final-sync", 1),
     nullptr, nullptr},
    {"BackendsTerminatedAtRandom", 4, 40, false, nullptr, nullptr, terminateAtRandom},
    {"ServerStoppedAtOnceAndStartedAgain", 4, 40, true, nullptr, nullptr, crashAndRestart},
    {"SynchronousCommitOffThenTheServerStoppedAtOnce", 4, 40, true,
     databaseSetting("synchronous_commit = off"), nullptr, crashAndRestart},
    {"RepeatableReadByDefault", 16, 5, false,
     databaseSetting("default_transaction_isolation = 'repeatable read'"), nullptr, nullptr},
    // A server process stopped at any moment may hold locks that the whole
    // server waits for, so it is a server of the test's own.
    {"ABackendStoppedLongerThanTheDeadline", 1, 40, true, nullptr, holdTheCounter,
     stopABackendLongerThanTheDeadline},
    {"ACheckoutsBackendStoppedForFortySecondsThenResumed", 4, 20, true, nullptr, nullptr,
     stopACheckoutsBackend(SIGCONT)},
    {"ACheckoutsBackendStoppedForFortySecondsThenKilled", 4, 20, true, nullptr, nullptr,
     stopACheckoutsBackend(SIGKILL)},
    {"ALoginWithTinyTimeouts", 4, 20, false, tinyTimeouts, nullptr, nullptr},
    // One shop is cut off after its number reached the server and before its
    // COMMIT did; the server ends that session after a deadline, and the
    // other shops wait no longer than that.
    {"ACheckoutCutOffAfterItsNumberWhileOthersCheckOut", 5, 8, false,
     throughProxy("stall-commit", 3), nullptr, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Faults, PostgresFaultTest, testing::ValuesIn(faults),
                         [](const auto &info) { return std::string(info.param.name); });

// What a customer does after a checkout whose outcome stays unknown, and
// what the shop answers while the server is out of reach and once it is back.
struct AfterAnUnknownOutcome {
    const char *name;
    const char *input;
    const char *whileUnknown;
    const char *onceSettled;
};

class PostgresUnknownOutcomeTest : public testing::TestWithParam<AfterAnUnknownOutcome> {};

// A new ledger in a database of its own on the shared server.
void onANewLedger(FaultRun &run) {
    run.server = &PostgresTestServer::shared();
    run.database = run.server->createDatabase();
    std::unique_ptr<Ledger> created;
    ASSERT_TRUE(
        openLedger(run.server->uri(run.database), LedgerAccess::createWhenMissing, created).ok());
}

// The server commits the first checkout, its answer is cut off, and the
// server stays out of reach while the shop tries to find out: the customer is
// told it is not known whether the order was recorded. What the customer does next waits until
// the shop knows, and then gets the number the ledger holds.
TEST_P(PostgresUnknownOutcomeTest, WaitsUntilTheShopKnowsAndThenPrintsTheNumber) {
    SHOP_REQUIRE_POSTGRES(PostgresTestServer::shared());
    ScratchDirectory folder;
    writeCatalogue(folder);
    FaultRun run;
    ASSERT_NO_FATAL_FAILURE(onANewLedger(run));
    throughProxy("after-commit", 1, true)(run);
    subprocess::Command command =
        shop_program::command(folder.path(), "", {{"SHOP_ORDERS", run.shopUri}});
    command.inputStaysOpen = true;
    subprocess::Child shop = subprocess::start(command);
    shop.type(JacketCheckout::get().login + "Ann\n1 Road\na\n0\nc\n");
    ASSERT_TRUE(shop.waitForOutput(outcomeUnknown));
    shop.type(GetParam().input);
    ASSERT_TRUE(
        shop.waitForOutputWhere([](const std::string &output) { return answers(output) >= 2; }));
    std::ofstream(run.proxyFolder->path() + "/open") << "";
    shop.type(GetParam().input);
    ASSERT_TRUE(shop.waitForOutput(std::string(GetParam().onceSettled) +
                                   "Invoice Number: 1000\nThank you for shopping\n"));
    shop.type("exit\n");
    const subprocess::Outcome outcome = shop.wait();
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_NE(outcome.standardOutput.find(std::string(outcomeUnknown) + JacketCheckout::get().menu +
                                          "\n" + GetParam().whileUnknown),
              std::string::npos)
        << outcome.standardOutput;
    expectLedgerHoldsWhatCustomersWereTold(run.server->uri(run.database),
                                           run.server->uri(run.database),
                                           printedTo(outcome.standardOutput));
}

const AfterAnUnknownOutcome afterUnknownOutcomes[] = {
    {"CheckingOutTheSameOrderAgain", "c\n", "Checkout order\n", ""},
    {"CheckingOutAChangedOrder", "a\n1\nc\n", "Add a new product to order\n",
     "Your order was recorded at your earlier checkout, without the changes made since.\n"},
    {"Cancelling", "e\n",
     "Your order cannot be cancelled yet: it is not yet known whether your earlier checkout was "
     "recorded. Check out again to find out; it is never recorded twice.\n",
     "Your order cannot be cancelled: it was recorded at your earlier checkout.\n"},
};

INSTANTIATE_TEST_SUITE_P(Customers, PostgresUnknownOutcomeTest,
                         testing::ValuesIn(afterUnknownOutcomes),
                         [](const auto &info) { return std::string(info.param.name); });

// A server that falls silent in the middle of a checkout (nothing passes
// after the order's number, nor on any connection after it) keeps the
// caller waiting a checkout's longest wait at most, for the checkout and for
// the look-up after it: the outcome is unknown, and the order stays under its
// key. Once the server answers again the look-up settles it, and the order
// is recorded once.
TEST(PostgresLongestWaitTest, ASilentServerKeepsACheckoutNoLongerThanItsLongestWait) {
    SHOP_REQUIRE_POSTGRES(PostgresTestServer::shared());
    FaultRun run;
    ASSERT_NO_FATAL_FAILURE(onANewLedger(run));
    throughProxy("stall-commit", 1, true)(run);
    constexpr int deadline = 2000;
    const std::chrono::milliseconds longest = PostgresLedger::longestWait(deadline);
    const std::chrono::milliseconds margin(700);
    PostgresLedger shop(run.shopUri, PostgresLedger::defaultLockTimeoutMilliseconds, deadline);
    ASSERT_TRUE(shop.open(LedgerAccess::createWhenMissing).ok());
    const LedgerOrder order = ledger_samples::twoProducts("Silence");
    auto start = std::chrono::steady_clock::now();
    int invoice = 0;
    const LedgerStatus sent = shop.record(order, invoice);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(sent.outcomeUnknown()) << sent.message();
    EXPECT_GE(waited, std::chrono::milliseconds(deadline));
    EXPECT_LE(waited, longest + margin);

    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(shop.findCheckout(order.checkoutKey, invoice).outcomeUnknown());
    EXPECT_LE(std::chrono::steady_clock::now() - start, longest + margin);

    std::ofstream(run.proxyFolder->path() + "/open") << "";
    int found = -1;
    const LedgerStatus settled = shop.findCheckout(order.checkoutKey, found);
    ASSERT_TRUE(settled.ok()) << settled.message();
    // The server ended the silent checkout's session, which sat idle in its
    // transaction, so the order was not recorded.
    EXPECT_EQ(found, 0);
    ASSERT_TRUE(shop.record(order, invoice).ok());
    EXPECT_EQ(invoice, 1000);
}

// A connection lost while the shop checks the ledger at its start (here cut
// just before the check's COMMIT reaches the server) is made again within
// the deadline: the customer is greeted and checks out.
TEST(PostgresStartTest, AConnectionLostWhileTheLedgerIsCheckedIsMadeAgain) {
    SHOP_REQUIRE_POSTGRES(PostgresTestServer::shared());
    ScratchDirectory folder;
    writeCatalogue(folder);
    FaultRun run;
    ASSERT_NO_FATAL_FAILURE(onANewLedger(run));
    // The first COMMIT sets up the session; the second ends the check.
    throughProxy("any-before-commit", 2)(run);
    const subprocess::Outcome outcome = subprocess::run(shop_program::command(
        folder.path(), JacketCheckout::get().login + "Ann\n1 Road\na\n0\nc\nexit\n",
        {{"SHOP_ORDERS", run.shopUri}}));
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.standardError;
    EXPECT_NE(outcome.standardOutput.find("Invoice Number: 1000\n"), std::string::npos)
        << outcome.standardOutput;
    EXPECT_TRUE(run.proxy->waitForOutput("cut\n"));
}

// A server that accepts the connection and then says nothing keeps the
// customer at a blank screen for about a deadline at most: then the screen
// says that the shop cannot take orders, and the shop ends.
TEST(PostgresStartTest, ASilentServerAtStartIsToldToTheCustomerWithinTheDeadline) {
    ScratchDirectory folder;
    writeCatalogue(folder);
    const std::string socketPath = folder.path() + "/.s.PGSQL.5432";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    const auto start = std::chrono::steady_clock::now();
    const subprocess::Outcome outcome = subprocess::run(shop_program::command(
        folder.path(), "exit\n",
        {{"SHOP_ORDERS", "postgresql://postgres@/ledger?host=" + folder.path()}}));
    const auto waited = std::chrono::steady_clock::now() - start;
    close(listener);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.standardOutput, shop_program::cannotTakeOrders);
    EXPECT_LE(waited, std::chrono::milliseconds(PostgresLedger::defaultDeadlineMilliseconds) +
                          std::chrono::seconds(2));
}

}  // namespace
