// The real shop program on a ledger, once for each kind of ledger: invoice
// numbers that continue across runs and across shops running at once, and
// customer texts kept exactly as typed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <future>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "LedgerBackends.h"
#include "LedgerSamples.h"
#include "PostgresTestServer.h"
#include "ScratchDirectory.h"
#include "ShopProgram.h"
#include "ledger/LedgerFactory.h"

namespace {

const char *const login = "user\n123\n";

void writeCatalogue(const ScratchDirectory &directory) {
    directory.writeFile("clothing.dat", "Jacket JK-200 49.99 L Outerwear\n");
    directory.writeFile("weapon.dat", "Crossbow CB-80 329.99 Hunting\n");
    directory.writeFile("survivalgear.dat", "WaterBottle WB-1 12.5 Bottle 5y\n");
}

// Shops checking out at once, in groups that each run in a folder of their
// own, as on a front-end machine of their own.
struct Crowd {
    int groups;
    int shopsPerGroup;
    int checkoutsPerShop;
};

class LedgerShopTest : public testing::TestWithParam<LedgerBackend> {
  protected:
    void SetUp() override {
        if (GetParam().needsPostgresServer) {
            SHOP_REQUIRE_POSTGRES(PostgresTestServer::shared());
        }
        place = GetParam().makePlace();
        writeCatalogue(catalogue);
    }

    // The shop in `directory`, the catalogue's by default.
    subprocess::Command withLedger(const std::string &input,
                                   const std::string &directory = "") const {
        subprocess::Command shop =
            shop_program::command(directory.empty() ? catalogue.path() : directory, input,
                                  {{"SHOP_ORDERS", place->location()}});
        shop.timeout = std::chrono::seconds(120);
        return shop;
    }

    subprocess::Outcome runWithLedger(const std::string &input) const {
        return subprocess::run(withLedger(input));
    }

    subprocess::Outcome runWithoutLedger(const std::string &input) const {
        return shop_program::run(catalogue.path(), input);
    }

    std::vector<LedgerOrder> recordedOrders() const {
        std::unique_ptr<Ledger> ledger;
        LedgerStatus status = openLedger(place->location(), LedgerAccess::existingOnly, ledger);
        std::vector<LedgerOrder> orders;
        EXPECT_TRUE(status.ok()) << status.message();
        if (status.ok()) {
            status = ledger->readOrders(orders);
            EXPECT_TRUE(status.ok()) << status.message();
        }
        return orders;
    }

    // What `shop orders --orders LOCATION` with `options` prints, each time
    // placed as <time> once its form is checked.
    std::string ordersReport(const std::vector<std::string> &options) const {
        subprocess::Command report = shop_program::command(catalogue.path(), "");
        report.arguments = {"orders", "--orders", place->location()};
        report.arguments.insert(report.arguments.end(), options.begin(), options.end());
        subprocess::Outcome outcome = subprocess::run(report);
        EXPECT_EQ(outcome.standardError, "");
        EXPECT_EQ(outcome.exitStatus, 0);
        static const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
        return std::regex_replace(outcome.standardOutput, time, "<time>");
    }

    // Runs `crowd`; every invoice number is printed once, to the customer
    // whose order the ledger holds under it, and the numbers run from 1000
    // without a gap.
    void expectEveryNumberOnceAndWithoutAGap(const Crowd &crowd) const;

    std::unique_ptr<LedgerPlace> place;
    ScratchDirectory catalogue;
};

std::string replaceAll(std::string text, const std::string &from, const std::string &to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::vector<int> printedInvoices(const std::string &output) {
    static const std::regex invoice("Invoice Number: (\\d+)\n");
    std::vector<int> numbers;
    for (std::sregex_iterator match(output.begin(), output.end(), invoice), end; match != end;
         ++match) {
        numbers.push_back(std::stoi((*match)[1]));
    }
    return numbers;
}

TEST_P(LedgerShopTest, InvoicesContinueAcrossRunsAndTextsAreKeptAsTyped) {
    const std::string firstRun = std::string(login) + "Ann, \"Nan\" Ünal-Øre\n1 Road, Town\n" +
                                 "a\n0\na\n2\nc\n" + login +
                                 "Robert'); DROP TABLE orders;--\nX St\nc\nexit\n";
    const std::string secondRun = std::string(login) + "Zoë\n\"Flat 2\", 3 Hill\na\n1\nc\nexit\n";

    subprocess::Outcome first = runWithLedger(firstRun);
    EXPECT_EQ(first.standardOutput, runWithoutLedger(firstRun).standardOutput);
    EXPECT_EQ(first.standardError, "");
    EXPECT_EQ(first.exitStatus, 0);
    subprocess::Outcome second = runWithLedger(secondRun);
    EXPECT_EQ(second.standardOutput,
              replaceAll(runWithoutLedger(secondRun).standardOutput, "Invoice Number: 1000\n",
                         "Invoice Number: 1002\n"));
    EXPECT_EQ(second.standardError, "");
    EXPECT_EQ(second.exitStatus, 0);
    EXPECT_EQ(printedInvoices(first.standardOutput + second.standardOutput),
              (std::vector<int>{1000, 1001, 1002}));

    EXPECT_EQ(ordersReport({}),
              "Invoice  Placed (UTC)          Customer                        Products   Total\n"
              "   1000  <time>  Ann, \"Nan\" Ünal-Øre                    2   62.49\n"
              "   1001  <time>  Robert'); DROP TABLE orders;--         0       0\n"
              "   1002  <time>  Zoë                                    1  329.99\n"
              "3 orders, total 392.48\n");
    EXPECT_EQ(ordersReport({"--csv"}),
              "invoice,placed_at,customer_name,shipping_address,product_count,total,position,"
              "category,name,model,price,size,type,purpose,shelf_life\r\n"
              "1000,<time>,\"Ann, \"\"Nan\"\" Ünal-Øre\",\"1 Road, Town\",2,62.49,"
              "0,clothing,Jacket,JK-200,49.99,L,Outerwear,,\r\n"
              "1000,<time>,\"Ann, \"\"Nan\"\" Ünal-Øre\",\"1 Road, Town\",2,62.49,"
              "1,survival gear,WaterBottle,WB-1,12.5,,Bottle,,5y\r\n"
              "1001,<time>,Robert'); DROP TABLE orders;--,X St,0,0,,,,,,,,,\r\n"
              "1002,<time>,Zoë,\"\"\"Flat 2\"\", 3 Hill\",1,329.99,"
              "0,weapon,Crossbow,CB-80,329.99,,,Hunting,\r\n");

    std::string recorded;
    for (const LedgerOrder &order : recordedOrders()) {
        recorded += ledger_samples::describe(order);
    }
    EXPECT_EQ(recorded,
              "1000 <time> [Ann, \"Nan\" Ünal-Øre] [1 Road, Town] 2 6249\n"
              "  0 clothing Jacket JK-200 4999 size=L type=Outerwear\n"
              "  1 survival gear WaterBottle WB-1 1250 type=Bottle shelf_life=5y\n"
              "1001 <time> [Robert'); DROP TABLE orders;--] [X St] 0 0\n"
              "1002 <time> [Zoë] [\"Flat 2\", 3 Hill] 1 32999\n"
              "  0 weapon Crossbow CB-80 32999 purpose=Hunting\n");
}

const std::string menu =
    "\nWhat would you like to do?\n"
    "b - browse products\n"
    "a - add a new product to order\n"
    "s - show order\n"
    "d - delete ordered product\n"
    "c - checkout order\n"
    "e - exit\n"
    "Option > ";
const std::string banner = "Welcome To exit, type 'exit' as your username\n\nUsername > ";
const std::string separator = "-------------------------\n";
const std::string jacket =
    "CLOTHING\nName: Jacket\nModel: JK-200\nPrice: $49.99\nSize: L\nType: Outerwear\n" + separator;
const std::string jacketAdded =
    menu + "\nAdd a new product to order\n[Number: 0]\n" + jacket +
    "[Number: 1]\nWEAPON\nName: Crossbow\nModel: CB-80\nPrice: $329.99\nPurpose: Hunting\n" +
    separator + "[Number: 2]\nSURVIVAL GEAR\nName: WaterBottle\nModel: WB-1\nPrice: $12.5\n" +
    "Type: Bottle\nShelf Life: 5y\n" + separator + "Product number to add > Product added.\n";
const std::string checkoutOfJacket =
    menu + "\nCheckout order\nOrder Summary Information\nHere is the summary of your order\n\n" +
    "[Number: 0]\n" + jacket + "\nNumber of Products: 1\nTotal to Pay: 49.99\n" +
    "Delivery Information\nReciever Name > Ann\nDelivery Address > 1 Road\n\n";
const std::string notRecorded =
    "Your order could not be recorded and is still open: check out again, or cancel.\n";

TEST_P(LedgerShopTest, ACheckoutThatCannotBeRecordedKeepsTheOrderOpenForTheRetry) {
    subprocess::Command command = withLedger(std::string(login) + "Ann\n1 Road\na\n0\n");
    command.inputStaysOpen = true;
    subprocess::Child shop = subprocess::start(command);
    ASSERT_TRUE(shop.waitForOutput("Product added.\n" + menu));
    {
        std::string why;
        std::shared_ptr<void> stopped = place->stopWrites(why);
        if (!stopped) {
            GTEST_SKIP() << why;
        }
        shop.type("c\n");
        ASSERT_TRUE(shop.waitForOutput(notRecorded + menu));
    }
    shop.type("c\nexit\n");
    subprocess::Outcome outcome = shop.wait();

    EXPECT_EQ(outcome.standardOutput,
              banner + "Password > Kindly provide your name for identification > " +
                  "Kindly provide your shipping address > " + jacketAdded + checkoutOfJacket +
                  notRecorded + checkoutOfJacket + "Invoice Number: 1000\n" +
                  "Thank you for shopping\n\n" + banner);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_NE(outcome.standardError.find(": the order cannot be recorded: "), std::string::npos)
        << outcome.standardError;
    EXPECT_EQ(std::count(outcome.standardError.begin(), outcome.standardError.end(), '\n'), 1);
    std::vector<LedgerOrder> orders = recordedOrders();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].invoiceNumber, 1000);
    EXPECT_EQ(orders[0].lines.size(), 1u);
}

TEST_P(LedgerShopTest, ALedgerOfANewerShopIsRefusedBeforeTheDialogue) {
    ASSERT_EQ(runWithLedger(std::string(login) + "Ann\n1 Road\nc\nexit\n").exitStatus, 0);
    place->markNewerSchema();
    subprocess::Outcome outcome = runWithLedger(std::string(login) + "Bob\n2 Road\nc\nexit\n");
    EXPECT_EQ(outcome.standardOutput, "");
    EXPECT_EQ(outcome.standardError,
              "shop: " + place->location() +
                  ": was written by a newer version of the shop (ledger schema 2; this shop knows "
                  "up to 1)\n");
    EXPECT_EQ(outcome.exitStatus, 1);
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

std::string customerName(int shop, int checkout) {
    return "shop " + std::to_string(shop) + " order " + std::to_string(checkout);
}

std::string checkoutsOfShop(int shop, int checkouts) {
    std::string input;
    for (int checkout = 0; checkout < checkouts; ++checkout) {
        input += std::string(login) + customerName(shop, checkout) + "\nAddress\na\n" +
                 std::to_string(checkout % 3) + "\nc\n";
    }
    return input + "exit\n";
}

void LedgerShopTest::expectEveryNumberOnceAndWithoutAGap(const Crowd &crowd) const {
    // The first checkout of every shop has to create the ledger's tables
    // together with the others.
    std::vector<std::unique_ptr<ScratchDirectory>> machines;
    std::vector<std::future<subprocess::Outcome>> shops;
    for (int group = 0; group < crowd.groups; ++group) {
        machines.push_back(std::make_unique<ScratchDirectory>());
        writeCatalogue(*machines.back());
        for (int member = 0; member < crowd.shopsPerGroup; ++member) {
            subprocess::Command shop =
                withLedger(checkoutsOfShop(static_cast<int>(shops.size()), crowd.checkoutsPerShop),
                           machines.back()->path());
            shops.push_back(
                std::async(std::launch::async, [shop] { return subprocess::run(shop); }));
        }
    }
    // Which customer each invoice number was printed to.
    std::vector<std::string> printedTo(shops.size() * crowd.checkoutsPerShop);
    for (int shop = 0; shop < static_cast<int>(shops.size()); ++shop) {
        subprocess::Outcome outcome = shops[shop].get();
        EXPECT_EQ(outcome.standardError, "");
        EXPECT_EQ(outcome.exitStatus, 0);
        std::vector<int> invoices = printedInvoices(outcome.standardOutput);
        ASSERT_EQ(invoices.size(), static_cast<std::size_t>(crowd.checkoutsPerShop));
        for (int checkout = 0; checkout < crowd.checkoutsPerShop; ++checkout) {
            int slot = invoices[checkout] - 1000;
            ASSERT_TRUE(slot >= 0 && slot < static_cast<int>(printedTo.size()))
                << invoices[checkout];
            EXPECT_EQ(printedTo[slot], "") << "invoice " << invoices[checkout] << " printed twice";
            printedTo[slot] = customerName(shop, checkout);
        }
    }
    std::vector<LedgerOrder> orders = recordedOrders();
    ASSERT_EQ(orders.size(), printedTo.size());
    for (std::size_t slot = 0; slot < orders.size(); ++slot) {
        EXPECT_EQ(orders[slot].invoiceNumber, static_cast<int>(1000 + slot));
        EXPECT_EQ(orders[slot].customerName, printedTo[slot]);
        EXPECT_EQ(orders[slot].lines.size(), 1u);
    }
}

TEST_P(LedgerShopTest, ShopsCheckingOutAtOnceGetEveryNumberOnceAndWithoutAGap) {
    expectEveryNumberOnceAndWithoutAGap({1, 16, 25});
}

TEST_P(LedgerShopTest, ShopsOnThreeMachinesAtOnceGetEveryNumberOnceAndWithoutAGap) {
    if (!GetParam().needsPostgresServer) {
        GTEST_SKIP() << "shops on several machines share a ledger only in a database server";
    }
    expectEveryNumberOnceAndWithoutAGap({3, 16, 10});
}

constexpr int crashes = 100;
constexpr int checkoutsBeforeTheCrash = 40;

std::string crashingCustomer(int round, int checkout) {
    return "crash " + std::to_string(round) + " order " + std::to_string(checkout);
}

std::string checkoutsUntilKilled(int round) {
    std::string input;
    for (int checkout = 0; checkout < checkoutsBeforeTheCrash; ++checkout) {
        input +=
            std::string(login) + crashingCustomer(round, checkout) + "\nAddress\na\n0\na\n1\nc\n";
    }
    return input + "exit\n";
}

TEST_P(LedgerShopTest, AShopKilledAtAnyMomentLosesNoPrintedOrderAndLeavesNoGap) {
    unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    // Long enough to kill some shops before they open the ledger, some while
    // they create it and most in the middle of their checkouts.
    std::uniform_int_distribution<int> microseconds(0, 60000);
    std::map<int, std::string> printed;
    for (int round = 0; round < crashes; ++round) {
        subprocess::Child shop = subprocess::start(withLedger(checkoutsUntilKilled(round)));
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds(random)));
        shop.signal(SIGKILL);
        std::vector<int> invoices = printedInvoices(shop.wait().standardOutput);
        for (std::size_t checkout = 0; checkout < invoices.size(); ++checkout) {
            printed[invoices[checkout]] = crashingCustomer(round, static_cast<int>(checkout));
        }
    }
    // A shop left to finish goes on from there; it also makes the ledger
    // where a slow start (under a sanitizer, say) had every shop killed
    // before it got that far.
    subprocess::Outcome survivor =
        runWithLedger(std::string(login) + "survivor\nAddress\na\n0\na\n1\nc\nexit\n");
    std::vector<int> last = printedInvoices(survivor.standardOutput);
    ASSERT_EQ(last.size(), 1u) << survivor.standardError;
    printed[last[0]] = "survivor";
    SCOPED_TRACE("random seed " + std::to_string(seed));
    EXPECT_EQ(place->checkIntegrity(), "ok");
    std::vector<LedgerOrder> orders = recordedOrders();
    for (std::size_t slot = 0; slot < orders.size(); ++slot) {
        EXPECT_EQ(orders[slot].invoiceNumber, static_cast<int>(1000 + slot)) << "a gap";
        EXPECT_EQ(orders[slot].lines.size(), 2u) << "invoice " << orders[slot].invoiceNumber;
        auto found = printed.find(orders[slot].invoiceNumber);
        if (found != printed.end()) {
            EXPECT_EQ(orders[slot].customerName, found->second);
            printed.erase(found);
        }
    }
    EXPECT_TRUE(printed.empty()) << "printed but not recorded, from " << printed.begin()->first;
}

INSTANTIATE_TEST_SUITE_P(Ledgers, LedgerShopTest, testing::ValuesIn(ledgerBackends()),
                         [](const auto &info) { return info.param.name; });

}  // namespace
