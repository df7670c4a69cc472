// Front ends and the two database servers on machines of their own, joined
// by a network (namespaces and a bridge that network-lab.sh makes; this
// program runs inside `network-lab.sh run`), the shops reaching the servers
// over TCP through one multi-host URI. Faults are made in the network:
// one front end cut off from the primary, or the primary's machine falling
// silent and the standby promoted. After each, the ledger holds exactly what
// the customers were told.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Customers.h"
#include "PostgresReplicas.h"
#include "ScratchDirectory.h"
#include "Subprocess.h"
#include "Till.h"
#include "Transcript.h"

namespace {

using Server = PostgresReplicas::Server;

const char *const primaryAddress = "10.231.0.1";
const char *const standbyAddress = "10.231.0.2";
constexpr int tillsPerFrontEnd = 2;

std::string lab() {
    const char *name = std::getenv("SHOP_NETWORK_LAB");
    return name == nullptr ? "" : name;
}

// Runs network-lab.sh with `arguments` after its command, the lab's name
// first; throws when it fails.
void labCommand(const std::string &command, const std::vector<std::string> &arguments) {
    subprocess::Command script;
    script.program = SHOP_NETWORK_LAB_SCRIPT;
    script.arguments = {command, lab()};
    script.arguments.insert(script.arguments.end(), arguments.begin(), arguments.end());
    subprocess::Outcome outcome = subprocess::run(script);
    if (outcome.exitStatus != 0) {
        throw std::runtime_error("network-lab.sh " + command + ": " + outcome.standardError);
    }
}

// A fault in the network, and what is done about it.
struct NetworkFault {
    const char *name;
    // The front end fe1 and the primary's machine no longer reach each other,
    // else the primary's machine reaches no one (and the standby is
    // promoted, the old primary stopped for good before the network heals).
    bool cutFrontEndOne;
};

void PrintTo(const NetworkFault &fault, std::ostream *out) {
    *out << fault.name;
}

class NetworkFaultTest : public testing::TestWithParam<NetworkFault> {
  protected:
    void SetUp() override {
        if (lab().empty()) {
            GTEST_SKIP() << "runs inside network-lab.sh run, which makes its network";
        }
        replicas = std::make_unique<PostgresReplicas>(&network);
        SHOP_REQUIRE_REPLICAS(*replicas);
        writeTillCatalogue(catalogue.path());
        database = replicas->createDatabase();
        uri = "postgresql://postgres@" + std::string(primaryAddress) + "," + standbyAddress + "/" +
              database + "?target_session_attrs=read-write";
        for (const char *frontEnd : {"fe1", "fe2"}) {
            for (int till = 0; till < tillsPerFrontEnd; ++till) {
                tills.push_back(
                    std::make_unique<Till>(catalogue.path(), uri, lab() + "-" + frontEnd));
            }
        }
    }

    void TearDown() override {
        if (!lab().empty()) {
            labCommand("heal", {"db1"});
        }
    }

    // Serves `count` customers at each of the tills from `firstTill` on, all
    // at once, the customers numbered from `first`.
    void serveAtOnce(std::size_t firstTill, int first, int count) {
        std::vector<std::future<void>> serving;
        for (std::size_t till = firstTill; till < tills.size(); ++till) {
            serving.push_back(std::async(std::launch::async, [this, till, first, count] {
                serveCustomers(*tills[till], nameOf(till), first, count, transcript);
            }));
        }
        for (std::future<void> &each : serving) {
            each.get();
        }
    }

    int checkoutsTyped() const {
        int typed = 0;
        for (const std::unique_ptr<Till> &till : tills) {
            typed += till->checkoutsTyped();
        }
        return typed;
    }

    // Waits until the tills have typed `count` checkouts in all; false when
    // they have not within a minute.
    bool waitUntilCheckoutsTyped(int count) const {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (checkoutsTyped() < count) {
            if (std::chrono::steady_clock::now() >= giveUp) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    static std::string nameOf(std::size_t till) {
        return "front end " + std::to_string(till / tillsPerFrontEnd + 1) + " till " +
               std::to_string(till % tillsPerFrontEnd);
    }

    PostgresReplicas::Network network{lab() + "-db1", lab() + "-db2", primaryAddress,
                                      standbyAddress, "10.231.0.0/24"};
    std::unique_ptr<PostgresReplicas> replicas;
    ScratchDirectory catalogue;
    std::string database;
    std::string uri;
    std::vector<std::unique_ptr<Till>> tills;
    Transcript transcript;
};

TEST_P(NetworkFaultTest, EveryPrintedOrderIsRecordedOnceAndNothingElse) {
    serveAtOnce(0, 0, 2);
    if (GetParam().cutFrontEndOne) {
        labCommand("cut", {"db1", "fe1"});
        // The cut front end's customer is told in time that the order is
        // still open, while the other front end's customers go on.
        std::future<Till::Answer> cutOff = std::async(
            std::launch::async, [this] { return tills[0]->checkOut(nameOf(0) + " customer 2"); });
        serveAtOnce(tillsPerFrontEnd, 2, 3);
        const Till::Answer answer = cutOff.get();
        transcript.told(nameOf(0) + " customer 2", answer);
        EXPECT_EQ(answer.invoiceNumber, 0);
        EXPECT_FALSE(answer.ended);
        std::cout << "the cut-off customer waited " << answer.seconds << " s\n";
        labCommand("heal", {"db1"});
        EXPECT_TRUE(
            checkOutUntilRecorded(*tills[0], nameOf(0) + " customer 2", answer, transcript));
    } else {
        labCommand("silence", {"db1"});
        const int typedBefore = checkoutsTyped();
        std::future<void> serving =
            std::async(std::launch::async, [this] { serveAtOnce(0, 2, 3); });
        // The standby is promoted once every till has sent a checkout into
        // the silence.
        EXPECT_TRUE(waitUntilCheckoutsTyped(typedBefore + static_cast<int>(tills.size())));
        replicas->promote(Server::standby);
        serving.get();
        replicas->stop(Server::primary, "immediate");
        labCommand("heal", {"db1"});
    }
    serveAtOnce(0, 5, 2);
    for (std::unique_ptr<Till> &till : tills) {
        till->close();
    }
    // This program is outside the lab's network; the servers' sockets reach
    // whichever of them is the primary now.
    std::cout << transcript.expectLedgerHoldsWhatCustomersWereTold(
                     replicas->uri(database, {Server::primary, Server::standby},
                                   "target_session_attrs=read-write"))
              << "\n";
}

INSTANTIATE_TEST_SUITE_P(Faults, NetworkFaultTest,
                         testing::Values(NetworkFault{"OneFrontEndCutFromThePrimary", true},
                                         NetworkFault{"ThePrimaryMachineFallsSilent", false}),
                         [](const auto &info) { return info.param.name; });

}  // namespace
