#include "ledger/PostgresLedger.h"
#include "ledger/PostgresUri.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "PostgresTestServer.h"
#include "ScratchDirectory.h"

namespace {

// Every text the ledger must keep byte for byte: SQL quoting, a comma, a
// double quote, a carriage return, UTF-8, a byte that is not UTF-8, a NUL.
const std::string awkwardName =
    std::string("Robert'); DROP TABLE orders;--, \"J\xc3\xbcrgen\"\r\xff") + '\0' + "end";

LedgerOrder jacketAndCrossbow(const std::string &customerName) {
    LedgerOrder order;
    order.customerName = customerName;
    order.shippingAddress = "1 Main St, Springfield";
    order.productCount = 2;
    order.totalCents = 37998;
    order.lines.push_back(
        {0, "clothing", "Jacket", "JK-200", 4999, {{"size", "L"}, {"type", "Outerwear"}}});
    order.lines.push_back({1, "weapon", "Crossbow", "CB-80", 32999, {{"purpose", "Hunting"}}});
    return order;
}

// Everything of `order` but its time, on one line each.
std::string describe(const LedgerOrder &order) {
    std::string text = std::to_string(order.invoiceNumber) + "|" + order.customerName + "|" +
                       order.shippingAddress + "|" + std::to_string(order.productCount) + "|" +
                       std::to_string(order.totalCents) + "\n";
    for (const LedgerLine &line : order.lines) {
        text += "  " + std::to_string(line.position) + "|" + line.category + "|" + line.name + "|" +
                line.model + "|" + std::to_string(line.priceCents);
        for (const auto &field : line.fields) {
            text += "|" + field.first + "=" + field.second;
        }
        text += "\n";
    }
    return text;
}

class PostgresLedgerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SHOP_REQUIRE_POSTGRES(server());
        database = server().createDatabase();
    }

    static const PostgresTestServer &server() { return PostgresTestServer::shared(); }

    std::unique_ptr<PostgresLedger> ledger(
        LedgerAccess access = LedgerAccess::createWhenMissing,
        int lockTimeoutMilliseconds = PostgresLedger::defaultLockTimeoutMilliseconds) const {
        auto opened =
            std::make_unique<PostgresLedger>(server().uri(database), lockTimeoutMilliseconds);
        const LedgerStatus status = opened->open(access);
        EXPECT_TRUE(status.ok()) << status.message();
        return opened;
    }

    int recordOrFail(Ledger &into, const LedgerOrder &order) const {
        int invoice = -1;
        const LedgerStatus status = into.record(order, invoice);
        EXPECT_TRUE(status.ok()) << status.message();
        return invoice;
    }

    std::vector<LedgerOrder> orders() const {
        std::vector<LedgerOrder> read;
        const LedgerStatus status = ledger(LedgerAccess::existingOnly)->readOrders(read);
        EXPECT_TRUE(status.ok()) << status.message();
        return read;
    }

    std::string database;
};

TEST_F(PostgresLedgerTest, KeepsEveryByteOfEveryOrderAndNumbersThemOnAcrossRuns) {
    LedgerOrder first = jacketAndCrossbow(awkwardName);
    LedgerOrder empty;
    empty.customerName = "Nobody";
    empty.shippingAddress = "Nowhere";
    {
        auto shop = ledger();
        EXPECT_EQ(recordOrFail(*shop, first), 1000);
        EXPECT_EQ(recordOrFail(*shop, empty), 1001);
    }
    LedgerOrder third = jacketAndCrossbow("Second Run");
    EXPECT_EQ(recordOrFail(*ledger(), third), 1002);

    first.invoiceNumber = 1000;
    empty.invoiceNumber = 1001;
    third.invoiceNumber = 1002;
    const std::vector<LedgerOrder> read = orders();
    ASSERT_EQ(read.size(), 3U);
    EXPECT_EQ(describe(read[0]), describe(first));
    EXPECT_EQ(describe(read[1]), describe(empty));
    EXPECT_EQ(describe(read[2]), describe(third));
    for (const LedgerOrder &order : read) {
        EXPECT_TRUE(
            std::regex_match(order.placedAt, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
            << order.placedAt;
    }
}

TEST_F(PostgresLedgerTest, OperatorsViewOfADatabaseWithoutALedgerFailsAndCreatesNothing) {
    PostgresLedger view(server().uri(database));
    const LedgerStatus status = view.open(LedgerAccess::existingOnly);
    EXPECT_EQ(status.message(), server().uri(database) + ": the database holds no ledger");
    EXPECT_TRUE(PostgresLedger(server().uri(database)).open(LedgerAccess::existingOnly).message() ==
                status.message());
}

TEST_F(PostgresLedgerTest, ShopsStartingAtOnceOnAnEmptyDatabaseShareOneLedger) {
    constexpr int shops = 16;
    std::vector<int> invoices(shops, -1);
    std::vector<std::string> failures(shops);
    std::vector<std::thread> threads;
    threads.reserve(shops);
    for (int shop = 0; shop < shops; ++shop) {
        threads.emplace_back([&, shop] {
            PostgresLedger opened(server().uri(database));
            LedgerStatus status = opened.open(LedgerAccess::createWhenMissing);
            if (status.ok()) {
                status = opened.record(jacketAndCrossbow("Shop " + std::to_string(shop)),
                                       invoices[shop]);
            }
            failures[shop] = status.message();
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(std::set<std::string>(failures.begin(), failures.end()), std::set<std::string>{""});
    const std::set<int> numbers(invoices.begin(), invoices.end());
    EXPECT_EQ(numbers.size(), static_cast<std::size_t>(shops));
    EXPECT_EQ(*numbers.begin(), 1000);
    EXPECT_EQ(*numbers.rbegin(), 1000 + shops - 1);
}

TEST_F(PostgresLedgerTest, CheckoutWaitingBeyondTheLockTimeoutFailsAndUsesNoNumber) {
    auto shop = ledger(LedgerAccess::createWhenMissing, 200);
    EXPECT_EQ(recordOrFail(*shop, jacketAndCrossbow("First")), 1000);

    PostgresConnection other(server().uri(database), 10000);
    ASSERT_TRUE(other.connect().ok());
    ASSERT_TRUE(other.executeScript("BEGIN; SELECT * FROM invoice_counter FOR UPDATE").ok());
    int invoice = -1;
    const LedgerStatus status = shop->record(jacketAndCrossbow("Waiting"), invoice);
    EXPECT_EQ(status.message(),
              server().uri(database) +
                  ": cannot record the order: canceling statement due to lock timeout");
    EXPECT_EQ(invoice, -1);
    other.rollback();

    EXPECT_EQ(recordOrFail(*shop, jacketAndCrossbow("Waiting")), 1001);
    EXPECT_EQ(orders().size(), 2U);
}

TEST_F(PostgresLedgerTest, ConnectionLostWhileIdleIsMadeAgainAtTheNextCheckout) {
    auto shop = ledger();
    EXPECT_EQ(recordOrFail(*shop, jacketAndCrossbow("Before")), 1000);
    server().administer("postgres",
                        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                        " WHERE datname = '" +
                            database + "'");
    EXPECT_EQ(recordOrFail(*shop, jacketAndCrossbow("After")), 1001);
}

TEST_F(PostgresLedgerTest, LoginThatMayOnlyReadCanViewButNotRunAShop) {
    EXPECT_EQ(recordOrFail(*ledger(), jacketAndCrossbow("Reader")), 1000);
    const std::string login = "reader_" + database;
    server().administer(database, "CREATE ROLE " + login +
                                      " LOGIN PASSWORD 'read-only';"
                                      " GRANT SELECT ON ALL TABLES IN SCHEMA public TO " +
                                      login);
    const std::string uri = server().uri(database, login + ":read-only");
    const std::string shown = server().uri(database, login + ":***");

    EXPECT_EQ(PostgresLedger(uri).open(LedgerAccess::createWhenMissing).message(),
              shown + ": this login cannot record orders in the ledger (read-only)");
    PostgresLedger view(uri);
    ASSERT_TRUE(view.open(LedgerAccess::existingOnly).ok());
    std::vector<LedgerOrder> read;
    ASSERT_TRUE(view.readOrders(read).ok());
    EXPECT_EQ(read.size(), 1U);
}

// Start-up failures: the message names the connection with its password
// masked, and then gives the reason.
struct StartFailureCase {
    const char *name;
    std::string (*uri)(const std::string &database);
    const char *reason;
};

std::string unreachableServer(const std::string &database) {
    return "postgresql://postgres:pw@/" + database + "?host=/nonexistent/shop-socket-folder";
}

std::string refusedLogin(const std::string &database) {
    const std::string login = "refused_" + database;
    PostgresTestServer::shared().administer(database,
                                            "CREATE ROLE " + login + " LOGIN PASSWORD 'right'");
    return PostgresTestServer::shared().uri(database, login + ":wrong");
}

std::string newerSchema(const std::string &database) {
    std::string uri = PostgresTestServer::shared().uri(database);
    PostgresLedger(uri).open(LedgerAccess::createWhenMissing);
    PostgresTestServer::shared().administer(database, "UPDATE ledger_schema SET version = 2");
    return uri;
}

class PostgresStartFailureTest : public PostgresLedgerTest,
                                 public ::testing::WithParamInterface<StartFailureCase> {};

TEST_P(PostgresStartFailureTest, IsOneMessageWithTheUriMasked) {
    const std::string uri = GetParam().uri(database);
    for (LedgerAccess access : {LedgerAccess::createWhenMissing, LedgerAccess::existingOnly}) {
        const std::string message = PostgresLedger(uri).open(access).message();
        EXPECT_EQ(message.rfind(PostgresUri::masked(uri) + ": ", 0), 0U) << message;
        EXPECT_NE(message.find(GetParam().reason), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        EXPECT_EQ(message.find(":pw@"), std::string::npos) << message;
        EXPECT_EQ(message.find("wrong"), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PostgresStartFailureTest,
    ::testing::Values(
        StartFailureCase{"UnreachableServer", unreachableServer, "No such file or directory"},
        StartFailureCase{"RefusedLogin", refusedLogin, "password authentication failed"},
        StartFailureCase{"NewerSchema", newerSchema,
                         "the ledger was written by a newer version of the shop (schema version 2, "
                         "this shop knows 1)"}),
    [](const ::testing::TestParamInfo<StartFailureCase> &info) { return info.param.name; });

TEST(PostgresRestartTest, CheckoutWhileTheServerIsDownFailsAndTheNextOneAfterARestartGoesOn) {
    SHOP_REQUIRE_POSTGRES(PostgresTestServer::shared());
    ScratchDirectory scratch;
    const PostgresTestServer server(scratch.path() + "/state");
    const std::string database = server.createDatabase();
    PostgresLedger shop(server.uri(database));
    ASSERT_TRUE(shop.open(LedgerAccess::createWhenMissing).ok());
    int invoice = -1;
    ASSERT_TRUE(shop.record(jacketAndCrossbow("Before"), invoice).ok());
    EXPECT_EQ(invoice, 1000);

    server.stop();
    const LedgerStatus down = shop.record(jacketAndCrossbow("Down"), invoice);
    EXPECT_EQ(down.message().rfind(server.uri(database) + ": cannot record the order: ", 0), 0U)
        << down.message();
    EXPECT_EQ(invoice, 1000);

    server.start();
    const LedgerStatus up = shop.record(jacketAndCrossbow("Up"), invoice);
    EXPECT_TRUE(up.ok()) << up.message();
    EXPECT_EQ(invoice, 1001);
}

}  // namespace
