// Shops on a primary PostgreSQL server with a synchronous standby, reached
// through one multi-host URI with target_session_attrs=read-write: the
// primary dies under load and the standby is promoted, the standby stops,
// the first host of the URI is not the primary. After each, the ledger holds
// exactly what the customers were told.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <iostream>
#include <thread>
#include <vector>

#include "Customers.h"
#include "PostgresReplicas.h"
#include "ScratchDirectory.h"
#include "Till.h"
#include "Transcript.h"

namespace {

using Server = PostgresReplicas::Server;

constexpr int tills = 8;
constexpr int customersPerTill = 20;
class FailoverTest : public testing::Test {
  protected:
    void SetUp() override {
        SHOP_REQUIRE_REPLICAS(replicas);
        writeTillCatalogue(catalogue.path());
        database = replicas.createDatabase();
        uri = replicas.uri(database, {Server::primary, Server::standby},
                           "target_session_attrs=read-write");
    }

    // Starts `count` tills on the multi-host URI, each serving
    // `customers` customers, and returns when all are done.
    std::future<void> startTills(int count, int customers) {
        return std::async(std::launch::async, [this, count, customers] {
            std::vector<std::future<void>> running;
            running.reserve(count);
            running.reserve(count);
            for (int till = 0; till < count; ++till) {
                running.push_back(std::async(std::launch::async, [this, till, customers] {
                    Till shop(catalogue.path(), uri);
                    ++tillsStarted;
                    const bool served = serveCustomers(shop, "till " + std::to_string(till), 0,
                                                       customers, transcript);
                    const std::string log = shop.close().standardError;
                    EXPECT_TRUE(served)
                        << "the shop's last words: "
                        << log.substr(log.size() - std::min<std::size_t>(log.size(), 1500));
                }));
            }
            for (std::future<void> &each : running) {
                each.get();
            }
        });
    }

    // Waits until every till has opened the ledger and `count` numbers were
    // printed; false when the tills are done without that, or have not come
    // so far within a minute.
    bool waitUntilPrinted(int count, const std::future<void> &tillsDone) const {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (tillsStarted < tills || transcript.printed() < count) {
            if (std::chrono::steady_clock::now() >= giveUp ||
                tillsDone.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    PostgresReplicas replicas;
    ScratchDirectory catalogue;
    std::string database;
    std::string uri;
    Transcript transcript;
    std::atomic<int> tillsStarted{0};
};

// When the primary dies: after so many invoice numbers were printed, and
// how long after that the standby is promoted.
struct PrimaryDeath {
    const char *name;
    int printedBefore;
    int millisecondsToPromotion;
};

void PrintTo(const PrimaryDeath &death, std::ostream *out) {
    *out << death.name;
}

class PrimaryDeathTest : public FailoverTest, public testing::WithParamInterface<PrimaryDeath> {};

TEST_P(PrimaryDeathTest, ShopsGoOnOnThePromotedStandbyWithEveryPrintedOrderOnceAndNoGap) {
    std::future<void> done = startTills(tills, customersPerTill);
    ASSERT_TRUE(waitUntilPrinted(GetParam().printedBefore, done))
        << tillsStarted << " tills started, " << transcript.printed() << " numbers printed";
    replicas.stop(Server::primary, "immediate");
    std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().millisecondsToPromotion));
    replicas.promote(Server::standby);
    done.get();
    std::cout << transcript.expectLedgerHoldsWhatCustomersWereTold(uri) << "\n";
}

INSTANTIATE_TEST_SUITE_P(Moments, PrimaryDeathTest,
                         testing::Values(PrimaryDeath{"AtTheFirstCheckouts", 1, 0},
                                         PrimaryDeath{"MidStreamPromotedAtOnce", 50, 0},
                                         PrimaryDeath{"MidStreamPromotedAfterASecond", 80, 1000},
                                         PrimaryDeath{"NearTheEndPromotedAfterThreeSeconds", 140,
                                                      3000}),
                         [](const auto &info) { return info.param.name; });

// With its synchronous standby gone the primary commits nothing that a
// customer is told about: the checkout ends at the shop's deadline with the
// order open, and once the standby is back the same order checked out again
// is recorded once.
TEST_F(FailoverTest, WhileTheStandbyIsDownCheckoutsEndWithTheOrderOpenAndGoOnWhenItIsBack) {
    Till till(catalogue.path(), uri);
    ASSERT_TRUE(serveCustomers(till, "till", 0, 1, transcript));
    replicas.stop(Server::standby, "fast");
    Till::Answer answer = till.checkOut("till customer 1");
    transcript.told("till customer 1", answer);
    EXPECT_EQ(answer.invoiceNumber, 0);
    ASSERT_FALSE(answer.ended);
    replicas.start(Server::standby);
    EXPECT_TRUE(checkOutUntilRecorded(till, "till customer 1", answer, transcript));
    EXPECT_TRUE(serveCustomers(till, "till", 2, 1, transcript));
    till.close();
    std::cout << transcript.expectLedgerHoldsWhatCustomersWereTold(uri) << "\n";
}

// A customer who cancels an order whose checkout is unsettled is given its
// number only once the standby holds it too: here the primary dies before
// the standby is back, and the order is checked out on the promoted standby.
TEST_F(FailoverTest, ACancelWhileTheStandbyIsDownPrintsNoNumberThatOnlyThePrimaryHolds) {
    Till till(catalogue.path(), uri);
    ASSERT_TRUE(serveCustomers(till, "till", 0, 1, transcript));
    replicas.stop(Server::standby, "fast");
    Till::Answer answer = till.checkOut("till customer 1");
    transcript.told("till customer 1", answer);
    ASSERT_EQ(answer.invoiceNumber, 0);
    answer = till.cancel();
    transcript.told("till customer 1", answer);
    replicas.stop(Server::primary, "immediate");
    replicas.start(Server::standby);
    replicas.promote(Server::standby);
    if (till.hasOpenOrder()) {
        answer = till.retry();
        transcript.told("till customer 1", answer);
        EXPECT_TRUE(checkOutUntilRecorded(till, "till customer 1", answer, transcript));
    }
    till.close();
    std::cout << transcript.expectLedgerHoldsWhatCustomersWereTold(uri) << "\n";
}

// Hosts of a multi-host URI before the primary that a shop must pass over.
struct HostsBefore {
    const char *name;
    bool nothingListening;  // a socket folder where no server runs, else the standby
};

void PrintTo(const HostsBefore &hosts, std::ostream *out) {
    *out << hosts.name;
}

class HostsBeforeThePrimaryTest : public FailoverTest,
                                  public testing::WithParamInterface<HostsBefore> {};

TEST_P(HostsBeforeThePrimaryTest, AreSkippedAndTheShopStartsAndChecksOut) {
    ScratchDirectory nowhere;
    const std::string firstHost =
        GetParam().nothingListening ? nowhere.path() : replicas.socketFolder(Server::standby);
    uri = "postgresql://postgres@/" + database + "?host=" + firstHost + "," +
          replicas.socketFolder(Server::primary) + "&target_session_attrs=read-write";
    startTills(1, 2).get();
    std::cout << transcript.expectLedgerHoldsWhatCustomersWereTold(uri) << "\n";
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostsBeforeThePrimaryTest,
                         testing::Values(HostsBefore{"Down", true},
                                         HostsBefore{"TheStandby", false}),
                         [](const auto &info) { return info.param.name; });

}  // namespace
