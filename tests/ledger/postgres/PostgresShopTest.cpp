// The real shop program on a PostgreSQL ledger, for what only a database
// server has: shops on several machines, and a connection lost and a server
// that stops and starts again under a running shop.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "PostgresDatabasePlace.h"
#include "PostgresTestServer.h"
#include "ScratchDirectory.h"
#include "ShopOnLedger.h"
#include "ShopProgram.h"
#include "ledger/LedgerFactory.h"

namespace {

using namespace shop_texts;

TEST(PostgresShopTest, ShopsOnThreeMachinesAtOnceGetEveryNumberOnceAndWithoutAGap) {
    SHOP_REQUIRE_POSTGRES(PostgresTestServer::shared());
    ShopOnLedger shops;
    shops.place = std::make_unique<PostgresDatabasePlace>();
    shops.expectEveryNumberOnceAndWithoutAGap({3, 16, 10});
}

// A connection lost while the shop is idle is made again at the next
// checkout without a word to the customer; a server that is down costs the
// checkout tried meanwhile, which the customer is told and retries once the
// server is back. Every number printed is recorded, once, without a gap.
TEST(PostgresShopTest, AServerStoppedBetweenTwoCheckoutsCostsOneRetryAndNoNumber) {
    SHOP_REQUIRE_POSTGRES(PostgresTestServer::shared());
    const JacketCheckout &texts = JacketCheckout::get();
    ScratchDirectory directory;
    writeCatalogue(directory);
    const PostgresTestServer server(directory.path() + "/server.state");
    const std::string database = server.createDatabase();
    const std::string uri = server.uri(database);
    const std::string customer = texts.login + "Ann\n1 Road\na\n0\n";
    subprocess::Command command = shop_program::command(
        directory.path(), customer + "c\n" + customer, {{"SHOP_ORDERS", uri}});
    command.inputStaysOpen = true;
    const std::string &loggedIn = texts.loggedIn;
    const std::string &thanks = texts.thanks;
    subprocess::Child shop = subprocess::start(command);
    ASSERT_TRUE(shop.waitForOutput("Invoice Number: 1000\n" + thanks + loggedIn));
    server.administer("postgres",
                      "SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                      " WHERE datname = '" +
                          database + "'");
    shop.type("c\n" + customer);
    ASSERT_TRUE(shop.waitForOutput("Invoice Number: 1001\n" + thanks + loggedIn));
    server.stop();
    shop.type("c\n");
    ASSERT_TRUE(shop.waitForOutput(notRecorded + texts.menu));
    server.start();
    shop.type("c\nexit\n");
    subprocess::Outcome outcome = shop.wait();

    const std::string checkedOut = loggedIn + texts.checkoutOfJacket;
    EXPECT_EQ(outcome.standardOutput, checkedOut + "Invoice Number: 1000\n" + thanks + checkedOut +
                                          "Invoice Number: 1001\n" + thanks + checkedOut +
                                          notRecorded + texts.checkoutOfJacket +
                                          "Invoice Number: 1002\n" + thanks + texts.banner);
    EXPECT_EQ(outcome.exitStatus, 0);
    const std::string reasons = besidesSettledOutcomes(besidesStartNotes(outcome.standardError));
    EXPECT_EQ(reasons.rfind("shop: " + uri + ": the order cannot be recorded: ", 0), 0U)
        << outcome.standardError;
    EXPECT_EQ(std::count(reasons.begin(), reasons.end(), '\n'), 1) << outcome.standardError;
    std::unique_ptr<Ledger> ledger;
    ASSERT_TRUE(openLedger(uri, LedgerAccess::existingOnly, ledger).ok());
    std::vector<LedgerOrder> orders;
    ASSERT_TRUE(ledger->readOrders(orders).ok());
    ASSERT_EQ(orders.size(), 3U);
    for (std::size_t slot = 0; slot < orders.size(); ++slot) {
        EXPECT_EQ(orders[slot].invoiceNumber, static_cast<int>(1000 + slot));
        EXPECT_EQ(orders[slot].customerName, "Ann");
        EXPECT_EQ(orders[slot].lines.size(), 1U);
    }
}

}  // namespace
