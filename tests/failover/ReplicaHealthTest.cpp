// `shop check --orders` on a primary with its synchronous standby, of the
// test's own: the primary names its standby and takes orders; the standby
// says it is one and cannot take them; a login that may not see the
// standbys' state says that it cannot be told.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "PostgresReplicas.h"
#include "ScratchDirectory.h"
#include "ShopProgram.h"

namespace {

using Server = PostgresReplicas::Server;

struct ReplicaHealthCase {
    const char *name;
    // The server that the check asks.
    Server server;
    // The role that the login postgres takes, or null for postgres itself.
    const char *role;
    int exitStatus;
    // The lines after the first, which names the location.
    std::string facts;
};

void PrintTo(const ReplicaHealthCase &health, std::ostream *out) {
    *out << health.name;
}

const ReplicaHealthCase replicaHealthCases[] = {
    {"PrimaryNamesItsSynchronousStandby", Server::primary, nullptr, 0,
     "schema version: 7\norders: 0\nnext invoice: 1000\nserver: primary\n"
     "synchronous standbys: standby\ntakes orders: yes\n"},
    {"StandbyCannotTakeOrders", Server::standby, nullptr, 1,
     "schema version: 7\norders: 0\nnext invoice: 1000\nserver: standby\n"
     "synchronous standbys: none\ntakes orders: no: the server is a standby, which is read-only\n"},
    // The standby's row is there, its sync_state is not.
    {"RoleThatMayNotSeeTheStandbysCannotTell", Server::primary, "clerk", 0,
     "schema version: 7\norders: 0\nnext invoice: 1000\nserver: primary\n"
     "synchronous standbys: cannot be told: this login may not see the standbys' sync_state "
     "(pg_read_all_stats may)\ntakes orders: yes\n"},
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

class ReplicaHealth : public ::testing::TestWithParam<ReplicaHealthCase> {
  protected:
    static void SetUpTestSuite() { replicas = new PostgresReplicas(); }
    static void TearDownTestSuite() { delete replicas; }

    void SetUp() override { SHOP_REQUIRE_REPLICAS(*replicas); }

    static PostgresReplicas *replicas;
};

PostgresReplicas *ReplicaHealth::replicas = nullptr;

TEST_P(ReplicaHealth, SaysTheServersRoleAndItsSynchronousStandbys) {
    const ReplicaHealthCase &health = GetParam();
    const std::string database = replicas->createDatabase();
    if (health.role != nullptr) {
        replicas->administer(Server::primary, database, roleSetUp(health.role));
    }
    ScratchDirectory directory;
    const subprocess::Outcome made = shop_program::run(
        directory.path(), "exit\n",
        {{"SHOP_ORDERS", replicas->uri(database, {Server::primary}, asRole(health.role))}});
    ASSERT_EQ(made.exitStatus, 0) << made.standardError;

    const std::string uri = replicas->uri(database, {health.server}, asRole(health.role));
    subprocess::Command command = shop_program::command(directory.path(), "");
    command.arguments = {"check", "--orders", uri};
    // The standby replays the ledger's tables a moment after the primary's
    // commit returns.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    subprocess::Outcome outcome = subprocess::run(command);
    while (outcome.standardOutput.find("holds no shop ledger") != std::string::npos &&
           std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        outcome = subprocess::run(command);
    }

    EXPECT_EQ(outcome.standardOutput, "ledger: PostgreSQL " + uri + "\n" + health.facts);
    EXPECT_EQ(outcome.exitStatus, health.exitStatus);
    EXPECT_EQ(outcome.standardError, "");
}

INSTANTIATE_TEST_SUITE_P(Table, ReplicaHealth, ::testing::ValuesIn(replicaHealthCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
