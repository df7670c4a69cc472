// `shop upgrade` of the real program, once for each kind of ledger: the
// shop refuses a ledger of an older schema and names the command, which
// upgrades it in place with its orders intact; the upgrade never creates a
// ledger, and a schema that no release wrote stays refused.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "LedgerBackends.h"
#include "PostgresDatabasePlace.h"
#include "PostgresTestServer.h"
#include "ShopOnLedger.h"
#include "ShopProgram.h"
#include "ledger/postgres/PostgresUri.h"

namespace {

using namespace shop_texts;

// How the ledger's messages name `location`: its password masked.
std::string shown(const std::string &location) {
    // Only a PostgreSQL URI goes through the masking; any other location is shown as it is.
    return postgres_uri::names(location) ? postgres_uri::masked(location) : location;
}

// Goes on searching behind the inserted text, so a `to` that contains `from` is not replaced again
// without end. `from` must not be empty, since an empty text is found at every position and the
// loop would not stop.
void replaceEvery(std::string &text, const std::string &from, const std::string &to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// One row of the table below: how the ledger is prepared, the command that is run on it, and what
// the command must print and return.
struct UpgradeCase {
    const char *name;
    // Prepares the ledger; returns false where this kind of ledger has no
    // such case.
    std::function<bool(const LedgerPlace &)> prepare;
    // The arguments, LOCATION standing for the ledger's location; SHOP_ORDERS
    // names it too unless `withoutVariable`.
    std::vector<std::string> arguments;
    // Clears the environment of the command, so that only the arguments can name a ledger.
    bool withoutVariable;
    // LOCATION stands for the location as shown, VERSION for the backend's
    // schema version, PREVIOUS for that of the previous release and MISSING for what it says where
    // there is no ledger.
    std::string standardOutput;
    std::string standardError;
    // In the cases below, 0 stands for a ledger that is now current, 1 for one that is missing or
    // cannot be upgraded, and 2 for a command line that was not accepted.
    int exitStatus;
    // What a second `shop upgrade` then prints on standard output.
    std::string secondOutput;
};

bool firstSchema(const LedgerPlace &place) {
    place.writeFirstSchema();
    return true;
}

// Opening is enough to create the ledger, and the handle is released on return, before the program
// runs. A failed open marks the test as failed but lets the case go on.
bool currentSchema(const LedgerPlace &place) {
    std::unique_ptr<Ledger> ledger;
    EXPECT_TRUE(place.open(LedgerAccess::createWhenMissing, 5000, ledger).ok());
    return true;
}

// Starts from a ledger of the current schema, since markPreviousRelease needs one to mark.
bool previousRelease(const LedgerPlace &place) {
    currentSchema(place);
    place.markPreviousRelease();
    return true;
}

// Leaves the place without a ledger, so that the upgrade has nothing to find.
bool nothing(const LedgerPlace & /*place*/) {
    return true;
}

// The version is set by an SQL statement, which takes a PostgreSQL database; for other places the
// cast gives null and the case is skipped. Only the version number changes, to the 3 that the
// expected message names.
bool unreleasedSchema(const LedgerPlace &place) {
    const auto *server = dynamic_cast<const PostgresDatabasePlace *>(&place);
    if (server == nullptr) {
        return false;
    }
    place.writeFirstSchema();
    PostgresTestServer::shared().administer(server->databaseName(),
                                            "UPDATE ledger_schema SET version = 3");
    return true;
}

// The capitalised words in these texts are filled in by expected(), once the place and the kind of
// ledger are known.
const std::string upgraded = "LOCATION: upgraded from ledger schema 1 to VERSION\n";
const std::string upgradedFromPrevious =
    "LOCATION: upgraded from ledger schema PREVIOUS to VERSION\n";
const std::string current = "LOCATION: is at ledger schema VERSION already\n";
const std::string missing = "shop: LOCATION: MISSING\n";
const std::string unreleased =
    "shop: LOCATION: holds a ledger of schema 3, written by a development build between "
    "releases, which this shop cannot upgrade\n";
const std::string unnamed =
    "shop: upgrade: no ledger is named; give --orders PATH or set SHOP_ORDERS\n";

// Must stay below the texts and functions it uses: objects at namespace scope are initialised in
// the order of their definition within a file, and the rows copy the strings. Where the arguments
// lack --orders, the ledger is named by SHOP_ORDERS or, in NoLocation, not at all.
const std::vector<UpgradeCase> upgradeCases = {
    {"FirstSchema",
     firstSchema,
     {"upgrade", "--orders", "LOCATION"},
     false,
     upgraded,
     "",
     0,
     current},
    {"PreviousRelease",
     previousRelease,
     {"upgrade", "--orders", "LOCATION"},
     false,
     upgradedFromPrevious,
     "",
     0,
     current},
    {"FirstSchemaNamedByTheVariable", firstSchema, {"upgrade"}, false, upgraded, "", 0, current},
    {"CurrentSchema",
     currentSchema,
     {"upgrade", "--orders", "LOCATION"},
     false,
     current,
     "",
     0,
     current},
    {"NoLedger", nothing, {"upgrade", "--orders", "LOCATION"}, true, "", missing, 1, ""},
    {"UnreleasedSchema", unreleasedSchema, {"upgrade"}, false, "", unreleased, 1, ""},
    {"NoLocation", firstSchema, {"upgrade"}, true, "", unnamed, 2, ""},
    {"UnknownOption",
     firstSchema,
     {"upgrade", "--csv", "--orders", "LOCATION"},
     false,
     "",
     "shop: the following argument was not expected: --csv (see 'shop --help')\n",
     2,
     ""},
};

// Pairs a kind of ledger with one row of the table. Each pair gets a new place, so that no case
// sees a ledger that another one has upgraded.
class LedgerUpgradeTest : public testing::TestWithParam<std::tuple<LedgerBackend, UpgradeCase>>,
                          protected ShopOnLedger {
  protected:
    void SetUp() override {
        if (backend().needsPostgresServer) {
            SHOP_REQUIRE_POSTGRES(PostgresTestServer::shared());
        }
        place = backend().makePlace();
    }

    const LedgerBackend &backend() const { return std::get<0>(GetParam()); }

    // Takes the text by value, so the shared table keeps its placeholders for the next kind of
    // ledger. For a backend whose previous release had version 4 and which is now at 5, "PREVIOUS
    // to VERSION" becomes "4 to 5".
    std::string expected(std::string text) const {
        replaceEvery(text, "LOCATION", shown(place->location()));
        replaceEvery(text, "PREVIOUS", std::to_string(backend().previousReleaseVersion));
        replaceEvery(text, "VERSION", std::to_string(backend().schemaVersion));
        replaceEvery(text, "MISSING", backend().noLedgerToRead);
        return text;
    }

    // Works on a copy of the arguments and puts in the real location, not the masked one, because
    // the program has to open it. Calling it twice with one case runs the same command again on
    // the same ledger.
    subprocess::Outcome upgrade(const UpgradeCase &test) const {
        subprocess::Command command = withLedger("");
        if (test.withoutVariable) {
            command.environment.clear();
        }
        command.arguments = test.arguments;
        for (std::string &argument : command.arguments) {
            replaceEvery(argument, "LOCATION", place->location());
        }
        return subprocess::run(command);
    }
};

TEST_P(LedgerUpgradeTest, SaysInOneLineWhatItDid) {
    const UpgradeCase &test = std::get<1>(GetParam());
    // A false result means that this kind of ledger has no such case, which is a skip and not a
    // failure.
    if (!test.prepare(*place)) {
        GTEST_SKIP() << "no such ledger of " << backend().name;
    }
    const subprocess::Outcome first = upgrade(test);
    EXPECT_EQ(first.standardOutput, expected(test.standardOutput));
    EXPECT_EQ(first.standardError, expected(test.standardError));
    EXPECT_EQ(first.exitStatus, test.exitStatus);
    // After a success the ledger is current, so the second run reports that instead of another
    // upgrade. Cases with status 2 are not repeated, as they fail over the command line.
    if (test.exitStatus == 0) {
        EXPECT_EQ(upgrade(test).standardOutput, expected(test.secondOutput));
    } else if (test.exitStatus == 1) {
        // Nothing was created or changed: it fails the same way again.
        EXPECT_EQ(upgrade(test).standardError, expected(test.standardError));
    }
}

// Combine runs each kind of ledger with each row of the table. The two names are joined without a
// separator, so a case name may hold only letters, digits and underscores, as GoogleTest asks of
// test names.
INSTANTIATE_TEST_SUITE_P(Ledgers, LedgerUpgradeTest,
                         testing::Combine(testing::ValuesIn(ledgerBackends()),
                                          testing::ValuesIn(upgradeCases)),
                         [](const testing::TestParamInfo<LedgerUpgradeTest::ParamType> &info) {
                             return std::get<0>(info.param).name +
                                    std::string(std::get<1>(info.param).name);
                         });

// Needs only the kind of ledger, as its test prepares the ledger itself.
class LedgerUpgradeStartTest : public testing::TestWithParam<LedgerBackend>,
                               protected ShopOnLedger {
  protected:
    void SetUp() override {
        if (GetParam().needsPostgresServer) {
            SHOP_REQUIRE_POSTGRES(PostgresTestServer::shared());
        }
        place = GetParam().makePlace();
    }
};

// Gives the same input to the shop before and after the upgrade: first it is refused, then it is
// served on the same ledger.
TEST_P(LedgerUpgradeStartTest, AShopRefusesALedgerOfTheFirstSchemaUntilItIsUpgraded) {
    // This ledger comes with two orders, those of Ann and Bob, so the next number is 1000 + 2 =
    // 1002.
    place->writeFirstSchema();
    const std::string input = JacketCheckout::get().login + "Zoe\n3 Road\na\n0\nc\nexit\n";
    const std::string location = shown(place->location());
    // The location is quoted for the shell where it must be.
    const std::string word = GetParam().needsPostgresServer ? "'" + location + "'" : location;

    const subprocess::Outcome refused = runWithLedger(input);
    EXPECT_EQ(refused.standardOutput, shop_program::cannotTakeOrders);
    EXPECT_EQ(refused.standardError, "shop: " + location +
                                         ": holds a ledger of schema 1; upgrade it with: shop "
                                         "upgrade --orders " +
                                         word + "\n");
    EXPECT_EQ(refused.exitStatus, 1);
    // Without --orders the command takes the ledger from the environment that withLedger has set
    // up.
    subprocess::Command upgrade = withLedger("");
    upgrade.arguments = {"upgrade"};
    EXPECT_EQ(subprocess::run(upgrade).exitStatus, 0);

    // The refused run must have left nothing behind: Zoe gets 1002 and not 1003, and there are
    // three orders.
    const subprocess::Outcome shop = runWithLedger(input);
    EXPECT_EQ(besidesStartNotes(shop.standardError), "");
    EXPECT_EQ(printedInvoices(shop.standardOutput), std::vector<int>{1002});
    EXPECT_EQ(shop.exitStatus, 0);
    // The two older orders have to come first and keep their customers, which shows that the
    // upgrade kept them and that the new order was added after them.
    const std::vector<LedgerOrder> orders = recordedOrders();
    ASSERT_EQ(orders.size(), 3U);
    EXPECT_EQ(orders[0].customerName, "Ann");
    EXPECT_EQ(orders[1].customerName, "Bob");
    EXPECT_EQ(orders[2].customerName, "Zoe");
}

INSTANTIATE_TEST_SUITE_P(Ledgers, LedgerUpgradeStartTest, testing::ValuesIn(ledgerBackends()),
                         [](const testing::TestParamInfo<LedgerBackend> &info) {
                             return info.param.name;
                         });

}  // namespace
