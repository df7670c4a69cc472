// The real shop program on a ledger, once for each kind of ledger: invoice
// numbers that continue across runs and across shops running at once, and
// customer texts kept exactly as typed.
#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <string>
#include <vector>

#include "LedgerBackends.h"
#include "LedgerSamples.h"
#include "PostgresTestServer.h"
#include "ScratchDirectory.h"
#include "ShopProgram.h"
#include "ledger/Ledger.h"

namespace {

const char *const login = "user\n123\n";

class LedgerShopTest : public testing::TestWithParam<LedgerBackend> {
  protected:
    void SetUp() override {
        if (GetParam().needsPostgresServer) {
            SHOP_REQUIRE_POSTGRES(PostgresTestServer::shared());
        }
        place = GetParam().makePlace();
        catalogue.writeFile("clothing.dat", "Jacket JK-200 49.99 L Outerwear\n");
        catalogue.writeFile("weapon.dat", "Crossbow CB-80 329.99 Hunting\n");
        catalogue.writeFile("survivalgear.dat", "WaterBottle WB-1 12.5 Bottle 5y\n");
    }

    subprocess::Command withLedger(const std::string &input) const {
        subprocess::Command shop =
            shop_program::command(catalogue.path(), input, {{"SHOP_ORDERS", place->location()}});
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
        LedgerStatus status = LedgerStatus::success();
        std::unique_ptr<Ledger> ledger =
            openLedger(place->location(), LedgerAccess::existingOnly, status);
        std::vector<LedgerOrder> orders;
        EXPECT_TRUE(ledger) << status.message();
        if (ledger) {
            status = ledger->readOrders(orders);
            EXPECT_TRUE(status.ok()) << status.message();
        }
        return orders;
    }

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

    std::string recorded;
    for (const LedgerOrder &order : recordedOrders()) {
        recorded += LedgerSamples::describe(order);
    }
    EXPECT_EQ(recorded,
              "1000 <time> [Ann, \"Nan\" Ünal-Øre] [1 Road, Town] 2 6249\n"
              "  0 clothing Jacket JK-200 4999 size=L type=Outerwear\n"
              "  1 survival gear WaterBottle WB-1 1250 type=Bottle shelf_life=5y\n"
              "1001 <time> [Robert'); DROP TABLE orders;--] [X St] 0 0\n"
              "1002 <time> [Zoë] [\"Flat 2\", 3 Hill] 1 32999\n"
              "  0 weapon Crossbow CB-80 32999 purpose=Hunting\n");
}

constexpr std::size_t concurrentShops = 16;
constexpr int checkoutsPerShop = 25;

std::string customerName(int shop, int checkout) {
    return "shop " + std::to_string(shop) + " order " + std::to_string(checkout);
}

std::string checkoutsOfShop(int shop) {
    std::string input;
    for (int checkout = 0; checkout < checkoutsPerShop; ++checkout) {
        input += std::string(login) + customerName(shop, checkout) + "\nAddress\na\n" +
                 std::to_string(checkout % 3) + "\nc\n";
    }
    return input + "exit\n";
}

TEST_P(LedgerShopTest, ShopsCheckingOutAtOnceGetEveryNumberOnceAndWithoutAGap) {
    // The first checkout of every shop has to create the ledger's tables
    // together with the others.
    std::vector<std::future<subprocess::Outcome>> shops;
    shops.reserve(concurrentShops);
    for (int shop = 0; shop < static_cast<int>(concurrentShops); ++shop) {
        shops.push_back(std::async(std::launch::async,
                                   [this, shop] { return runWithLedger(checkoutsOfShop(shop)); }));
    }
    // Which customer each invoice number was printed to.
    std::vector<std::string> printedTo(concurrentShops * checkoutsPerShop);
    for (int shop = 0; shop < static_cast<int>(concurrentShops); ++shop) {
        subprocess::Outcome outcome = shops[shop].get();
        EXPECT_EQ(outcome.standardError, "");
        EXPECT_EQ(outcome.exitStatus, 0);
        std::vector<int> invoices = printedInvoices(outcome.standardOutput);
        ASSERT_EQ(invoices.size(), static_cast<std::size_t>(checkoutsPerShop));
        for (int checkout = 0; checkout < checkoutsPerShop; ++checkout) {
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

INSTANTIATE_TEST_SUITE_P(Ledgers, LedgerShopTest, testing::ValuesIn(ledgerBackends()),
                         [](const auto &info) { return info.param.name; });

}  // namespace
