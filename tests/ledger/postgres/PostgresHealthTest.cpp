// `shop check --orders` on PostgreSQL ledgers in the test set-up's server:
// the real program, its lines and its exit status, for a ledger that can
// take orders and for each reason one cannot, with no password in any line.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "PostgresTestServer.h"
#include "ScratchDirectory.h"
#include "ShopProgram.h"

namespace {

// Runs the real program's `check` command once per table row, each time on a database created for
// that row, and compares its exit status and all of its standard output. A row's `prepare` first
// brings the database into the state to be judged, using a location without the row's login. The
// test then builds a second location for the same database from the row's login and parameters,
// and only the checked program gets that one. Expected text is kept with placeholders, because the
// database's name is known only at run time.
struct PostgresHealthCase {
    // Becomes the last part of the GoogleTest name, so it must be unique in the table and hold
    // only letters, digits and underscores.
    const char *name;
    // Prepares `database`, a new one, on `server`.
    std::function<void(const PostgresTestServer &server, const std::string &database,
                       const std::string &uri)>
        prepare;
    // The login and its password in the location.
    std::string userPart;
    // After the location's host, as "&name=value".
    std::string parameters;
    // 0 where the last expected line is "takes orders: yes", and 1 in the other rows.
    int exitStatus;
    // The lines after the first, which names the location; DATABASE and
    // SOCKET stand for the database and the folder of the server's socket.
    std::string facts;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const PostgresHealthCase &health, std::ostream *out) {
    *out << health.name;
}

// A shop's checkout on the ledger at `uri`, which it creates when missing.
void checkOut(const PostgresTestServer &, const std::string &, const std::string &uri) {
    ScratchDirectory directory;
    const subprocess::Outcome made = shop_program::run(
        directory.path(), "user\n123\nAnn\nRoad\nc\nexit\n", {{"SHOP_ORDERS", uri}});
    // ASSERT macros need a function returning void, which also lets this one serve directly as a
    // row's `prepare`.
    ASSERT_EQ(made.exitStatus, 0) << made.standardError;
}

// Rows don't depend on their order, since each gets its own database. The schema number 7 is
// written out in the expected text, including "knows up to 7", so a new schema means changing
// these rows.
const PostgresHealthCase postgresHealthCases[] = {
    {"AfterOneCheckoutAPrimaryAloneTakesOrders", checkOut, "postgres", "", 0,
     "schema version: 7\norders: 1\nnext invoice: 1001\nserver: primary\n"
     "synchronous standbys: none\ntakes orders: yes\n"},
    // The server trusts the socket's logins and never asks for it.
    {"PasswordIsMaskedInEveryLine", checkOut, "postgres:s3cret", "", 0,
     "schema version: 7\norders: 1\nnext invoice: 1001\nserver: primary\n"
     "synchronous standbys: none\ntakes orders: yes\n"},
    {"CounterAtItsLimitCannotTakeOrders",
     [](const PostgresTestServer &server, const std::string &database, const std::string &uri) {
         checkOut(server, database, uri);
         // Only the counter is moved, so the output still counts one order. 2147483647 is 2^31 -
         // 1, the largest signed 32-bit number.
         server.administer(database, "UPDATE invoice_counter SET next_invoice = 2147483647");
     },
     "postgres:s3cret", "", 1,
     "schema version: 7\norders: 1\nnext invoice: 2147483647\nserver: primary\n"
     "synchronous standbys: none\ntakes orders: no: the ledger is full: its invoice counter has "
     "reached 2147483647, the largest it can hold\n"},
    {"MovedLedgerNamesItsNewLocation",
     [](const PostgresTestServer &server, const std::string &database, const std::string &uri) {
         checkOut(server, database, uri);
         // The counter is full here too, yet the expected reason is the move: a ledger that is
         // both must report its new location.
         server.administer(database,
                           "UPDATE invoice_counter SET next_invoice = 2147483647;"
                           " INSERT INTO ledger_moved VALUES (1, '/srv/shop/orders.ledger')");
     },
     "postgres", "", 1,
     "schema version: 7\norders: 1\nnext invoice: 2147483647\nserver: primary\n"
     "synchronous standbys: none\ntakes orders: no: its orders have moved to "
     "/srv/shop/orders.ledger; start the shop on that ledger\n"},
    {"LoginThatMayOnlyReadCannotTakeOrders",
     [](const PostgresTestServer &server, const std::string &database, const std::string &uri) {
         // The checkout must come first, because GRANT ON ALL TABLES reaches only tables that
         // already exist.
         checkOut(server, database, uri);
         // Roles belong to the whole server, not to one database, so the role may be left from an
         // earlier run and the duplicate is ignored. The row's parameter decodes to "-c
         // role=health_reader": the session logs in as postgres but acts with this role's rights.
         server.administer(database,
                           "DO $$ BEGIN CREATE ROLE health_reader; EXCEPTION WHEN "
                           "duplicate_object THEN NULL; END $$;"
                           " GRANT SELECT ON ALL TABLES IN SCHEMA public TO health_reader");
     },
     "postgres:s3cret", "&options=-c%20role%3Dhealth_reader", 1,
     "schema version: 7\norders: 1\nnext invoice: 1001\nserver: primary\n"
     "synchronous standbys: none\n"
     "takes orders: no: cannot be written: it is read-only for this shop\n"},
    {"DatabaseWithoutALedgerCannotTakeOrders", nullptr, "postgres:s3cret", "", 1,
     "takes orders: no: postgresql://postgres:***@/DATABASE?host=SOCKET: holds no shop ledger\n"},
    {"NewerSchemaIsRefused",
     [](const PostgresTestServer &server, const std::string &database, const std::string &uri) {
         checkOut(server, database, uri);
         server.administer(database, "UPDATE ledger_schema SET version = 99");
     },
     "postgres:s3cret", "", 1,
     "takes orders: no: postgresql://postgres:***@/DATABASE?host=SOCKET: was written by a newer "
     "version of the shop (ledger schema 99; this shop knows up to 7)\n"},
};

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, or the loop would never end.
void replaceAll(std::string &text, const std::string &from, const std::string &to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

class PostgresHealth : public ::testing::TestWithParam<PostgresHealthCase> {};

TEST_P(PostgresHealth, SaysOneFactALineAndExitsByWhetherTheLedgerTakesOrders) {
    const PostgresTestServer &server = PostgresTestServer::shared();
    SHOP_REQUIRE_POSTGRES(server);
    const PostgresHealthCase &health = GetParam();
    const std::string database = server.createDatabase();
    const std::string shopUri = server.uri(database);
    // A row with nullptr holds an empty function, which tests false here and would throw if
    // called; its database stays without tables.
    if (health.prepare) {
        health.prepare(server, database, shopUri);
    }
    // The location already has a "?host=" part, which is why a row's parameters begin with "&".
    const std::string uri = server.uri(database, health.userPart) + health.parameters;
    ScratchDirectory directory;
    subprocess::Command command = shop_program::command(directory.path(), "");
    command.arguments = {"check", "--orders", uri};
    const subprocess::Outcome outcome = subprocess::run(command);

    EXPECT_EQ(outcome.exitStatus, health.exitStatus) << outcome.standardOutput;
    std::string shown = uri;
    replaceAll(shown, "postgres:s3cret@", "postgres:***@");
    std::string facts = health.facts;
    replaceAll(facts, "DATABASE", database);
    replaceAll(facts, "SOCKET", server.folder());
    // Comparing the whole text also catches an extra, missing or reordered line.
    EXPECT_EQ(outcome.standardOutput, "ledger: PostgreSQL " + shown + "\n" + facts);
    EXPECT_EQ((outcome.standardOutput + outcome.standardError).find("s3cret"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, PostgresHealth, ::testing::ValuesIn(postgresHealthCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
