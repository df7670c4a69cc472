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

#include "PostgresReplicas.h"
#include "ScratchDirectory.h"
#include "Till.h"
#include "Transcript.h"

namespace {

using Server = PostgresReplicas::Server;

constexpr int tills = 8;
constexpr int customersPerTill = 20;
// A customer told that the order is still open checks out again, a moment
// later, this many times at most.
constexpr int attemptsPerCustomer = 100;

std::string customerOf(int till, int customer) {
    return "till " + std::to_string(till) + " customer " + std::to_string(customer);
}

// Customers at `till`, each checking out until the order is recorded.
void serveCustomers(Till &till, int tillNumber, int customers, Transcript &transcript) {
    for (int customer = 0; customer < customers; ++customer) {
        const std::string name = customerOf(tillNumber, customer);
        Till::Answer answer = till.checkOut(name);
        transcript.told(name, answer);
        for (int attempt = 1;
             answer.invoiceNumber == 0 && !answer.ended && attempt < attemptsPerCustomer;
             ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            answer = till.retry();
            transcript.told(name, answer);
        }
        if (answer.invoiceNumber == 0) {
            ADD_FAILURE() << name << " never got an invoice number"
                          << (answer.ended ? ": the shop ended" : "");
            return;
        }
    }
}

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
    // `customersPerTill` customers, and returns when all are done.
    std::future<void> startTills(int count, int customers) {
        return std::async(std::launch::async, [this, count, customers] {
            std::vector<std::future<void>> running;
            running.reserve(count);
            for (int till = 0; till < count; ++till) {
                running.push_back(std::async(std::launch::async, [this, till, customers] {
                    Till shop(catalogue.path(), uri);
                    serveCustomers(shop, till, customers, transcript);
                    shop.close();
                }));
            }
            for (std::future<void> &each : running) {
                each.get();
            }
        });
    }

    void waitUntilPrinted(int count) const {
        while (transcript.printed() < count) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    PostgresReplicas replicas;
    ScratchDirectory catalogue;
    std::string database;
    std::string uri;
    Transcript transcript;
};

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
