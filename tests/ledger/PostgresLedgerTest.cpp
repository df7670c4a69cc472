// The PostgreSQL ledger, for what only it has: a connection URI whose
// password every message masks, and reads in single-row mode. What every ledger promises is tested
// in LedgerContractTest.cpp; a server that stops under a running shop in PostgresShopTest.cpp.
#include "ledger/PostgresLedger.h"
#include "ledger/PostgresUri.h"

#include <gtest/gtest.h>

#include <string>

#include "PostgresTestServer.h"
#include "ScratchDirectory.h"
#include "ShopProgram.h"
#include "Subprocess.h"

namespace {

// Each test runs against a database of its own on one server shared by the whole program, so a
// test may damage its ledger or fill it without another test seeing that.
class PostgresLedgerTest : public ::testing::Test {
  protected:
    // The server requirement is checked before the database is created, because createDatabase
    // needs the server.
    void SetUp() override {
        SHOP_REQUIRE_POSTGRES(server());
        database = server().createDatabase();
    }

    static const PostgresTestServer &server() { return PostgresTestServer::shared(); }

    // Only the database's name. Tests turn it into a connection URI through
    // server().uri(database), some with a login of their own.
    std::string database;
};

// Start-up failures: the message names the connection with its password
// masked, and then gives the reason.
struct StartFailureCase {
    // Becomes the last part of the test's name, so it may hold only letters and digits and must
    // differ between cases.
    const char *name;
    // A function rather than a string, because the cases are built before SetUp has named the
    // database that the URI must hold.
    std::string (*uri)(const std::string &database);
    // A fragment looked for anywhere after the masked URI, since the rest of the text comes from
    // the connection attempt.
    const char *reason;
};

// A host that begins with a slash is a folder of Unix sockets to libpq. As this folder does not
// exist, connecting fails at once, without waiting for a network. The password pw is there so that
// the test can look for it in the message.
std::string unreachableServer(const std::string &database) {
    return "postgresql://postgres:pw@/" + database + "?host=/nonexistent/shop-socket-folder";
}

// Creates a role as well as building the URI, so a second call for the same database would fail on
// the existing role. Roles belong to the whole server, not to one database, which is why the
// role's name carries the database's.
std::string refusedLogin(const std::string &database) {
    const std::string login = "refused_" + database;
    PostgresTestServer::shared().administer(database,
                                            "CREATE ROLE " + login + " LOGIN PASSWORD 'right'");
    // The role's password is 'right', so this login is refused. The word "wrong" is also what the
    // test searches for to prove that the password stays out of the message.
    return PostgresTestServer::shared().uri(database, login + ":wrong");
}

class PostgresStartFailureTest : public PostgresLedgerTest,
                                 public ::testing::WithParamInterface<StartFailureCase> {};

TEST_P(PostgresStartFailureTest, IsOneMessageWithTheUriMasked) {
    // Built once for both rounds, because refusedLogin creates a role and could not do so twice.
    const std::string uri = GetParam().uri(database);
    for (LedgerAccess access : {LedgerAccess::createWhenMissing, LedgerAccess::existingOnly}) {
        const std::string message = PostgresLedger(uri).open(access).message();
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // message begins with the masked URI.
        EXPECT_EQ(message.rfind(postgres_uri::masked(uri) + ": ", 0), 0U) << message;
        EXPECT_NE(message.find(GetParam().reason), std::string::npos) << message;
        // libpq may report several hosts, or several reasons, on lines of their own; the ledger
        // must bring them into one line.
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        // Each case carries one of the two passwords, pw or wrong, and both are looked for in
        // every case.
        EXPECT_EQ(message.find(":pw@"), std::string::npos) << message;
        EXPECT_EQ(message.find("wrong"), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PostgresStartFailureTest,
                         ::testing::Values(StartFailureCase{"UnreachableServer", unreachableServer,
                                                            "No such file or directory"},
                                           StartFailureCase{"RefusedLogin", refusedLogin,
                                                            "password authentication failed"}),
                         [](const ::testing::TestParamInfo<StartFailureCase> &info) {
                             return info.param.name;
                         });

// `shop orders` on many orders: the whole read in single-row mode, a read
// that stops at a reader that leaves, and one that stops at a damaged row.
struct StreamedReadCase {
    const char *name;
    // SQL run after the orders are in place, or an empty string to leave them whole.
    const char *damage;
    subprocess::Output output;
    // The last line expected on standard output, with its newline, or null when the output is not
    // examined.
    const char *lastLine;
    // Either the whole of standard error, when empty or starting with "shop: ", or the part that
    // follows the masked URI. The URI cannot be written here because the database is not yet
    // named.
    const char *error;
    int exitStatus;
};

// 20000 orders of 1000 cents make the total of 200000. In the damaged case the last line is
// invoice 14999, with no totals after it: rows before the damage are already printed when the read
// fails at 15000.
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
    // The temporary ledger creates the tables and is gone at the end of the statement, before the
    // rows are added.
    ASSERT_TRUE(PostgresLedger(uri).open(LedgerAccess::createWhenMissing).ok());
    // Invoices 1000 to 20999 are 20000 rows. Their product_count of 0 agrees with their having no
    // lines, so an order is damaged only where a case changes that count.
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
    EXPECT_FALSE(outcome.timedOut);
    if (GetParam().lastLine != nullptr) {
        const std::string &table = outcome.standardOutput;
        // The search starts before the closing newline, and the +1 steps past the one it finds:
        // for "a\nb\n" it finds index 1 and the last line starts at 2. When none is found, npos +
        // 1 wraps to 0 and the whole output is compared, which also covers empty output.
        std::size_t lastStart = table.rfind('\n', table.size() - 2) + 1;
        EXPECT_EQ(table.substr(lastStart), GetParam().lastLine);
    }
    const std::string error = GetParam().error;
    // Failing to write the output says nothing about the ledger, so that message has no URI; a
    // failed read names the ledger with its password masked.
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
