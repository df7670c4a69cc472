// The real shop program holds a PostgreSQL server connection only while a
// checkout needs one: many shops share a server of few connections, a
// connection is kept for the idle time and no longer, and shops check out
// through PgBouncer in transaction pooling mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PgBouncerTestServer.h"
#include "PostgresTestServer.h"
#include "ScratchDirectory.h"
#include "ShopCrowd.h"
#include "ShopOnLedger.h"
#include "ShopProgram.h"

namespace {

using shop_texts::printedInvoices;

// Each shop's customer checks out, and every invoice number from 1000 on is
// printed once: none twice, none skipped. Returns each shop's standard
// error.
std::vector<std::string> expectEveryNumberOnce(std::vector<subprocess::Child> &shops,
                                               int checkoutsEach, const ShopCrowd &crowd) {
    std::vector<int> printed;
    std::vector<std::string> logs;
    for (subprocess::Child &shop : shops) {
        const subprocess::Outcome outcome = shop.wait();
        logs.push_back(outcome.standardError);
        EXPECT_EQ(outcome.exitStatus, 0) << outcome.standardError;
        const std::vector<int> invoices = printedInvoices(outcome.standardOutput);
        EXPECT_EQ(invoices.size(), static_cast<std::size_t>(checkoutsEach))
            << outcome.standardError;
        printed.insert(printed.end(), invoices.begin(), invoices.end());
    }
    std::sort(printed.begin(), printed.end());
    const int all = static_cast<int>(shops.size()) * checkoutsEach;
    EXPECT_EQ(printed, invoicesFrom(1000, all));
    EXPECT_EQ(crowd.recordedInvoices(), invoicesFrom(1000, all));
    return logs;
}

TEST(ConnectionPoolingTest, SixtyShopsOnAServerOfTwentyConnectionsAllStartAndCheckOut) {
    SHOP_REQUIRE_POSTGRES(PostgresTestServer::shared());
    const ScratchDirectory directory;
    // A server of its own, because the limit of 20 must hold for this test alone. It is declared
    // after the directory that holds its state file, so it is destroyed before that directory.
    const PostgresTestServer server(directory.path() + "/server.state",
                                    PostgresTestServer::Ownership::startAndRemove, 20);
    const std::string database = server.createDatabase();
    const ShopCrowd crowd(server, database, server.uri(database));
    std::vector<subprocess::Child> shops;
    shops.reserve(60);
    for (int shop = 0; shop < 60; ++shop) {
        shops.push_back(crowd.start());
    }
    // Every shop must have shown its banner before the connections are counted; otherwise a count
    // of none could just mean that the shops had not started yet.
    for (subprocess::Child &shop : shops) {
        ASSERT_TRUE(shop.waitForOutput(shop_texts::JacketCheckout::get().banner))
            << "a shop did not start";
    }
    // Compared with an empty list instead of by size, so that a failure prints the server
    // processes that were found.
    EXPECT_EQ(crowd.serverConnections(), std::vector<std::string>())
        << "shops waiting at the login hold server connections";
    // Typed to all sixty without waiting for an answer, so that checkouts overlap and three shops
    // compete for each of the 20 connections. The "exit" goes along because the input stays open
    // and the shop would otherwise wait for another customer.
    for (std::size_t shop = 0; shop < shops.size(); ++shop) {
        shops[shop].type(ShopCrowd::checkoutOf(static_cast<int>(shop)) + "exit\n");
    }
    expectEveryNumberOnce(shops, 1, crowd);
}

TEST(ConnectionPoolingTest, CheckoutsCloseTogetherShareAConnectionThatGoesAfterTheIdleTime) {
    SHOP_REQUIRE_POSTGRES(PostgresTestServer::shared());
    const PostgresTestServer &server = PostgresTestServer::shared();
    const std::string database = server.createDatabase();
    // Joined with "&", so this relies on the server's URI already having a query part. Two seconds
    // leave time for a second checkout on the same connection, yet are far below the 30 seconds
    // allowed for it to go.
    const ShopCrowd crowd(server, database, server.uri(database) + "&shop_idle_seconds=2");
    subprocess::Child shop = crowd.start();
    ASSERT_TRUE(shop.waitForOutput(shop_texts::JacketCheckout::get().banner));
    EXPECT_EQ(crowd.serverConnections().size(), 0U) << "the shop holds a connection at the login";

    shop.type(ShopCrowd::checkoutOf(1));
    // The printed invoice shows that the checkout has reached the ledger; the look at the
    // connections must follow within the two idle seconds.
    ASSERT_TRUE(shop.waitForOutput("Invoice Number: 1000"));
    const std::vector<std::string> first = crowd.serverConnections();
    EXPECT_EQ(first.size(), 1U);
    shop.type(ShopCrowd::checkoutOf(2));
    ASSERT_TRUE(shop.waitForOutput("Invoice Number: 1001"));
    // Compares process ids, not counts: a connection closed and replaced by a new one would also
    // count as one, but under another id.
    EXPECT_EQ(crowd.serverConnections(), first) << "the second checkout did not reuse the first's";

    // The shop waits at the login for its next customer meanwhile.
    EXPECT_TRUE(crowd.connectionsGoneWithin(30)) << "the idle connection was not closed";
    // With the old connection gone, this checkout succeeds only if the shop can open a new one,
    // and the numbering must go on at 1002.
    shop.type(ShopCrowd::checkoutOf(3) + "exit\n");
    const subprocess::Outcome outcome = shop.wait();
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.standardError;
    EXPECT_EQ(printedInvoices(outcome.standardOutput), (std::vector<int>{1000, 1001, 1002}));
}

// What the shops behind PgBouncer are given, and how many customers each
// serves.
struct PooledCrowd {
    const char *name;
    const char *parameters;
    int checkoutsEach;
    // Whether the shops find out for themselves that the pool keeps no
    // named statement, and each tells its operator once: of all the
    // checkouts, only the first on each of the four server connections
    // finds no statement there, so each shop's five meet one at least.
    bool switchBySelf;
};

class PgBouncerCrowdTest : public ::testing::TestWithParam<PooledCrowd> {};

// The operator's note of a shop that stops preparing statements by name.
const char *const unnamedNote =
    "answers like a connection pool in transaction mode: statements are no longer prepared by "
    "name (shop_statements=unnamed does this from the start)";

std::size_t timesIn(const std::string &log, const std::string &text) {
    std::size_t times = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
        ++times;
    }
    return times;
}

// Sixteen shops through a pool of four server connections, in transaction
// mode.
TEST_P(PgBouncerCrowdTest, SixteenShopsCheckOutThroughAPoolOfFour) {
    SHOP_REQUIRE_POSTGRES(PostgresTestServer::shared());
    const PostgresTestServer &server = PostgresTestServer::shared();
    const ScratchDirectory directory;
    const PgBouncerTestServer pool(server, directory.path() + "/pgbouncer.state", 4);
    if (!pool.unavailableReason().empty()) {
        if (PostgresTestServer::required()) {
            FAIL() << "no PgBouncer: " << pool.unavailableReason();
        }
        GTEST_SKIP() << "no PgBouncer: " << pool.unavailableReason();
    }
    const std::string database = server.createDatabase();
    const ShopCrowd crowd(server, database, pool.uri(database, GetParam().parameters));
    const int checkoutsEach = GetParam().checkoutsEach;
    std::vector<subprocess::Child> shops;
    shops.reserve(16);
    for (int shop = 0; shop < 16; ++shop) {
        std::string customers;
        for (int checkout = 0; checkout < checkoutsEach; ++checkout) {
            customers += ShopCrowd::checkoutOf(shop * checkoutsEach + checkout);
        }
        shops.push_back(crowd.start(customers + "exit\n"));
    }
    const std::vector<std::string> logs = expectEveryNumberOnce(shops, checkoutsEach, crowd);
    for (const std::string &log : logs) {
        EXPECT_EQ(timesIn(log, unnamedNote), GetParam().switchBySelf ? 1U : 0U) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Statements, PgBouncerCrowdTest,
    ::testing::Values(PooledCrowd{"UnnamedFromTheStart", "shop_statements=unnamed", 20, false},
                      PooledCrowd{"NamedUntilThePoolShowsItself", "", 5, true}),
    [](const ::testing::TestParamInfo<PooledCrowd> &info) { return info.param.name; });

// One wrong parameter of the ledger's location and the complaint expected for it.
struct WrongParameter {
    // Becomes part of the test's name, so it must be unique and hold only letters and digits.
    const char *name;
    const char *parameter;
    // The end of the error line, after the masked location and a colon.
    const char *said;
};

class ShopParameterTest : public ::testing::TestWithParam<WrongParameter> {};

// Before it connects, with one line that masks the password.
TEST_P(ShopParameterTest, AWrongOneStopsTheShopAtStart) {
    const std::string location =
        std::string("postgresql://shop:secret@/ledger?host=/nonexistent&") + GetParam().parameter;
    const ScratchDirectory directory;
    shop_texts::writeCatalogue(directory);
    const subprocess::Outcome outcome =
        shop_program::run(directory.path(), "exit\n", {{"SHOP_ORDERS", location}});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.standardOutput, shop_program::cannotTakeOrders);
    EXPECT_EQ(outcome.standardError, "shop: postgresql://shop:***@/ledger?host=/nonexistent&" +
                                         std::string(GetParam().parameter) + ": " +
                                         GetParam().said + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Parameters, ShopParameterTest,
    ::testing::Values(
        WrongParameter{"IdleTimeNotANumber", "shop_idle_seconds=soon",
                       "shop_idle_seconds must be a whole number of seconds from 0 to 86400"},
        WrongParameter{"StatementsOtherwise", "shop_statements=some",
                       "shop_statements must be named or unnamed"},
        WrongParameter{"UnknownParameter", "shop_pool=4",
                       "shop_pool is no parameter of the shop's (shop_idle_seconds, "
                       "shop_statements)"}),
    [](const ::testing::TestParamInfo<WrongParameter> &info) { return info.param.name; });

}  // namespace
