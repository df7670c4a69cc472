// Which ledger a location names, and what the operator is told about it, run
// as the real program. No location here reaches a server: each one either
// fails libpq's parse, is refused before it, or points libpq at a socket in
// the test's own empty folder. Every password is "secret", which nothing
// printed may hold, and no location leaves a file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ScratchDirectory.h"
#include "ShopProgram.h"

namespace {

// One location as typed after --orders, with the status and the errors it must give.
struct LocationCase {
    const char *name;
    // {dir} stands for the test's folder.
    std::string location;
    // 1 when the location is accepted but its ledger cannot be opened, 2 when it is refused as a
    // wrong command line.
    int status;
    // The whole standard error, with the password already masked. It may hold {dir} too, filled in
    // at the comparison.
    std::string errors;
};

void PrintTo(const LocationCase &location, std::ostream *out) {
    *out << location.name;
}

// Fills in the folder, which is known only once the test runs: with /tmp/x, "host={dir}
// dbname=shop" becomes "host=/tmp/x dbname=shop". The text is taken by value, so the table's row
// stays as it is.
std::string replaced(std::string text, const std::string &directory) {
    // Each search starts again from the front, so this ends only because the folder's own path
    // does not hold "{dir}".
    for (std::size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}")) {
        // 5 is the length of "{dir}".
        text.replace(at, 5, directory);
    }
    return text;
}

// What is expected when libpq parses the location and finds no socket in the test's folder.
// `shown` is the location as the shop may print it, with *** for the password. The socket's name
// ends in 5432, PostgreSQL's default port, as these locations give none. The whole message is
// expected on one line.
std::string noServer(const std::string &shown) {
    return "shop: " + shown +
           ": cannot be opened: connection to server on socket \"{dir}/.s.PGSQL.5432\" failed: "
           "No such file or directory Is the server running locally and accepting connections "
           "on that socket?\n";
}

// The refusal quotes the location only up to its scheme: "postgres:shop" is shown as
// "postgres:...". Whatever follows, a password included, is thus left out.
std::string notALocation(const std::string &scheme) {
    return "shop: --orders: " + scheme +
           "... is not a ledger location: a PostgreSQL one begins postgresql:// or postgres://, "
           "and a SQLite file whose name begins so is given as ./" +
           scheme + "... (see 'shop --help')\n";
}

const LocationCase locationCases[] = {
    {"KeywordValueIsPostgres", "host={dir} dbname=shop user=shop password=secret", 1,
     noServer("host={dir} dbname=shop user=shop password=***")},
    {"KeywordValueQuotedPassword", "host={dir} password = 'se cret\\'secret' dbname=shop", 1,
     noServer("host={dir} password = *** dbname=shop")},
    {"SchemeInCapitals", "POSTGRESQL://shop:secret@/shop?host={dir}", 1,
     noServer("POSTGRESQL://shop:***@/shop?host={dir}")},
    {"SchemeInMixedCase", "Postgres:///shop?host={dir}", 1,
     noServer("Postgres:///shop?host={dir}")},
    {"PercentEncodedPasswordKey", "postgresql:///shop?host={dir}&passw%6Frd=secret", 1,
     noServer("postgresql:///shop?host={dir}&passw%6Frd=***")},
    {"PercentEncodedPassword", "postgresql://shop:s%65cret@/shop?host={dir}", 1,
     noServer("postgresql://shop:***@/shop?host={dir}")},
    {"UnclosedIpv6Host", "postgresql://shop:secret@[::1/shopdb", 1,
     "shop: postgresql://shop:***@[::1/shopdb: cannot be opened: end of string reached when "
     "looking for matching \"]\" in IPv6 host address in URI: "
     "\"postgresql://shop:***@[::1/shopdb\"\n"},
    {"CharacterAfterIpv6Host", "postgresql://shop:secret@[::1]x/shopdb", 1,
     "shop: postgresql://shop:***@[::1]x/shopdb: cannot be opened: unexpected character \"x\" "
     "at position 31 in URI (expected \":\" or \"/\"): \"postgresql://shop:***@[::1]x/shopdb\"\n"},
    {"EmptyIpv6Host", "postgresql://shop:secret@[]/shopdb", 1,
     "shop: postgresql://shop:***@[]/shopdb: cannot be opened: IPv6 host address may not be "
     "empty in URI: \"postgresql://shop:***@[]/shopdb\"\n"},
    {"CapitalSchemeQuotedInASyntaxError", "POSTGRES://shop:secret@[]/shopdb", 1,
     "shop: POSTGRES://shop:***@[]/shopdb: cannot be opened: IPv6 host address may not be "
     "empty in URI: \"POSTGRES://shop:***@[]/shopdb\"\n"},
    {"BadPercentCodeInThePassword", "postgresql://shop:sec%zzret@/shop", 1,
     "shop: postgresql://shop:***@/shop: cannot be opened: invalid percent-encoded token: "
     "\"***\"\n"},
    {"MisspeltKeyword", "host={dir} dbnmae=shop password=secret", 1,
     "shop: host={dir} dbnmae=shop password=***: cannot be opened: invalid connection option "
     "\"dbnmae\"\n"},
    {"SchemeWithOneSlash", "postgresql:/shop:secret@db/shop", 2, notALocation("postgresql:")},
    {"SchemeWithoutSlashes", "postgres:shop", 2, notALocation("postgres:")},
    {"AnotherScheme", "pgsql://shop:secret@db/shop", 2, notALocation("pgsql://")},
    {"MisspeltScheme", "postgressql://shop:secret@db/shop", 2, notALocation("postgressql://")},
    {"SchemeAfterBlanks", " postgresql://shop:secret@db/shop", 2, notALocation("postgresql://")},
    {"FileWithAColon", "orders:2024.ledger", 1,
     "shop: orders:2024.ledger: cannot be opened: No such file or directory\n"},
};

class LedgerLocationTest : public testing::TestWithParam<LocationCase> {};

// Asks for the orders of the ledger at the location, which must fail in all cases with the exact
// message, no output and an untouched folder.
TEST_P(LedgerLocationTest, NamesItsLedgerAndNeverItsPassword) {
    ScratchDirectory directory;
    const std::string location = replaced(GetParam().location, directory.path());
    subprocess::Command shop = shop_program::command(directory.path(), "");
    // `orders` reports a missing ledger file instead of creating it, as FileWithAColon expects, so
    // the folder can stay empty.
    shop.arguments = {"orders", "--orders", location};
    subprocess::Outcome outcome = subprocess::run(shop);
    EXPECT_EQ(outcome.exitStatus, GetParam().status);
    // The same folder goes into the expected text as went into the location, or the paths would
    // differ.
    EXPECT_EQ(outcome.standardError, replaced(GetParam().errors, directory.path()));
    EXPECT_EQ(outcome.standardOutput, "");
    // Fails even if a row's expected text itself held the password. A password typed differently,
    // such as "sec%zzret", is covered by the exact comparison above.
    EXPECT_EQ((outcome.standardOutput + outcome.standardError).find("secret"), std::string::npos);
    // A location wrongly taken for a file name and created would show up here.
    EXPECT_TRUE(std::filesystem::is_empty(directory.path())) << "a file was left behind";
}

INSTANTIATE_TEST_SUITE_P(Table, LedgerLocationTest, testing::ValuesIn(locationCases),
                         [](const testing::TestParamInfo<LocationCase> &info) {
                             // Must be unique and made of letters, digits and underscores, as
                             // GoogleTest demands of test names.
                             return std::string(info.param.name);
                         });

}  // namespace
