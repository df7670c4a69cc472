#include "ledger/PostgresUri.h"

#include <gtest/gtest.h>

namespace {

struct MaskCase {
    const char *name;
    const char *uri;
    const char *shown;
};

class PostgresUriMaskTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(PostgresUriMaskTest, HidesEveryPasswordAndNothingElse) {
    EXPECT_EQ(postgres_uri::masked(GetParam().uri), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Uris, PostgresUriMaskTest,
    ::testing::Values(
        MaskCase{"UserPassword", "postgresql://shop:s3cret@db.example.com:5432/shop",
                 "postgresql://shop:***@db.example.com:5432/shop"},
        MaskCase{"PasswordWithEncodedAt", "postgres://shop:p%40ss:word@db/shop",
                 "postgres://shop:***@db/shop"},
        MaskCase{"NoPassword", "postgresql://shop@db/shop", "postgresql://shop@db/shop"},
        MaskCase{"AtInThePath", "postgresql://db/sh@p", "postgresql://db/sh@p"},
        MaskCase{"PasswordParameter", "postgresql:///shop?host=/run/pg&password=x&user=shop",
                 "postgresql:///shop?host=/run/pg&password=***&user=shop"},
        MaskCase{"BothPasswords", "postgresql://a:b@h/d?password=c",
                 "postgresql://a:***@h/d?password=***"},
        MaskCase{"EmptyUser", "postgresql://:only@h/d", "postgresql://:***@h/d"},
        MaskCase{"FilePath", "/var/lib/shop/orders.db", "/var/lib/shop/orders.db"}),
    [](const ::testing::TestParamInfo<MaskCase> &info) { return info.param.name; });

TEST(PostgresUriTest, NamesOnlyTheTwoSchemes) {
    EXPECT_TRUE(postgres_uri::names("postgresql://db/shop"));
    EXPECT_TRUE(postgres_uri::names("postgres:///shop"));
    EXPECT_FALSE(postgres_uri::names("postgresql:/db"));
    EXPECT_FALSE(postgres_uri::names("./postgresql://x"));
    EXPECT_FALSE(postgres_uri::names("orders.db"));
}

}  // namespace
