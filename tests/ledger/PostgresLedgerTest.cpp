// The PostgreSQL ledger, for what only it has: a connection URI whose
// password every message masks. What every ledger promises is tested in
// LedgerContractTest.cpp; a server that stops under a running shop in
// PostgresShopTest.cpp.
#include "ledger/PostgresLedger.h"
#include "ledger/PostgresUri.h"

#include <gtest/gtest.h>

#include <string>

#include "PostgresTestServer.h"

namespace {

class PostgresLedgerTest : public ::testing::Test {
  protected:
    void SetUp() override {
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

INSTANTIATE_TEST_SUITE_P(Cases, PostgresStartFailureTest,
                         ::testing::Values(StartFailureCase{"UnreachableServer", unreachableServer,
                                                            "No such file or directory"},
                                           StartFailureCase{"RefusedLogin", refusedLogin,
                                                            "password authentication failed"}),
                         [](const ::testing::TestParamInfo<StartFailureCase> &info) {
                             return info.param.name;
                         });

}  // namespace
