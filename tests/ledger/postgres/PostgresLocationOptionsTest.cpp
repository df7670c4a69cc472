#include "ledger/postgres/PostgresLocationOptions.h"

#include <gtest/gtest.h>

namespace {

struct OptionsCase {
    const char *name;
    const char *location;
    const char *libpqLocation;  // null: the location is refused
    int idleSeconds;
    bool namedStatements;
};

class PostgresLocationOptionsTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(PostgresLocationOptionsTest, TakesTheShopsParametersOutOfTheLocation) {
    const OptionsCase &given = GetParam();
    const PostgresLocationOptions options(given.location);
    if (given.libpqLocation == nullptr) {
        EXPECT_FALSE(options.status().ok());
        return;
    }
    ASSERT_TRUE(options.status().ok()) << options.status().message();
    EXPECT_EQ(options.libpqLocation(), given.libpqLocation);
    EXPECT_EQ(options.idleTime(), std::chrono::seconds(given.idleSeconds));
    EXPECT_EQ(options.namedStatements(), given.namedStatements);
}

INSTANTIATE_TEST_SUITE_P(
    Locations, PostgresLocationOptionsTest,
    ::testing::Values(
        OptionsCase{"None", "postgresql://shop@db/shop?sslmode=require",
                    "postgresql://shop@db/shop?sslmode=require", 0, true},
        OptionsCase{"NoQuery", "postgresql://shop@db/shop", "postgresql://shop@db/shop", 0, true},
        OptionsCase{"IdleTimeAlone", "postgresql://db/shop?shop_idle_seconds=5",
                    "postgresql://db/shop", 5, true},
        OptionsCase{"BetweenOthers",
                    "postgresql://db/shop?host=/run&shop_statements=unnamed&port=6432",
                    "postgresql://db/shop?host=/run&port=6432", 0, false},
        OptionsCase{"BothLast", "postgresql://db/s?a=1&shop_idle_seconds=7&shop_statements=named",
                    "postgresql://db/s?a=1", 7, true},
        OptionsCase{"KeywordValueCarriesNone", "host=/run dbname=shop", "host=/run dbname=shop", 0,
                    true},
        OptionsCase{"IdleTimeNotANumber", "postgresql://db/s?shop_idle_seconds=soon", nullptr, 0,
                    true},
        OptionsCase{"IdleTimeTooLong", "postgresql://db/s?shop_idle_seconds=86401", nullptr, 0,
                    true},
        OptionsCase{"IdleTimeNegative", "postgresql://db/s?shop_idle_seconds=-1", nullptr, 0, true},
        OptionsCase{"StatementsOtherwise", "postgresql://db/s?shop_statements=some", nullptr, 0,
                    true},
        OptionsCase{"UnknownShopParameter", "postgresql://db/s?shop_pool=4", nullptr, 0, true}),
    [](const ::testing::TestParamInfo<OptionsCase> &info) { return info.param.name; });

}  // namespace
