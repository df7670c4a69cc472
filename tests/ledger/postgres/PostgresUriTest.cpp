#include "ledger/postgres/PostgresUri.h"

#include "ledger/postgres/PostgresUriMask.h"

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
        MaskCase{"FilePath", "/var/lib/shop/orders.db", "/var/lib/shop/orders.db"},
        MaskCase{"QuestionMarkInThePassword", "postgresql://a:b?c@h/d?password=e",
                 "postgresql://a:***@h/d?password=***"},
        MaskCase{"SchemeInCapitals", "POSTGRES://a:b@h/d", "POSTGRES://a:***@h/d"},
        MaskCase{"SeveralHosts",
                 "postgresql://shop:s3cret@db1.example.com:5432,db2.example.com:5433/shop"
                 "?target_session_attrs=read-write",
                 "postgresql://shop:***@db1.example.com:5432,db2.example.com:5433/shop"
                 "?target_session_attrs=read-write"},
        MaskCase{"SeveralHostsPasswordWithAComma", "postgresql://shop:a,b@db1,db2/shop",
                 "postgresql://shop:***@db1,db2/shop"},
        MaskCase{"SeveralAddressesOfVersion6", "postgresql://u:pw@[::1]:5432,[fe80::1]:5433/d",
                 "postgresql://u:***@[::1]:5432,[fe80::1]:5433/d"},
        MaskCase{"SeveralSockets",
                 "postgresql://shop@/shop?host=/run/a,/run/b&password=x"
                 "&target_session_attrs=read-write",
                 "postgresql://shop@/shop?host=/run/a,/run/b&password=***"
                 "&target_session_attrs=read-write"},
        MaskCase{"KeywordValueSeveralHosts",
                 "host=db1,db2 port=5432,5433 password=x target_session_attrs=read-write",
                 "host=db1,db2 port=5432,5433 password=*** target_session_attrs=read-write"},
        MaskCase{"PercentEncodedKey", "postgresql:///d?passw%6Frd=x&user=u",
                 "postgresql:///d?passw%6Frd=***&user=u"},
        MaskCase{"KeywordValue", "host=db1 password=x user=shop",
                 "host=db1 password=*** user=shop"},
        MaskCase{"KeywordValueQuoted", "password = 'a \\' b' host=h", "password = *** host=h"},
        MaskCase{"KeywordValueDatabaseNameThatIsAUri", "dbname=postgresql://u:x@h/d",
                 "dbname=postgresql://u:***@h/d"}),
    [](const ::testing::TestParamInfo<MaskCase> &info) { return info.param.name; });

enum class Kind { postgres, sqlite, mistake };

struct KindCase {
    const char *location;
    Kind kind;
};

class PostgresUriKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(PostgresUriKindTest, TellsPostgresFromSqliteAndFromAMistake) {
    const std::string location = GetParam().location;
    const bool postgres = postgres_uri::names(location);
    const bool mistaken = !postgres_uri::mistake(location).empty();
    EXPECT_EQ(postgres, GetParam().kind == Kind::postgres) << location;
    EXPECT_EQ(mistaken, GetParam().kind == Kind::mistake) << location;
}

INSTANTIATE_TEST_SUITE_P(
    Locations, PostgresUriKindTest,
    ::testing::Values(
        KindCase{"postgresql://db/shop", Kind::postgres},
        KindCase{"postgres:///shop", Kind::postgres},
        KindCase{"PostgreSQL://db/shop", Kind::postgres}, KindCase{"POSTGRES://db", Kind::postgres},
        KindCase{"host=db1 dbname=shop", Kind::postgres},
        KindCase{"  dbname = shop", Kind::postgres}, KindCase{"a=b.db", Kind::postgres},
        KindCase{"postgresql:/db", Kind::mistake}, KindCase{"postgres:db", Kind::mistake},
        KindCase{"Postgresql:", Kind::mistake}, KindCase{"pgsql://db/shop", Kind::mistake},
        KindCase{"file:///tmp/x.db", Kind::mistake}, KindCase{" postgresql://db", Kind::mistake},
        KindCase{"./postgresql://x", Kind::sqlite}, KindCase{"./a=b.db", Kind::sqlite},
        KindCase{"orders:2024.db", Kind::sqlite}, KindCase{"=x", Kind::sqlite},
        KindCase{"orders.db", Kind::sqlite}, KindCase{"", Kind::sqlite}));

struct ScrubCase {
    const char *name;
    const char *location;
    const char *shown;
    // A message of libpq's about the location, and the same message masked.
    const char *message;
    const char *scrubbed;
};

class PostgresUriScrubTest : public ::testing::TestWithParam<ScrubCase> {};

TEST_P(PostgresUriScrubTest, ShowsNoPasswordInTheLocationNorInLibpqsWords) {
    const PostgresUriMask mask(GetParam().location);
    EXPECT_EQ(mask.shown(), GetParam().shown);
    EXPECT_EQ(mask.scrub(GetParam().message), GetParam().scrubbed);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, PostgresUriScrubTest,
    ::testing::Values(
        ScrubCase{"LocationQuotedWhole", "postgresql://u:secret@[]/d", "postgresql://u:***@[]/d",
                  "IPv6 host address may not be empty in URI: \"postgresql://u:secret@[]/d\"",
                  "IPv6 host address may not be empty in URI: \"postgresql://u:***@[]/d\""},
        ScrubCase{"LocationQuotedWithTheSchemeLowered", "POSTGRES://u:secret@[]/d",
                  "POSTGRES://u:***@[]/d",
                  "IPv6 host address may not be empty in URI: \"postgres://u:secret@[]/d\"",
                  "IPv6 host address may not be empty in URI: \"POSTGRES://u:***@[]/d\""},
        ScrubCase{"PasswordQuotedAsItIsSpelt", "postgresql://u:sec%zz@/d", "postgresql://u:***@/d",
                  "invalid percent-encoded token: \"sec%zz\"",
                  "invalid percent-encoded token: \"***\""},
        ScrubCase{"PasswordQuotedDecoded", "postgresql:///d?passw%6Frd=x%79z",
                  "postgresql:///d?passw%6Frd=***", "database \"xyz\" does not exist",
                  "database \"***\" does not exist"},
        ScrubCase{"PasswordWithBlanksOnOneLine", "password='a  b' host=h", "password=*** host=h",
                  "role \"a b\" does not exist", "role \"***\" does not exist"},
        // libpq drops the backslash that ends the string, which the grammar
        // keeps in the span: no span spells the password as libpq reads it,
        // so the location is shown as libpq's options.
        ScrubCase{"PasswordThatNoSpanSpellsAsLibpqReadsIt", "host=h password=se\\",
                  "password=*** host=h", "role \"se\" does not exist",
                  "role \"***\" does not exist"},
        ScrubCase{"LettersOfThePasswordElsewhereStay", "host=h password=se", "host=h password=***",
                  "connection to server on socket \"/x/.s.PGSQL.5432\" failed",
                  "connection to server on socket \"/x/.s.PGSQL.5432\" failed"}),
    [](const ::testing::TestParamInfo<ScrubCase> &info) { return info.param.name; });

TEST(PostgresUriTest, LowersOnlyTheScheme) {
    EXPECT_EQ(postgres_uri::normalised("POSTGRESQL://Db/Shop"), "postgresql://Db/Shop");
    EXPECT_EQ(postgres_uri::normalised("host=Db"), "host=Db");
}

}  // namespace
