// The real shop on PostgreSQL ledgers tells its operator at its start whether
// the ledger's server has a synchronous standby attached, and warns when the
// location lists several hosts while the server that answered has none: a
// failover to another of them would then lose what was kept on this one
// alone. The servers are a primary with its synchronous standby and a server
// alone, each of the test's own.
#include <gtest/gtest.h>

#include <exception>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "PostgresReplicas.h"
#include "PostgresTestServer.h"
#include "ScratchDirectory.h"
#include "ShopProgram.h"
#include "Till.h"

namespace {

using Server = PostgresReplicas::Server;

enum class Servers { alone, withStandby };

struct StandbyCase {
    const char *name;
    Servers servers;
    bool severalHosts;
    // The shop's role, without pg_read_all_stats, or null for the login
    // postgres.
    const char *role;
    // The line's priority in the log: info for a fact, notice for a warning.
    const char *priority;
    // The line after the ledger's location and ": ".
    std::string note;
};

void PrintTo(const StandbyCase &standbyCase, std::ostream *out) {
    *out << standbyCase.name;
}

const StandbyCase standbyCases[] = {
    {"AServerAloneHasNone", Servers::alone, false, nullptr, "info",
     "the ledger's server has no synchronous standby attached"},
    {"SeveralHostsOfAServerAloneAreWarnedOf", Servers::alone, true, nullptr, "notice",
     "the location lists several hosts, but the server that answered has no synchronous standby "
     "attached: the orders are kept on one machine only"},
    {"APrimaryHasItsStandby", Servers::withStandby, false, nullptr, "info",
     "the ledger's server has 1 synchronous standby attached"},
    {"SeveralHostsOfAPrimaryWithItsStandbyAreNoWorry", Servers::withStandby, true, nullptr, "info",
     "the ledger's server has 1 synchronous standby attached"},
    // The standby's row is there, its sync_state is not.
    {"ARoleThatMayNotSeeTheStandbysCannotTell", Servers::withStandby, false, "clerk", "info",
     "whether the ledger's server has a synchronous standby attached cannot be told: this login "
     "may not see the standbys' sync_state (pg_read_all_stats may)"},
    // No row at all.
    {"ARoleThatMayNotSeeTheStandbysOfAServerAloneSeesNone", Servers::alone, false, "clerk", "info",
     "the ledger's server has no synchronous standby attached"},
};

// The login postgres takes `role` at the connection's start, so that no
// password is needed; the role may create the ledger's tables.
std::string roleSetUp(const std::string &role) {
    return "DO $$ BEGIN CREATE ROLE " + role +
           "; EXCEPTION WHEN duplicate_object THEN NULL; END $$;"
           " GRANT CREATE ON SCHEMA public TO " +
           role;
}

std::string asRole(const char *role) {
    return role == nullptr ? "" : std::string("options=-c%20role%3D") + role;
}

std::string contentsOf(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

class StandbyStateTest : public ::testing::TestWithParam<StandbyCase> {
  protected:
    static void SetUpTestSuite() {
        replicas = new PostgresReplicas();
        serverState = new ScratchDirectory();
        try {
            alone = new PostgresTestServer(serverState->path() + "/server.state");
        } catch (const std::exception &failure) {
            whyNotAlone = failure.what();
        }
    }

    static void TearDownTestSuite() {
        delete alone;
        delete serverState;
        delete replicas;
    }

    void SetUp() override {
        SHOP_REQUIRE_REPLICAS(*replicas);
        if (alone == nullptr) {
            if (PostgresTestServer::required()) {
                FAIL() << "no PostgreSQL server: " << whyNotAlone;
            }
            GTEST_SKIP() << "no PostgreSQL server: " << whyNotAlone;
        }
        writeTillCatalogue(catalogue.path());
    }

    // The location of a new database on the case's servers.
    static std::string location(const StandbyCase &standbyCase) {
        const char *role = standbyCase.role;
        if (standbyCase.servers == Servers::withStandby) {
            const std::string database = replicas->createDatabase();
            if (role != nullptr) {
                replicas->administer(Server::primary, database, roleSetUp(role));
            }
            if (!standbyCase.severalHosts) {
                return replicas->uri(database, {Server::primary}, asRole(role));
            }
            return replicas->uri(database, {Server::primary, Server::standby},
                                 "target_session_attrs=read-write");
        }
        const std::string database = alone->createDatabase();
        std::string uri = alone->uri(database);
        if (role != nullptr) {
            alone->administer(database, roleSetUp(role));
            uri += "&" + asRole(role);
        }
        return standbyCase.severalHosts ? uri + "," + alone->folder() : uri;
    }

    static PostgresReplicas *replicas;
    static ScratchDirectory *serverState;
    static PostgresTestServer *alone;
    static std::string whyNotAlone;
    ScratchDirectory catalogue;
};

PostgresReplicas *StandbyStateTest::replicas = nullptr;
ScratchDirectory *StandbyStateTest::serverState = nullptr;
PostgresTestServer *StandbyStateTest::alone = nullptr;
std::string StandbyStateTest::whyNotAlone;

// Once, before the start line, with the ledger's location as the others
// name it; standard error shows only the warning.
TEST_P(StandbyStateTest, IsALineOfTheStart) {
    const StandbyCase &standbyCase = GetParam();
    const std::string uri = location(standbyCase);
    subprocess::Command shop =
        shop_program::command(catalogue.path(), "exit\n", {{"SHOP_ORDERS", uri}});
    shop.arguments = {"--log", "shop.log"};
    const subprocess::Outcome outcome = subprocess::run(shop);
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.standardError;
    EXPECT_EQ(outcome.standardError, "");

    const std::string log = contentsOf(catalogue.path() + "/shop.log");
    static const std::regex prefix(R"(^\S+ shop\[[0-9]+\]: )", std::regex::multiline);
    std::istringstream lines(std::regex_replace(log, prefix, ""));
    std::vector<std::string> read;
    for (std::string line; std::getline(lines, line);) {
        read.push_back(line);
    }
    ASSERT_EQ(read.size(), 4U) << log;
    EXPECT_EQ(read[0], std::string(standbyCase.priority) + ": " + uri + ": " + standbyCase.note);
    EXPECT_EQ(read[1].rfind("info: shop ", 0), 0U) << read[1];
}

INSTANTIATE_TEST_SUITE_P(Table, StandbyStateTest, ::testing::ValuesIn(standbyCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
