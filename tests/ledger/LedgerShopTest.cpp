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
#include "ShopOnLedger.h"
#include "ShopProgram.h"
#include "ledger/LedgerMessages.h"
#include "ledger/LedgerSchema.h"

namespace {

using namespace shop_texts;

// Runs each test below once for each kind of ledger. SetUp gives every test a place of its own,
// and it has to be set before the helpers of ShopOnLedger start a shop on it.
class LedgerShopTest : public testing::TestWithParam<LedgerBackend>, protected ShopOnLedger {
  protected:
    void SetUp() override {
        if (GetParam().needsPostgresServer) {
            SHOP_REQUIRE_POSTGRES(PostgresTestServer::shared());
        }
        place = GetParam().makePlace();
    }
};

// Two runs of the program share one ledger, and the same inputs given to a shop without a ledger
// supply the expected dialogue. The reports and the stored orders are then compared with what was
// typed.
TEST_P(LedgerShopTest, InvoicesContinueAcrossRunsAndTextsAreKeptAsTyped) {
    const std::string &login = JacketCheckout::get().login;
    // Two checkouts in one run: the first buys products 0 and 2, the jacket and the water bottle,
    // and the second buys nothing. The names hold quotes, a comma, letters outside ASCII and SQL,
    // which would come back altered if they were not quoted or bound properly on the way.
    const std::string firstRun = login + "Ann, \"Nan\" Ünal-Øre\n1 Road, Town\n" +
                                 "a\n0\na\n2\nc\n" + login +
                                 "Robert'); DROP TABLE orders;--\nX St\nc\nexit\n";
    const std::string secondRun = login + "Zoë\n\"Flat 2\", 3 Hill\na\n1\nc\nexit\n";

    subprocess::Outcome first = runWithLedger(firstRun);
    EXPECT_EQ(first.standardOutput, runWithoutLedger(firstRun).standardOutput);
    EXPECT_EQ(besidesStartNotes(first.standardError), "");
    EXPECT_EQ(first.exitStatus, 0);
    subprocess::Outcome second = runWithLedger(secondRun);
    std::string secondExpected = runWithoutLedger(secondRun).standardOutput;
    // A shop without a ledger starts at 1000 in each run, while this one goes on after 1000 and
    // 1001. The result 1 makes sure that exactly one invoice line was changed in the expected
    // text.
    EXPECT_EQ(replaceAll(secondExpected, "Invoice Number: 1000\n", "Invoice Number: 1002\n"), 1);
    EXPECT_EQ(second.standardOutput, secondExpected);
    EXPECT_EQ(besidesStartNotes(second.standardError), "");
    EXPECT_EQ(second.exitStatus, 0);
    EXPECT_EQ(printedInvoices(first.standardOutput + second.standardOutput),
              (std::vector<int>{1000, 1001, 1002}));

    // The totals add up from the lines: 49.99 + 12.50 = 62.49 for the first order, and 62.49 + 0 +
    // 329.99 = 392.48 for all three.
    EXPECT_EQ(
        ordersReport({}),
        "Invoice  Placed (UTC)          Customer                        Products         Total\n"
        "   1000  <time>  Ann, \"Nan\" Ünal-Øre                    2         62.49\n"
        "   1001  <time>  Robert'); DROP TABLE orders;--         0             0\n"
        "   1002  <time>  Zoë                                    1        329.99\n"
        "3 orders, total 392.48\n");
    // The lower bound includes its own number: 1001 is listed and 1000 is not, which leaves 0 +
    // 329.99 in the total.
    EXPECT_EQ(
        ordersReport({"--from", "1001", "--since", "2026-01-01"}),
        "Invoice  Placed (UTC)          Customer                        Products         Total\n"
        "   1001  <time>  Robert'); DROP TABLE orders;--         0             0\n"
        "   1002  <time>  Zoë                                    1        329.99\n"
        "2 orders, total 329.99\n");
    // No order is as late as this date, so the heading and a zero total are all that is left.
    EXPECT_EQ(
        ordersReport({"--to", "1001", "--since", "9999-12-31"}),
        "Invoice  Placed (UTC)          Customer                        Products         Total\n"
        "0 orders, total 0\n");
    // One row for each product, with the columns of the order repeated. Order 1001 has no product
    // and still gets a row, its nine product columns empty. Texts with a comma or a quote are put
    // in quotes, with the inner quotes doubled.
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

    // Reads the stored orders directly, so that a mistake in the report cannot hide one in the
    // ledger. Amounts are whole cents here: 4999 + 1250 = 6249.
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

TEST_P(LedgerShopTest, ACheckoutThatCannotBeRecordedKeepsTheOrderOpenForTheRetry) {
    const JacketCheckout &texts = JacketCheckout::get();
    subprocess::Command command = withLedger(texts.login + "Ann\n1 Road\na\n0\n");
    // The test types the rest later, once it has seen how far the shop has come.
    command.inputStaysOpen = true;
    subprocess::Child shop = subprocess::start(command);
    // The menu after the added product shows that the shop is waiting for its next command, so the
    // writes are stopped between two commands and not in the middle of one.
    ASSERT_TRUE(shop.waitForOutput("Product added.\n" + texts.menu));
    {
        std::string why;
        // Writes stay stopped while this handle lives, and the end of the block lets them through
        // again for the retry. A null handle means that they cannot be stopped here, and `why`
        // then tells the reason for the skip.
        std::shared_ptr<void> stopped = place->stopWrites(why);
        if (!stopped) {
            GTEST_SKIP() << why;
        }
        shop.type("c\n");
        // Has to be seen before the block ends; otherwise writes could resume while the first
        // checkout is still under way, and it might succeed.
        ASSERT_TRUE(shop.waitForOutput(notRecorded + texts.menu));
    }
    shop.type("c\nexit\n");
    subprocess::Outcome outcome = shop.wait();

    // The jacket is checked out twice with the same output, which shows that the cart outlived the
    // failure. The number is still 1000, so the failed attempt used none up.
    EXPECT_EQ(outcome.standardOutput, texts.loggedIn + texts.checkoutOfJacket + notRecorded +
                                          texts.checkoutOfJacket + "Invoice Number: 1000\n" +
                                          texts.thanks + texts.banner);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_NE(outcome.standardError.find(": the order cannot be recorded: "), std::string::npos)
        << outcome.standardError;
    // With the usual notes taken out, one line is left for the one failed attempt; the retry adds
    // none.
    const std::string reasons = besidesSettledOutcomes(besidesStartNotes(outcome.standardError));
    EXPECT_EQ(std::count(reasons.begin(), reasons.end(), '\n'), 1);
    std::vector<LedgerOrder> orders = recordedOrders();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].invoiceNumber, 1000);
    EXPECT_EQ(orders[0].lines.size(), 1u);
}

// The first run creates a ledger of the current schema, which is then marked as one version newer.
// The second run must end with only the refusal on its output, although its input holds a whole
// checkout.
TEST_P(LedgerShopTest, ALedgerOfANewerShopIsRefusedBeforeTheDialogue) {
    ASSERT_EQ(runWithLedger(JacketCheckout::get().login + "Ann\n1 Road\nc\nexit\n").exitStatus, 0);
    place->markNewerSchema();
    subprocess::Outcome outcome =
        runWithLedger(JacketCheckout::get().login + "Bob\n2 Road\nc\nexit\n");
    EXPECT_EQ(outcome.standardOutput, shop_program::cannotTakeOrders);
    EXPECT_EQ(outcome.standardError, "shop: " + place->location() + ": " +
                                         ledger_messages::newerSchema(GetParam().schemaVersion + 1,
                                                                      GetParam().schemaVersion) +
                                         "\n");
    EXPECT_EQ(outcome.exitStatus, 1);
}

TEST_P(LedgerShopTest, ShopsCheckingOutAtOnceGetEveryNumberOnceAndWithoutAGap) {
    expectEveryNumberOnceAndWithoutAGap({1, 16, 25});
}

constexpr int crashes = 100;
constexpr int checkoutsBeforeTheCrash = 40;

// Ties a stored order to the checkout that made it: round 3, checkout 7 gives "crash 3 order 7".
std::string crashingCustomer(int round, int checkout) {
    return "crash " + std::to_string(round) + " order " + std::to_string(checkout);
}

// Each checkout logs in anew and buys products 0 and 1, so an order that was recorded whole has
// two lines. The final exit ends a shop that gets through all its checkouts before the kill.
std::string checkoutsUntilKilled(int round) {
    std::string input;
    for (int checkout = 0; checkout < checkoutsBeforeTheCrash; ++checkout) {
        input += JacketCheckout::get().login + crashingCustomer(round, checkout) +
                 "\nAddress\na\n0\na\n1\nc\n";
    }
    return input + "exit\n";
}

// Kills one shop after another on the same ledger and notes which customer belongs to each number
// that was printed. At the end the ledger must hold all of these orders, numbered without a gap.
TEST_P(LedgerShopTest, AShopKilledAtAnyMomentLosesNoPrintedOrderAndLeavesNoGap) {
    // Shown with a failure, so that the same delays can be drawn again; the moment that a kill
    // hits still depends on the machine.
    unsigned seed = std::random_device()();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Long enough to kill some shops before they open the ledger, some while
    // they create it and most in the middle of their checkouts.
    std::uniform_int_distribution<int> microseconds(0, 60000);
    std::map<int, std::string> printed;
    for (int round = 0; round < crashes; ++round) {
        subprocess::Child shop = subprocess::start(withLedger(checkoutsUntilKilled(round)));
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds(random)));
        // SIGKILL cannot be caught, so the shop gets no chance to finish or clean up.
        shop.signal(SIGKILL);
        std::vector<int> invoices = printedInvoices(shop.wait().standardOutput);
        // Checkouts run in the order of the input, so the invoice printed at index 2 belongs to
        // checkout 2 of this round.
        for (std::size_t checkout = 0; checkout < invoices.size(); ++checkout) {
            printed[invoices[checkout]] = crashingCustomer(round, static_cast<int>(checkout));
        }
    }
    // A shop left to finish goes on from there; it also makes the ledger
    // where a slow start (under a sanitizer, say) had every shop killed
    // before it got that far.
    subprocess::Outcome survivor =
        runWithLedger(JacketCheckout::get().login + "survivor\nAddress\na\n0\na\n1\nc\nexit\n");
    std::vector<int> last = printedInvoices(survivor.standardOutput);
    ASSERT_EQ(last.size(), 1u) << survivor.standardError;
    printed[last[0]] = "survivor";
    EXPECT_EQ(place->checkIntegrity(), "ok");
    std::vector<LedgerOrder> orders = recordedOrders();
    // The order in slot 2 must have number 1002. An order may be stored without having been
    // printed, when the kill fell between the two; it must still be whole and in sequence, but
    // only printed ones have a customer to compare. Each match is erased.
    for (std::size_t slot = 0; slot < orders.size(); ++slot) {
        EXPECT_EQ(orders[slot].invoiceNumber, static_cast<int>(1000 + slot)) << "a gap";
        EXPECT_EQ(orders[slot].lines.size(), 2u) << "invoice " << orders[slot].invoiceNumber;
        auto found = printed.find(orders[slot].invoiceNumber);
        if (found != printed.end()) {
            EXPECT_EQ(orders[slot].customerName, found->second);
            printed.erase(found);
        }
    }
    // What is left was promised to a customer but is not in the ledger. The message is built only
    // on failure, when the map has a first entry to read.
    EXPECT_TRUE(printed.empty()) << "printed but not recorded, from " << printed.begin()->first;
}

INSTANTIATE_TEST_SUITE_P(Ledgers, LedgerShopTest, testing::ValuesIn(ledgerBackends()),
                         [](const auto &info) { return info.param.name; });

}  // namespace
