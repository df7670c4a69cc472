// The load of a front end: 500 real shop programs at once on one machine
// against a server of 50 connections, each customer logging in, browsing and
// checking out once, all at the same moment, and every shop staying open for
// its next customer until all have checked out. Every one checks out within
// a checkout's longest wait, with every invoice number once; the test
// reports the longest wait a customer had at checkout.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PostgresTestServer.h"
#include "ScratchDirectory.h"
#include "ShopCrowd.h"
#include "ShopOnLedger.h"
#include "ledger/postgres/PostgresLedger.h"

namespace {

constexpr int shops = 500;

// What one customer got: the invoice printed and how long the checkout took.
struct Visit {
    std::vector<int> invoices;
    double checkoutSeconds = -1;
    std::string problem;
};

// Holds every customer at the checkout until all have come to it, so that
// all the shops check out at once: the most that the server's connections
// must take.
class AllAtOnce {
  public:
    explicit AllAtOnce(int customers) : waiting(customers) {}

    void arrive() {
        std::unique_lock<std::mutex> lock(mutex);
        if (--waiting == 0) {
            allThere.notify_all();
        }
        allThere.wait(lock, [this] { return waiting == 0; });
    }

  private:
    std::mutex mutex;
    std::condition_variable allThere;
    int waiting;
};

// One customer at one shop, typing a step at a time as a person does; the
// shop waits at the next login until every customer has checked out, so
// that a shop holding its connection between checkouts would starve the
// others.
Visit visit(const ShopCrowd &crowd, int customer, AllAtOnce &checkout, AllAtOnce &finished) {
    Visit result;
    subprocess::Child shop = crowd.start(shop_texts::JacketCheckout::get().login + "Customer " +
                                         std::to_string(customer) + "\n1 Road\nb\na\n0\n");
    const bool added = shop.waitForOutput("Product added.");
    checkout.arrive();
    if (!added) {
        finished.arrive();
        result.problem = "no product added";
        return result;
    }
    const auto typed = std::chrono::steady_clock::now();
    shop.type("c\n");
    const bool thanked = shop.waitForOutput("Thank you for shopping\n\nWelcome");
    if (thanked) {
        result.checkoutSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - typed).count();
    }
    finished.arrive();
    if (thanked) {
        shop.type("exit\n");
    } else {
        // The customer is still at the menu, the order open.
        shop.signal(SIGKILL);
    }
    const subprocess::Outcome outcome = shop.wait();
    result.invoices = shop_texts::printedInvoices(outcome.standardOutput);
    if (outcome.exitStatus != 0 || result.invoices.size() != 1) {
        result.problem =
            "status " + std::to_string(outcome.exitStatus) + ": " + outcome.standardError;
    }
    return result;
}

TEST(ShopCrowdLoadTest, FiveHundredShopsOnAServerOfFiftyConnectionsAllCheckOut) {
    SHOP_REQUIRE_POSTGRES(PostgresTestServer::shared());
    const ScratchDirectory directory;
    const PostgresTestServer server(directory.path() + "/server.state",
                                    PostgresTestServer::Ownership::startAndRemove, 50);
    const std::string database = server.createDatabase();
    const ShopCrowd crowd(server, database, server.uri(database));
    std::vector<Visit> visits(shops);
    AllAtOnce checkout(shops);
    AllAtOnce finished(shops);
    std::vector<std::thread> customers;
    customers.reserve(shops);
    for (int customer = 0; customer < shops; ++customer) {
        customers.emplace_back(
            [&, customer] { visits[customer] = visit(crowd, customer, checkout, finished); });
    }
    std::vector<int> printed;
    double longest = 0;
    for (int customer = 0; customer < shops; ++customer) {
        customers[customer].join();
        const Visit &seen = visits[customer];
        EXPECT_EQ(seen.problem, "") << "customer " << customer;
        printed.insert(printed.end(), seen.invoices.begin(), seen.invoices.end());
        longest = std::max(longest, seen.checkoutSeconds);
    }
    const double longestWait =
        std::chrono::duration<double>(
            PostgresLedger::longestWait(PostgresLedger::defaultDeadlineMilliseconds))
            .count();
    EXPECT_LE(longest, longestWait + 2) << "the longest wait at checkout";
    std::sort(printed.begin(), printed.end());
    EXPECT_EQ(printed, invoicesFrom(1000, shops));
    EXPECT_EQ(crowd.recordedInvoices(), invoicesFrom(1000, shops));
    std::cout << "longest wait at checkout of " << shops << " shops on 50 connections: " << longest
              << " s\n";
    RecordProperty("longest_checkout_seconds", std::to_string(longest));
}

}  // namespace
