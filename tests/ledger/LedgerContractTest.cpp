// What every ledger promises the shop, whatever its database, tested once
// for each kind of ledger that the test program runs on: every byte of an
// order kept, invoice numbers from 1000 without a gap across runs and
// across shops starting at once, and each way of failing at the start or at
// a checkout told in one message, with nothing recorded and no number used
// up.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "LedgerBackends.h"
#include "LedgerSamples.h"
#include "PostgresTestServer.h"
#include "ledger/LedgerFactory.h"
#include "ledger/LedgerMessages.h"
#include "ledger/LedgerSchema.h"

namespace {

// Every text the ledger must keep byte for byte: SQL quoting, a comma, a
// double quote, a carriage return, UTF-8, a byte that is not UTF-8, a NUL.
const std::string awkwardName =
    std::string("Robert'); DROP TABLE orders;--, \"J\xc3\xbcrgen\"\r\xff") + '\0' + "end";

// How long a checkout waits for a lock in the tests that hold one.
constexpr int shortLockTimeoutMilliseconds = 200;

// A fresh place for a ledger of one backend, and what the tests ask of it.
class LedgerContract {
  protected:
    // REQUIRES: the backend can be had here (SHOP_REQUIRE_BACKEND).
    void makePlace(const LedgerBackend &kind) {
        backend = kind;
        place = kind.makePlace();
    }

    std::unique_ptr<Ledger> opened(
        LedgerAccess access = LedgerAccess::createWhenMissing,
        int lockTimeoutMilliseconds = shortLockTimeoutMilliseconds) const {
        std::unique_ptr<Ledger> ledger;
        const LedgerStatus status = place->open(access, lockTimeoutMilliseconds, ledger);
        EXPECT_TRUE(status.ok()) << status.message();
        return ledger;
    }

    static int recordOrFail(Ledger &into, const LedgerOrder &order) {
        int invoice = -1;
        const LedgerStatus status = into.record(order, invoice);
        EXPECT_TRUE(status.ok()) << status.message();
        return invoice;
    }

    // Every recorded order, as the operator's view reads them.
    std::string describeAll() const {
        std::unique_ptr<Ledger> view;
        const LedgerStatus status = openLedger(place->location(), LedgerAccess::existingOnly, view);
        return status.ok() ? ledger_samples::describeAll(*view)
                           : "cannot open: " + status.message();
    }

    LedgerBackend backend;
    std::unique_ptr<LedgerPlace> place;
};

// Skips the test, or fails it under CI, when the backend's server is not
// there. For SetUp.
#define SHOP_REQUIRE_BACKEND(backend)                            \
    do {                                                         \
        if ((backend).needsPostgresServer) {                     \
            SHOP_REQUIRE_POSTGRES(PostgresTestServer::shared()); \
        }                                                        \
    } while (false)

class LedgerContractTest : public testing::TestWithParam<LedgerBackend>, protected LedgerContract {
  protected:
    void SetUp() override {
        SHOP_REQUIRE_BACKEND(GetParam());
        makePlace(GetParam());
    }
};

// A table of cases, each run on every backend.
template <typename Case>
class LedgerCaseTest : public testing::TestWithParam<std::tuple<LedgerBackend, Case>>,
                       protected LedgerContract {
  protected:
    void SetUp() override {
        const LedgerBackend &kind = std::get<0>(this->GetParam());
        SHOP_REQUIRE_BACKEND(kind);
        makePlace(kind);
    }
};

// The test's name for a case on a backend.
template <typename Case>
std::string caseName(const testing::TestParamInfo<std::tuple<LedgerBackend, Case>> &info) {
    return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
}

TEST_P(LedgerContractTest, KeepsEveryByteOfEveryOrderAndNumbersThemOnAcrossRuns) {
    LedgerOrder first = ledger_samples::twoProducts(awkwardName);
    first.lines[0].model = awkwardName;
    first.lines[1].fields[0].second = awkwardName;
    LedgerOrder empty;
    empty.customerName = "Nobody";
    empty.shippingAddress = "Nowhere";
    empty.checkoutKey = ledger_samples::freshCheckoutKey();
    {
        auto shop = opened();
        EXPECT_EQ(recordOrFail(*shop, first), 1000);
        EXPECT_EQ(recordOrFail(*shop, empty), 1001);
    }
    LedgerOrder third = ledger_samples::twoProducts("Second Run");
    EXPECT_EQ(recordOrFail(*opened(), third), 1002);

    std::string expected;
    int number = 1000;
    for (LedgerOrder *recorded : {&first, &empty, &third}) {
        recorded->invoiceNumber = number++;
        recorded->placedAt = "2026-12-23T00:00:00Z";
        expected += ledger_samples::describe(*recorded);
    }
    EXPECT_EQ(describeAll(), expected);
}

// Every order the shop sends carries its key, by which an order whose
// outcome was unknown is found again; one without a key is refused and
// takes no number.
TEST_P(LedgerContractTest, AnOrderWithoutACheckoutKeyIsRefused) {
    std::unique_ptr<Ledger> shop = opened();
    LedgerOrder keyless = ledger_samples::twoProducts("Keyless");
    keyless.checkoutKey.clear();
    int number = 0;
    const LedgerStatus refused = shop->record(keyless, number);
    EXPECT_FALSE(refused.ok());
    EXPECT_FALSE(refused.outcomeUnknown());
    EXPECT_NE(refused.message().find("the order has no checkout key"), std::string::npos)
        << refused.message();
    EXPECT_EQ(recordOrFail(*shop, ledger_samples::twoProducts("Keyed")), 1000);
}

// Shops that start at once on a ledger that does not exist yet create it
// once and share it.
TEST_P(LedgerContractTest, ShopsStartingAtOnceOnANewLedgerShareIt) {
    constexpr int shops = 16;
    const ledger_samples::StartsAtOnce started =
        ledger_samples::startAtOnce(shops, place->location());
    EXPECT_EQ(started.messages, std::set<std::string>{""});
    EXPECT_EQ(started.invoices, ledger_samples::invoicesFrom1000(shops));
}

// An order sent again under its checkout key is not recorded again: it gets
// the number it got the first time, and its key is found under that number.
TEST_P(LedgerContractTest, AnOrderSentAgainUnderItsKeyIsRecordedOnce) {
    std::unique_ptr<Ledger> shop = opened();
    LedgerOrder order = ledger_samples::twoProducts("Twice");
    order.checkoutKey = "0123456789abcdef0123456789abcdef";
    LedgerOrder other = ledger_samples::twoProducts("Other");
    other.checkoutKey = "fedcba9876543210fedcba9876543210";
    EXPECT_EQ(recordOrFail(*shop, order), 1000);
    EXPECT_EQ(recordOrFail(*shop, order), 1000);
    EXPECT_EQ(recordOrFail(*opened(), order), 1000);
    int found = -1;
    ASSERT_TRUE(shop->findCheckout(order.checkoutKey, found).ok());
    EXPECT_EQ(found, 1000);
    ASSERT_TRUE(shop->findCheckout(other.checkoutKey, found).ok());
    EXPECT_EQ(found, 0) << "a key never sent is not recorded";
    EXPECT_EQ(recordOrFail(*shop, other), 1001);
    std::vector<LedgerOrder> read;
    ASSERT_TRUE(shop->readOrders(read).ok());
    EXPECT_EQ(read.size(), 2U);
}

// The same ledger stays open to the operator's view through a location that
// may only read it.
TEST_P(LedgerContractTest, AReadOnlyLedgerCanStillBeViewed) {
    std::unique_ptr<Ledger> shop = opened();
    EXPECT_EQ(recordOrFail(*shop, ledger_samples::twoProducts("Reader")), 1000);
    std::string location;
    std::string shown;
    std::string why;
    std::shared_ptr<void> readOnly = place->readOnlyAccess(location, shown, why);
    if (!readOnly) {
        GTEST_SKIP() << why;
    }
    std::unique_ptr<Ledger> view;
    LedgerStatus status = openLedger(location, LedgerAccess::existingOnly, view);
    ASSERT_TRUE(status.ok()) << status.message();
    std::vector<LedgerOrder> read;
    status = view->readOrders(read);
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(read.size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(Ledgers, LedgerContractTest, testing::ValuesIn(ledgerBackends()),
                         [](const auto &info) { return info.param.name; });

// A start that fails: the ledger as the case leaves it, how it is opened,
// and what the message says after the location and ": ".
struct StartFailure {
    const char *name;
    // Prepares the place; sets `location` to where the shop is pointed and
    // `shown` to how the message names it. Returns a holder of whatever the
    // case needs kept, or null with `why` when the case cannot be made here.
    std::function<std::shared_ptr<void>(const LedgerPlace &, std::string &location,
                                        std::string &shown, std::string &why)>
        prepare;
    LedgerAccess access;
    // The problem; empty takes the backend's noLedgerToRead, and newerSchema
    // its refusal of a ledger of a newer shop.
    std::string problem;
};

std::shared_ptr<void> ledgerOfANewerShop(const LedgerPlace &place, std::string &location,
                                         std::string &shown, std::string &) {
    std::unique_ptr<Ledger> ledger;
    EXPECT_TRUE(openLedger(place.location(), LedgerAccess::createWhenMissing, ledger).ok());
    place.markNewerSchema();
    location = shown = place.location();
    return std::make_shared<int>(0);
}

std::shared_ptr<void> readOnlyLedger(const LedgerPlace &place, std::string &location,
                                     std::string &shown, std::string &why) {
    std::unique_ptr<Ledger> ledger;
    int invoice = 0;
    EXPECT_TRUE(openLedger(place.location(), LedgerAccess::createWhenMissing, ledger).ok());
    EXPECT_TRUE(ledger->record(ledger_samples::twoProducts("Ann"), invoice).ok());
    return place.readOnlyAccess(location, shown, why);
}

std::shared_ptr<void> noLedger(const LedgerPlace &place, std::string &location, std::string &shown,
                               std::string &) {
    location = shown = place.location();
    return std::make_shared<int>(0);
}

// Stands for the backend's refusal of a ledger of a newer shop.
const std::string newerSchema = "(newer schema)";

std::string newerSchemaOf(const LedgerBackend &backend) {
    return ledger_messages::newerSchema(backend.schemaVersion + 1, backend.schemaVersion);
}

const StartFailure startFailures[] = {
    {"NewerSchema", ledgerOfANewerShop, LedgerAccess::createWhenMissing, newerSchema},
    {"NewerSchemaForReading", ledgerOfANewerShop, LedgerAccess::existingOnly, newerSchema},
    {"ReadOnlyLedger", readOnlyLedger, LedgerAccess::createWhenMissing,
     "cannot be written: it is read-only for this shop"},
    {"MissingLedgerForReading", noLedger, LedgerAccess::existingOnly, ""},
};

using LedgerStartTest = LedgerCaseTest<StartFailure>;

// The ledger is left as it was: what it held before is read back the same,
// and where there was none there still is none.
TEST_P(LedgerStartTest, FailsWithTheReasonAndLeavesTheLedgerAlone) {
    const StartFailure &failure = std::get<1>(GetParam());
    std::string location;
    std::string shown;
    std::string why;
    std::shared_ptr<void> prepared = failure.prepare(*place, location, shown, why);
    if (!prepared) {
        GTEST_SKIP() << why;
    }
    const std::string before = describeAll();

    std::unique_ptr<Ledger> ledger;
    const LedgerStatus status = openLedger(location, failure.access, ledger);

    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.message(), shown + ": " +
                                    (failure.problem.empty()          ? backend.noLedgerToRead
                                     : failure.problem == newerSchema ? newerSchemaOf(backend)
                                                                      : failure.problem));
    EXPECT_EQ(ledger, nullptr);
    EXPECT_EQ(describeAll(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, LedgerStartTest,
                         testing::Combine(testing::ValuesIn(ledgerBackends()),
                                          testing::ValuesIn(startFailures)),
                         caseName<StartFailure>);

// A checkout that fails: what stands in its way while it runs, and whether
// the message gives the backend's reason for a lock that waited too long.
struct CheckoutFailure {
    const char *name;
    // Returns a holder of the cause, or null with `why` when it cannot be
    // made here.
    std::function<std::shared_ptr<void>(const LedgerPlace &, std::string &why)> cause;
    bool lockTimedOut;
};

const CheckoutFailure checkoutFailures[] = {
    {"LockedBeyondTheTimeout",
     [](const LedgerPlace &place, std::string &) { return place.holdCheckoutLock(); }, true},
    {"WritesStopped",
     [](const LedgerPlace &place, std::string &why) { return place.stopWrites(why); }, false},
};

using LedgerCheckoutTest = LedgerCaseTest<CheckoutFailure>;

// The invariant after each failure: the ledger holds what it held before,
// the number was not used up, and the same order retried gets the next one.
TEST_P(LedgerCheckoutTest, FailsWithoutATraceAndTheRetryGetsTheNextNumber) {
    const CheckoutFailure &failure = std::get<1>(GetParam());
    std::unique_ptr<Ledger> shop = opened();
    EXPECT_EQ(recordOrFail(*shop, ledger_samples::twoProducts("Ann")), 1000);
    const std::string before = describeAll();
    // Large enough to need new pages of a ledger file.
    LedgerOrder retried = ledger_samples::twoProducts(std::string(20000, 'B'));
    {
        std::string why;
        std::shared_ptr<void> cause = failure.cause(*place, why);
        if (!cause) {
            GTEST_SKIP() << why;
        }
        int invoice = -1;
        const LedgerStatus status = shop->record(retried, invoice);
        const std::string failed = place->location() + ": the order cannot be recorded: ";
        EXPECT_FALSE(status.ok());
        EXPECT_EQ(status.message().rfind(failed, 0), 0U) << status.message();
        if (failure.lockTimedOut) {
            EXPECT_EQ(status.message(), failed + backend.lockTimedOut);
        }
        EXPECT_EQ(invoice, -1);
    }
    EXPECT_EQ(describeAll(), before);
    EXPECT_EQ(recordOrFail(*shop, retried), 1001);
    retried.invoiceNumber = 1001;
    retried.placedAt = "2026-12-23T00:00:00Z";
    EXPECT_EQ(describeAll(), before + ledger_samples::describe(retried));
}

INSTANTIATE_TEST_SUITE_P(Cases, LedgerCheckoutTest,
                         testing::Combine(testing::ValuesIn(ledgerBackends()),
                                          testing::ValuesIn(checkoutFailures)),
                         caseName<CheckoutFailure>);

}  // namespace
