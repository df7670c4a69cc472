// The real shop program on a PostgreSQL ledger, for what only a database
// server has: shops on several machines, and a server that stops and starts
// again under a running shop.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "PostgresDatabasePlace.h"
#include "PostgresTestServer.h"
#include "ScratchDirectory.h"
#include "ShopOnLedger.h"
#include "ShopProgram.h"

namespace {

using namespace shop_texts;

TEST(PostgresShopTest, ShopsOnThreeMachinesAtOnceGetEveryNumberOnceAndWithoutAGap) {
    SHOP_REQUIRE_POSTGRES(PostgresTestServer::shared());
    ShopOnLedger shops;
    shops.place = std::make_unique<PostgresDatabasePlace>();
    shops.expectEveryNumberOnceAndWithoutAGap({3, 16, 10});
}

TEST(PostgresShopTest, AServerStoppedBetweenTwoCheckoutsCostsOneRetryAndNoNumber) {
    SHOP_REQUIRE_POSTGRES(PostgresTestServer::shared());
    ScratchDirectory directory;
    writeCatalogue(directory);
    const PostgresTestServer server(directory.path() + "/server.state");
    const std::string uri = server.uri(server.createDatabase());
    const std::string customer = std::string(login) + "Ann\n1 Road\na\n0\n";
    subprocess::Command command = shop_program::command(
        directory.path(), customer + "c\n" + customer, {{"SHOP_ORDERS", uri}});
    command.inputStaysOpen = true;
    const std::string loggedIn = banner +
                                 "Password > Kindly provide your name for identification > " +
                                 "Kindly provide your shipping address > " + jacketAdded;
    const std::string thanks = "Thank you for shopping\n\n";
    subprocess::Child shop = subprocess::start(command);
    ASSERT_TRUE(shop.waitForOutput("Invoice Number: 1000\n" + thanks + loggedIn));
    server.stop();
    shop.type("c\n");
    ASSERT_TRUE(shop.waitForOutput(notRecorded + menu));
    server.start();
    shop.type("c\nexit\n");
    subprocess::Outcome outcome = shop.wait();

    EXPECT_EQ(outcome.standardOutput, loggedIn + checkoutOfJacket + "Invoice Number: 1000\n" +
                                          thanks + loggedIn + checkoutOfJacket + notRecorded +
                                          checkoutOfJacket + "Invoice Number: 1001\n" + thanks +
                                          banner);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.standardError.rfind("shop: " + uri + ": the order cannot be recorded: ", 0),
              0U)
        << outcome.standardError;
    EXPECT_EQ(std::count(outcome.standardError.begin(), outcome.standardError.end(), '\n'), 1);
}

}  // namespace
