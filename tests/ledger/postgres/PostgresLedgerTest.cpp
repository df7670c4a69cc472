// The PostgreSQL ledger, for what only it has: a connection URI whose
// password every message masks, and reads in single-row mode. What every ledger promises is tested
// in LedgerContractTest.cpp; a server that stops under a running shop in PostgresShopTest.cpp.
#include "ledger/postgres/PostgresLedger.h"
#include "ledger/postgres/PostgresUri.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LedgerSamples.h"
#include "PostgresDatabasePlace.h"
#include "PostgresTestServer.h"
#include "ScratchDirectory.h"
#include "ShopProgram.h"
#include "Subprocess.h"
#include "ledger/LedgerMessages.h"
#include "ledger/postgres/PostgresConnection.h"

namespace {

// Drives PostgresLedger against a real server, where each test starts with a new database from
// SetUp. Tests bring a ledger into the wanted state with direct SQL through `administer`, then
// open, record or read through PostgresLedger and compare messages, invoice numbers and stored
// rows. The start-failure and streamed-read tests extend this fixture with tables of cases, and
// the streamed reads run the whole program as a separate process. Tests that loop over several
// states create a further database for each, so that one state can't affect the next.
class PostgresLedgerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Must come before createDatabase, which needs the server.
        SHOP_REQUIRE_POSTGRES(server());
        database = server().createDatabase();
    }

    static const PostgresTestServer &server() { return PostgresTestServer::shared(); }

    std::string database;
};

// Start-up failures: the message names the connection with its password
// masked, and then gives the reason.
struct StartFailureCase {
    const char *name;
    // A function rather than a string, because the database's name is known only once SetUp has
    // run, and because a case may have to prepare the server first.
    std::string (*uri)(const std::string &database);
    // Only a part of the message, as the rest names the connection.
    const char *reason;
};

// libpq takes a host that begins with a slash as the folder of a Unix socket. This folder doesn't
// exist, so connecting fails before any login; the password is there only to be looked for in the
// message.
std::string unreachableServer(const std::string &database) {
    return "postgresql://postgres:pw@/" + database + "?host=/nonexistent/shop-socket-folder";
}

std::string refusedLogin(const std::string &database) {
    // Roles are shared by all databases of a server, so the database's name in the login keeps it
    // from clashing with another test's.
    const std::string login = "refused_" + database;
    PostgresTestServer::shared().administer(database,
                                            "CREATE ROLE " + login + " LOGIN PASSWORD 'right'");
    // The role's password is "right", so this login is refused. The test also checks that the word
    // "wrong" appears nowhere in the message.
    return PostgresTestServer::shared().uri(database, login + ":wrong");
}

// The tables' columns, constraints and indexes, and any functions, to set
// an upgraded ledger beside one created new.
const char *const schemaLayout = R"sql(
SELECT table_name || '.' || column_name || ' ' || data_type || ' ' || is_nullable || ' ' ||
       is_identity || ' ' || coalesce(column_default, '')
FROM information_schema.columns WHERE table_schema = 'public'
UNION ALL
SELECT conrelid::regclass || ' ' || conname || ' ' || pg_get_constraintdef(oid)
FROM pg_constraint WHERE connamespace = 'public'::regnamespace
UNION ALL
SELECT 'sequence ' || sequence_name || ' ' || data_type FROM information_schema.sequences
UNION ALL
SELECT 'index ' || indexdef FROM pg_indexes WHERE schemaname = 'public'
UNION ALL
SELECT 'function ' || oid::regprocedure || ' ' || md5(prosrc) FROM pg_proc
WHERE pronamespace = 'public'::regnamespace
ORDER BY 1
)sql";

// Front ends of the older shop may still be writing to a ledger of the
// released schema: the shop and the operator's view refuse it, naming the
// command, and leave it as it is; `shop upgrade` upgrades it in place.
TEST_F(PostgresLedgerTest, ALedgerOfTheReleasedSchemaIsUpgradedInPlaceWithItsOrdersIntact) {
    // Created only as the model for the layout comparison at the end; the upgrade itself happens
    // in the second database.
    PostgresLedger created(server().uri(database));
    ASSERT_TRUE(created.open(LedgerAccess::createWhenMissing).ok());
    const std::string older = server().createDatabase();
    server().administer(older, postgresFirstSchemaLedger);
    const std::string uri = server().uri(older);
    const std::string refusal =
        uri + ": holds a ledger of schema 1; upgrade it with: shop upgrade --orders '" + uri + "'";
    for (const LedgerAccess access :
         {LedgerAccess::createWhenMissing, LedgerAccess::existingOnly}) {
        PostgresLedger refused(uri);
        EXPECT_EQ(refused.open(access).message(), refusal);
    }
    // Read past the ledger class, to show that neither refused opening changed the stored version.
    EXPECT_EQ(server().column(older, "SELECT version FROM ledger_schema"),
              std::vector<std::string>{"1"});

    PostgresLedger upgrader(uri);
    const LedgerStatus upgraded = upgrader.open(LedgerAccess::upgradeExisting);
    ASSERT_TRUE(upgraded.ok()) << upgraded.message();
    EXPECT_EQ(upgraded.notes(),
              std::vector<std::string>{uri + ": upgraded from ledger schema 1 to 7"});
    EXPECT_EQ(upgraded.details(), std::vector<std::string>{});
    // Upgrading twice must be harmless: the second run succeeds with a note that nothing was left
    // to do.
    PostgresLedger upgraderAgain(uri);
    EXPECT_EQ(upgraderAgain.open(LedgerAccess::upgradeExisting).notes(),
              std::vector<std::string>{uri + ": is at ledger schema 7 already"});

    PostgresLedger shop(uri);
    const LedgerStatus opened = shop.open(LedgerAccess::createWhenMissing);
    ASSERT_TRUE(opened.ok()) << opened.message();
    EXPECT_EQ(opened.notes(), std::vector<std::string>{});
    EXPECT_EQ(opened.details(),
              std::vector<std::string>{
                  uri + ": the ledger's server has no synchronous standby attached"});
    int invoice = 0;
    ASSERT_TRUE(shop.record(ledger_samples::twoProducts("Zoe"), invoice).ok());
    // The old ledger's orders hold 1000 and 1001, so the upgraded counter goes on at 1002.
    EXPECT_EQ(invoice, 1002);
    // Sent again under its key, the order is found, not recorded twice.
    const LedgerOrder again = ledger_samples::twoProducts("Yves");
    ASSERT_TRUE(shop.record(again, invoice).ok());
    ASSERT_TRUE(shop.record(again, invoice).ok());
    // Both calls give 1003; a second recording would have given 1004.
    EXPECT_EQ(invoice, 1003);

    PostgresLedger reader(uri);
    ASSERT_TRUE(reader.open(LedgerAccess::existingOnly).ok());
    std::vector<LedgerOrder> orders;
    ASSERT_TRUE(reader.readOrders(orders).ok());
    // The two orders from before the upgrade, then Zoe and Yves, with Yves counted once although
    // sent twice.
    ASSERT_EQ(orders.size(), 4U);
    EXPECT_EQ(ledger_samples::describe(orders[0]) + ledger_samples::describe(orders[1]),
              "1000 <time> [Ann] [1 Road] 1 4999\n"
              "  0 clothing Jacket JK-200 4999 size=L type=Outerwear\n"
              "1001 <time> [Bob] [2 Road] 0 0\n");
    EXPECT_EQ(orders[2].customerName, "Zoe");
    EXPECT_EQ(orders[2].lines.size(), 2U);
    EXPECT_EQ(orders[3].customerName, "Yves");
    // Laid out as a ledger created new.
    EXPECT_EQ(server().column(older, schemaLayout), server().column(database, schemaLayout));
}

// Schemas 2 to 5 were written only by builds between two releases; their
// ledgers are refused, by the shop, the operator's view and the upgrade
// alike, and left as they are.
TEST_F(PostgresLedgerTest, ALedgerOfAnUnreleasedSchemaIsRefusedWithOneLine) {
    for (const int version : {2, 3, 4, 5}) {
        SCOPED_TRACE("schema " + std::to_string(version));
        const std::string older = server().createDatabase();
        // The same tables that the upgrade test upgrades successfully, with only the version
        // number changed, so the refusal can come from nothing but that number.
        server().administer(older,
                            std::string(postgresFirstSchemaLedger) +
                                "UPDATE ledger_schema SET version = " + std::to_string(version));
        const std::string uri = server().uri(older);
        for (const LedgerAccess access :
             {LedgerAccess::createWhenMissing, LedgerAccess::existingOnly,
              LedgerAccess::upgradeExisting}) {
            PostgresLedger ledger(uri);
            EXPECT_EQ(ledger.open(access).message(),
                      uri + ": holds a ledger of schema " + std::to_string(version) +
                          ", written by a development build between releases, which this shop"
                          " cannot upgrade");
        }
        EXPECT_EQ(server().column(older, "SELECT version FROM ledger_schema"),
                  std::vector<std::string>{std::to_string(version)});
    }
}

TEST_F(PostgresLedgerTest, ACounterAtTheLargestNumberRefusesCheckoutsWithoutWrappingAround) {
    const std::string uri = server().uri(database);
    PostgresLedger shop(uri);
    ASSERT_TRUE(shop.open(LedgerAccess::createWhenMissing).ok());
    // One below the largest signed 32-bit number, so exactly one more order fits: it takes
    // 2147483646 and leaves the counter at 2147483647, which is never given out.
    server().administer(database, "UPDATE invoice_counter SET next_invoice = 2147483646");
    int invoice = 0;
    ASSERT_TRUE(shop.record(ledger_samples::twoProducts("Last"), invoice).ok());
    EXPECT_EQ(invoice, 2147483646);
    // The second attempt shows that a refusal leaves the counter where it was, so that the next
    // checkout is refused in the same way.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const LedgerStatus full = shop.record(ledger_samples::twoProducts("Beyond"), invoice);
        // The caller must be able to tell that the order was certainly not recorded, as opposed to
        // a failure that leaves this open.
        EXPECT_FALSE(full.outcomeUnknown());
        EXPECT_EQ(full.message(),
                  uri + ": " + ledger_messages::cannotRecord + ": " + ledger_messages::ledgerFull);
        // A refused checkout leaves the caller's number as it was, here still that of the last
        // good order.
        EXPECT_EQ(invoice, 2147483646);
    }
    std::vector<LedgerOrder> orders;
    ASSERT_TRUE(shop.readOrders(orders).ok());
    ASSERT_EQ(orders.size(), 1U);
    EXPECT_EQ(orders[0].customerName, "Last");
}

// A counter that no checkout leaves behind: each refuses the checkout for
// good, recording no part of it.
struct DamagedCounterCase {
    const char *name;
    // SQL run after one good checkout, while the shop still has the ledger open.
    const char *damage;
    const char *reason;
};

// In the second case the first order already holds 1000, so setting the counter back to 1000 makes
// the next checkout try the same number and hit the primary key.
const DamagedCounterCase damagedCounters[] = {
    {"Missing", "DELETE FROM invoice_counter", "the ledger's invoice counter is missing"},
    {"BehindItsOrders", "UPDATE invoice_counter SET next_invoice = 1000",
     "duplicate key value violates unique constraint \"orders_pkey\""},
};

TEST_F(PostgresLedgerTest, ADamagedCounterRefusesTheCheckoutAndRecordsNoPartOfIt) {
    for (const DamagedCounterCase &damaged : damagedCounters) {
        SCOPED_TRACE(damaged.name);
        const std::string counted = server().createDatabase();
        const std::string uri = server().uri(counted);
        PostgresLedger shop(uri);
        ASSERT_TRUE(shop.open(LedgerAccess::createWhenMissing).ok());
        int invoice = 0;
        ASSERT_TRUE(shop.record(ledger_samples::twoProducts("First"), invoice).ok());
        server().administer(counted, damaged.damage);
        const LedgerStatus refused = shop.record(ledger_samples::twoProducts("Second"), invoice);
        EXPECT_FALSE(refused.ok());
        EXPECT_FALSE(refused.outcomeUnknown());
        // Searched for, not compared whole, so the message may have more text around the reason.
        EXPECT_NE(refused.message().find(std::string(ledger_messages::cannotRecord) + ": " +
                                         damaged.reason),
                  std::string::npos)
            << refused.message();
        // The first order's row, its two lines and their three fields.
        EXPECT_EQ(server().column(counted,
                                  "SELECT (SELECT count(*) FROM orders) || ' ' ||"
                                  " (SELECT count(*) FROM order_lines) || ' ' ||"
                                  " (SELECT count(*) FROM order_line_fields)"),
                  std::vector<std::string>{"1 2 3"});
    }
}

// Several hosts, none of which is what the URI asks for: the first has no
// server, the second is no standby.
std::string noHostAsAsked(const std::string &database) {
    std::string uri = PostgresTestServer::shared().uri(database, "postgres:pw");
    // "?host=" is 6 characters long, so this inserts just after it, replacing nothing. The host
    // list becomes the missing folder, a comma and the server's real folder, which libpq tries in
    // that order.
    uri.replace(uri.find("?host=") + 6, 0, "/nonexistent/shop-socket-folder,");
    // Makes libpq accept only a server in hot standby. The test's server is a primary, so it is
    // reached and then turned down, and no host is left.
    return uri + "&target_session_attrs=standby";
}

// The base is already a GoogleTest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class PostgresStartFailureTest : public PostgresLedgerTest,
                                 public ::testing::WithParamInterface<StartFailureCase> {};

TEST_P(PostgresStartFailureTest, IsOneMessageWithTheUriMasked) {
    const std::string uri = GetParam().uri(database);
    for (LedgerAccess access : {LedgerAccess::createWhenMissing, LedgerAccess::existingOnly}) {
        const std::string message = PostgresLedger(uri).open(access).message();
        // rfind from position 0 can match only at the start, so this checks that the message
        // begins with the masked location.
        EXPECT_EQ(message.rfind(postgres_uri::masked(uri) + ": ", 0), 0U) << message;
        EXPECT_NE(message.find(GetParam().reason), std::string::npos) << message;
        // Matters most with several hosts, where libpq reports the failures on separate lines that
        // must be joined into one.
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
        StartFailureCase{"NoHostAsAsked", noHostAsAsked, "not in hot standby mode"}),
    [](const ::testing::TestParamInfo<StartFailureCase> &info) { return info.param.name; });

// `shop orders` on many orders: the whole read in single-row mode, a read
// that stops at a reader that leaves, and one that stops at a damaged row.
struct StreamedReadCase {
    const char *name;
    // An SQL statement run once the orders are in place; an empty text leaves them whole.
    const char *damage;
    subprocess::Output output;
    // Null where the end of the table isn't checked, as when the reader leaves before it.
    const char *lastLine;
    // Empty, or beginning with "shop: ", it is the whole of standard error. Otherwise it is only
    // the end, and the test puts "shop: " and the masked location before it.
    const char *error;
    int exitStatus;
};

// The total is 20000 orders of 1000 cents each, which is 200000. In the damaged case 15000 is the
// first bad invoice, so 14999 is the last row printed: rows before the damage are still shown.
const StreamedReadCase streamedReads[] = {
    {"Whole", "", subprocess::Output::pipe, "20000 orders, total 200000\n", "", 0},
    {"ReaderLeaves", "", subprocess::Output::readerLeaves, nullptr,
     "shop: cannot write to standard output\n", 1},
    {"DamagedRow", "UPDATE orders SET product_count = 5 WHERE invoice = 15000",
     subprocess::Output::pipe,
     "  14999  2026-12-23T14:05:09Z  Ann                                    0            10\n",
     ": the orders cannot be read: invoice 15000: its product_count is 5, its product lines 0\n",
     1},
};

class PostgresStreamedRead : public PostgresLedgerTest,
                             public ::testing::WithParamInterface<StreamedReadCase> {};

TEST_P(PostgresStreamedRead, PrintsAsItReads) {
    const std::string uri = server().uri(database);
    // The temporary ledger only creates the tables and is gone at the end of the statement.
    ASSERT_TRUE(PostgresLedger(uri).open(LedgerAccess::createWhenMissing).ok());
    // Invoices 1000 to 20999 make 20000 orders, added by one statement instead of that many
    // checkouts. They have a product count of 0 and no lines, which agree, so setting one count to
    // 5 is enough to make a row contradict itself.
    server().administer(database,
                        "INSERT INTO orders (invoice, placed_at, customer_name, shipping_address, "
                        "product_count, total_cents) SELECT invoice, "
                        "timestamptz '2026-12-23 14:05:09+00', 'Ann', '1 Road', 0, 1000 "
                        "FROM generate_series(1000, 20999) AS invoice");
    if (*GetParam().damage != '\0') {
        server().administer(database, GetParam().damage);
    }
    ScratchDirectory directory;
    subprocess::Command command = shop_program::command(directory.path(), "");
    command.arguments = {"orders", "--orders", uri};
    command.output = GetParam().output;
    subprocess::Outcome outcome = subprocess::run(command);
    // A program that kept waiting on a reader that has left would show up here.
    EXPECT_FALSE(outcome.timedOut);
    if (GetParam().lastLine != nullptr) {
        const std::string &table = outcome.standardOutput;
        // The table ends with a line break, so the search starts one character before it and finds
        // the break that ends the line above. For "a\nb\n" it starts at 2, finds 1 and gives 2,
        // the start of "b". With a single line nothing is found, and npos + 1 wraps to 0, the
        // whole text.
        std::size_t lastStart = table.rfind('\n', table.size() - 2) + 1;
        EXPECT_EQ(table.substr(lastStart), GetParam().lastLine);
    }
    const std::string error = GetParam().error;
    // Tells a complete expected message from one that still needs the location, which is known
    // only at run time.
    if (error.rfind("shop: ", 0) == 0 || error.empty()) {
        EXPECT_EQ(outcome.standardError, error);
    } else {
        EXPECT_EQ(outcome.standardError, "shop: " + postgres_uri::masked(uri) + error);
    }
    EXPECT_EQ(outcome.exitStatus, GetParam().exitStatus);
}

INSTANTIATE_TEST_SUITE_P(Cases, PostgresStreamedRead, ::testing::ValuesIn(streamedReads),
                         [](const ::testing::TestParamInfo<StreamedReadCase> &info) {
                             return info.param.name;
                         });

}  // namespace
