#include "ledger/PostgresLedger.h"
#include "ledger/PostgresUri.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "LedgerSamples.h"
#include "PostgresTestServer.h"
#include "ScratchDirectory.h"
#include "ledger/LedgerSchema.h"

namespace {

// Every text the ledger must keep byte for byte: SQL quoting, a comma, a
// double quote, a carriage return, UTF-8, a byte that is not UTF-8, a NUL.
const std::string awkwardName =
    std::string("Robert'); DROP TABLE orders;--, \"J\xc3\xbcrgen\"\r\xff") + '\0' + "end";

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
    LedgerOrder first = ledger_samples::twoProducts(awkwardName);
    first.lines[0].model = awkwardName;
    first.lines[1].fields[0].second = awkwardName;
    LedgerOrder empty;
    empty.customerName = "Nobody";
    empty.shippingAddress = "Nowhere";
    {
        auto shop = ledger();
        EXPECT_EQ(recordOrFail(*shop, first), 1000);
        EXPECT_EQ(recordOrFail(*shop, empty), 1001);
    }
    LedgerOrder third = ledger_samples::twoProducts("Second Run");
    EXPECT_EQ(recordOrFail(*ledger(), third), 1002);

    int number = 1000;
    for (LedgerOrder *recorded : {&first, &empty, &third}) {
        recorded->invoiceNumber = number++;
        recorded->placedAt = "2026-12-23T00:00:00Z";
    }
    const std::vector<LedgerOrder> read = orders();
    ASSERT_EQ(read.size(), 3U);
    EXPECT_EQ(ledger_samples::describe(read[0]), ledger_samples::describe(first));
    EXPECT_EQ(ledger_samples::describe(read[1]), ledger_samples::describe(empty));
    EXPECT_EQ(ledger_samples::describe(read[2]), ledger_samples::describe(third));
}

TEST_F(PostgresLedgerTest, OperatorsViewOfADatabaseWithoutALedgerFailsAndCreatesNothing) {
    PostgresLedger view(server().uri(database));
    const LedgerStatus status = view.open(LedgerAccess::existingOnly);
    EXPECT_EQ(status.message(), server().uri(database) + ": holds no shop ledger");
    EXPECT_TRUE(PostgresLedger(server().uri(database)).open(LedgerAccess::existingOnly).message() ==
                status.message());
}

TEST_F(PostgresLedgerTest, ShopsStartingAtOnceOnAnEmptyDatabaseShareOneLedger) {
    constexpr int shops = 16;
    const ledger_samples::StartsAtOnce started =
        ledger_samples::startAtOnce(shops, server().uri(database));
    EXPECT_EQ(started.messages, std::set<std::string>{""});
    EXPECT_EQ(started.invoices, ledger_samples::invoicesFrom1000(shops));
}

TEST_F(PostgresLedgerTest, CheckoutWaitingBeyondTheLockTimeoutFailsAndUsesNoNumber) {
    auto shop = ledger(LedgerAccess::createWhenMissing, 200);
    EXPECT_EQ(recordOrFail(*shop, ledger_samples::twoProducts("First")), 1000);

    PostgresConnection other(server().uri(database), 10000);
    ASSERT_TRUE(other.connect().ok());
    ASSERT_TRUE(other.executeScript("BEGIN; SELECT * FROM invoice_counter FOR UPDATE").ok());
    int invoice = -1;
    const LedgerStatus status = shop->record(ledger_samples::twoProducts("Waiting"), invoice);
    EXPECT_EQ(status.message(),
              server().uri(database) +
                  ": the order cannot be recorded: canceling statement due to lock timeout");
    EXPECT_EQ(invoice, -1);
    other.rollback();

    EXPECT_EQ(recordOrFail(*shop, ledger_samples::twoProducts("Waiting")), 1001);
    EXPECT_EQ(orders().size(), 2U);
}

TEST_F(PostgresLedgerTest, ConnectionLostWhileIdleIsMadeAgainAtTheNextCheckout) {
    auto shop = ledger();
    EXPECT_EQ(recordOrFail(*shop, ledger_samples::twoProducts("Before")), 1000);
    server().administer("postgres",
                        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                        " WHERE datname = '" +
                            database + "'");
    EXPECT_EQ(recordOrFail(*shop, ledger_samples::twoProducts("After")), 1001);
}

TEST_F(PostgresLedgerTest, LoginThatMayOnlyReadCanViewButNotRunAShop) {
    EXPECT_EQ(recordOrFail(*ledger(), ledger_samples::twoProducts("Reader")), 1000);
    const std::string login = "reader_" + database;
    server().administer(database, "CREATE ROLE " + login +
                                      " LOGIN PASSWORD 'read-only';"
                                      " GRANT SELECT ON ALL TABLES IN SCHEMA public TO " +
                                      login);
    const std::string uri = server().uri(database, login + ":read-only");
    const std::string shown = server().uri(database, login + ":***");

    EXPECT_EQ(PostgresLedger(uri).open(LedgerAccess::createWhenMissing).message(),
              shown + ": cannot be written: it is read-only for this shop");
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
    PostgresTestServer::shared().administer(
        database,
        "UPDATE ledger_schema SET version = " + std::to_string(ledger_schema::version + 1));
    return uri;
}

class PostgresStartFailureTest : public PostgresLedgerTest,
                                 public ::testing::WithParamInterface<StartFailureCase> {};

TEST_P(PostgresStartFailureTest, IsOneMessageWithTheUriMasked) {
    const std::string uri = GetParam().uri(database);
    for (LedgerAccess access : {LedgerAccess::createWhenMissing, LedgerAccess::existingOnly}) {
        const std::string message = PostgresLedger(uri).open(access).message();
        EXPECT_EQ(message.rfind(postgres_uri::masked(uri) + ": ", 0), 0U) << message;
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
                         "was written by a newer version of the shop (ledger schema 3; this shop "
                         "knows up to 2)"}),
    [](const ::testing::TestParamInfo<StartFailureCase> &info) { return info.param.name; });

TEST(PostgresRestartTest, CheckoutWhileTheServerIsDownFailsAndTheNextOneAfterARestartGoesOn) {
    SHOP_REQUIRE_POSTGRES(PostgresTestServer::shared());
    ScratchDirectory scratch;
    const PostgresTestServer server(scratch.path() + "/state");
    const std::string database = server.createDatabase();
    PostgresLedger shop(server.uri(database));
    ASSERT_TRUE(shop.open(LedgerAccess::createWhenMissing).ok());
    int invoice = -1;
    ASSERT_TRUE(shop.record(ledger_samples::twoProducts("Before"), invoice).ok());
    EXPECT_EQ(invoice, 1000);

    server.stop();
    const LedgerStatus down = shop.record(ledger_samples::twoProducts("Down"), invoice);
    EXPECT_EQ(down.message().rfind(server.uri(database) + ": the order cannot be recorded: ", 0),
              0U)
        << down.message();
    EXPECT_EQ(invoice, 1000);

    server.start();
    const LedgerStatus up = shop.record(ledger_samples::twoProducts("Up"), invoice);
    EXPECT_TRUE(up.ok()) << up.message();
    EXPECT_EQ(invoice, 1001);
}

}  // namespace
