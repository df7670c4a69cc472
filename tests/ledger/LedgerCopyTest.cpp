// `shop copy`, the real program, from SQLite files written by hand into new
// SQLite files and into databases of the test set-up's PostgreSQL server.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "LedgerSamples.h"
#include "PostgresTestServer.h"
#include "ScratchDirectory.h"
#include "ShopProgram.h"
#include "Subprocess.h"
#include "ledger/LedgerFactory.h"
#include "ledger/LedgerMessages.h"
#include "ledger/postgres/PostgresUri.h"

namespace {

using namespace std::string_literals;

// Orders as a shop of the first schema and later ones left them: bytes that
// are no text, a key or none, times of other years and days.
std::vector<LedgerOrder> makeSampleOrders() {
    // Its two products total 379.98, so with the single cent of the next order and nothing from
    // the last one the three orders add up to 379.99, the sum that copyCases expects.
    LedgerOrder plain = ledger_samples::twoProducts("Ann");
    plain.invoiceNumber = 1000;
    plain.placedAt = "1999-12-31T23:59:59Z";
    LedgerOrder awkward;
    awkward.invoiceNumber = 1001;
    awkward.placedAt = "2028-02-29T00:00:00Z";
    // The s suffix makes a std::string of the literal's full length; a plain literal would end at
    // its first NUL and lose everything after the B. No key is set here, so this order reads back
    // without one.
    awkward.customerName = "B\0\xff\xfe 'en\"; DROP TABLE orders;\n"s;
    awkward.shippingAddress = "\x1b[2J\r\n\t\\ \xc3\xa9 \xf0\x9f\x93\xa6"s;
    awkward.productCount = 1;
    awkward.totalCents = 1;
    // The value of `type` is one NUL byte, which must come back as one byte and not as an empty
    // text. The line's price of 1 is the whole of totalCents.
    awkward.lines = {
        {0, "survival gear", "T\0ent"s, "\xff", 1, {{"type", "\0"s}, {"shelf_life", "\xfe\xff"}}}};
    LedgerOrder keyless;
    keyless.invoiceNumber = 1002;
    keyless.placedAt = "2026-12-23T14:05:09Z";
    keyless.customerName = "Cy";
    // An empty address, no lines and a total of zero: the copy must keep an order that has nothing
    // in the other two tables.
    keyless.shippingAddress = "";
    keyless.productCount = 0;
    keyless.totalCents = 0;
    // Ascending by invoice number, since writeSource sets the counter from the last order.
    return {plain, awkward, keyless};
}

// The same orders, keys and all, at every call.
const std::vector<LedgerOrder> &sampleOrders() {
    // Built on the first call, which comes while copyCases is being initialised; a function's own
    // static is ready then, whatever the order of the globals.
    static const std::vector<LedgerOrder> orders = makeSampleOrders();
    return orders;
}

// A SQLite ledger that the shop's own code creates and whose rows the test
// writes with SQL, so that nothing of the copy's own writes the source.
void writeSource(const std::string &path, const std::vector<LedgerOrder> &orders) {
    std::unique_ptr<Ledger> created;
    ASSERT_TRUE(openLedger(path, LedgerAccess::createWhenMissing, created).ok());
    // Closes the shop's connection before the test writes through its own; only the tables and the
    // counter that it created are wanted here.
    created.reset();
    sqlite3 *opened = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &opened), SQLITE_OK);
    // Closes the database on each way out of the function. The statements below go on using the
    // plain pointer, which this one outlives.
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> connection(opened, sqlite3_close);
    // Runs one statement with its values bound, not pasted into the SQL, so quotes and odd bytes
    // arrive unchanged. Numbers are bound first and texts after them, so each statement must list
    // its integer columns before its text columns: for an order, the three numbers take parameters
    // 1 to 3 and the four texts 4 to 7.
    auto run = [&](const char *sql, const std::vector<std::string> &texts,
                   const std::vector<std::int64_t> &numbers) {
        sqlite3_stmt *statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(opened, sql, -1, &statement, nullptr), SQLITE_OK);
        int parameter = 1;
        for (std::int64_t number : numbers) {
            sqlite3_bind_int64(statement, parameter++, number);
        }
        for (const std::string &text : texts) {
            // The length is given because with -1 SQLite would read only up to the first NUL.
            // SQLITE_TRANSIENT has SQLite take its own copy of the bytes.
            sqlite3_bind_text(statement, parameter++, text.data(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT);
        }
        // A statement that returns no rows ends in SQLITE_DONE at its first step. EXPECT, not
        // ASSERT, lets the finalize below run after a failure too; sqlite3_close refuses to close
        // a connection that still has an open statement.
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sqlite3_errmsg(opened);
        sqlite3_finalize(statement);
    };
    for (const LedgerOrder &order : orders) {
        // NULLIF stores an order without a key as NULL, not as an empty text.
        run("INSERT INTO orders (invoice, product_count, total_cents, placed_at, customer_name, "
            "shipping_address, checkout_key) VALUES (?, ?, ?, ?, ?, ?, NULLIF(?, ''))",
            {order.placedAt, order.customerName, order.shippingAddress, order.checkoutKey},
            {order.invoiceNumber, order.productCount, order.totalCents});
        for (const LedgerLine &line : order.lines) {
            run("INSERT INTO order_lines (invoice, position, price_cents, category, name, model) "
                "VALUES (?, ?, ?, ?, ?, ?)",
                {line.category, line.name, line.model},
                {order.invoiceNumber, line.position, line.priceCents});
            // The index is stored with each field because the fields are an ordered list, and rows
            // alone have no order.
            for (std::size_t index = 0; index < line.fields.size(); ++index) {
                run("INSERT INTO order_line_fields (invoice, position, field_index, field, value) "
                    "VALUES (?, ?, ?, ?, ?)",
                    {line.fields[index].first, line.fields[index].second},
                    {order.invoiceNumber, line.position, static_cast<std::int64_t>(index)});
            }
        }
    }
    // The counter must stand one above the highest invoice: 1002 gives 1003. With no orders,
    // back() would be undefined, and the counter stays where the new ledger started it, at 1000.
    if (!orders.empty()) {
        run("UPDATE invoice_counter SET next_invoice = ?", {}, {orders.back().invoiceNumber + 1});
    }
}

// Every order, described whole, its time and key included.
std::string everything(const std::string &location) {
    // Opened with existingOnly, so that looking at a ledger does not create one. A failure to open
    // or read goes into the text, where it makes the comparison with the expected orders fail and
    // shows the reason.
    std::unique_ptr<Ledger> ledger;
    LedgerStatus status = openLedger(location, LedgerAccess::existingOnly, ledger);
    std::vector<LedgerOrder> orders;
    if (status.ok()) {
        status = ledger->readOrders(orders);
    }
    std::string text = status.message();
    for (const LedgerOrder &order : orders) {
        text += order.placedAt + " " + order.checkoutKey + " " + ledger_samples::describe(order);
    }
    return text;
}

// Must build its text exactly as the overload above does, since the tests compare the two. An ok
// status adds an empty message there, so nothing stands for it here.
std::string everything(const std::vector<LedgerOrder> &orders) {
    std::string text;
    for (const LedgerOrder &order : orders) {
        text += order.placedAt + " " + order.checkoutKey + " " + ledger_samples::describe(order);
    }
    return text;
}

// The number that a checkout on the ledger gets now, or why it gets none.
std::string nextCheckout(const std::string &location) {
    // This records a real order, so it changes the ledger and uses up the number: compare contents
    // with everything() before calling it. It also creates a ledger that does not exist, which the
    // tests use to give a target its one order, invoice 1000.
    std::unique_ptr<Ledger> ledger;
    LedgerStatus status = openLedger(location, LedgerAccess::createWhenMissing, ledger);
    int invoice = 0;
    if (status.ok()) {
        status = ledger->record(ledger_samples::twoProducts("Dee"), invoice);
    }
    return status.ok() ? std::to_string(invoice) : status.message();
}

// Runs `shop copy` in `folder`, from which a relative path among the arguments is resolved, and
// returns its output and exit status.
subprocess::Outcome copy(const std::string &folder, const std::vector<std::string> &arguments) {
    subprocess::Command command = shop_program::command(folder, "");
    command.arguments = {"copy"};
    command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
    return subprocess::run(command);
}

// The last kind differs from the second in its location only: it carries a password, so what the
// user types and what messages show are no longer the same text.
enum class Target { sqliteFile, postgresDatabase, postgresWithPassword };

struct CopyCase {
    const char *name;
    Target target;
    std::vector<LedgerOrder> orders;
    // After "copied ".
    std::string copied;
    // The number that the target gives its first checkout after the copy, as text because
    // nextCheckout returns either a number or a message.
    std::string nextInvoice;
};

// The wording follows the count: a range for several orders, one invoice for a single order, and
// neither invoice nor total for none. The case with only invoice 1001 expects 1002 next, which
// tells a counter that was carried over from one that merely counts orders, as that would give
// 1001.
const CopyCase copyCases[] = {
    {"EveryOrderIntoANewSqliteFile", Target::sqliteFile, sampleOrders(),
     "3 orders (invoices 1000 to 1002, total 379.99)", "1003"},
    {"EveryOrderIntoAPostgresDatabase", Target::postgresDatabase, sampleOrders(),
     "3 orders (invoices 1000 to 1002, total 379.99)", "1003"},
    {"APasswordOfTheTargetIsMasked",
     Target::postgresWithPassword,
     {sampleOrders()[1]},
     "1 order (invoice 1001, total 0.01)",
     "1002"},
    {"NoOrdersIntoAPostgresDatabase", Target::postgresDatabase, {}, "0 orders", "1000"},
};

class CopiedLedgers : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopiedLedgers, HoldEveryOrderAndNumberOnWhileTheSourceRefusesCheckouts) {
    const CopyCase &copyCase = GetParam();
    ScratchDirectory directory;
    const std::string source = directory.path() + "/orders.ledger";
    std::string target = directory.path() + "/new.ledger";
    std::string shownTarget = target;
    // Only a new SQLite file is announced on standard error; for a PostgreSQL target the note is
    // emptied below.
    std::string startNote = "shop: created a new ledger at " + target + "\n";
    if (copyCase.target != Target::sqliteFile) {
        SHOP_REQUIRE_POSTGRES(PostgresTestServer::shared());
        const PostgresTestServer &server = PostgresTestServer::shared();
        const std::string database = server.createDatabase();
        const bool password = copyCase.target == Target::postgresWithPassword;
        target = server.uri(database, password ? "postgres:s3cret" : "postgres");
        // The masked form is what the output and the source's later refusals must show, while
        // `target` keeps the password for opening the ledger.
        shownTarget = password ? server.uri(database, "postgres:***") : target;
        startNote = "";
    }
    writeSource(source, copyCase.orders);
    // A shop that was running on the source all along.
    std::unique_ptr<Ledger> running;
    // Opened before the copy and kept open across it, so that its refusal at the end shows the
    // mark being noticed at a checkout and not just when a ledger is opened.
    ASSERT_TRUE(openLedger(source, LedgerAccess::createWhenMissing, running).ok());

    const subprocess::Outcome outcome = copy(directory.path(), {"--from", source, "--to", target});

    EXPECT_EQ(outcome.standardOutput, "copied " + copyCase.copied + " from " + source + " to " +
                                          shownTarget + "; " + source +
                                          " takes no more checkouts\n");
    EXPECT_EQ(outcome.standardError, startNote);
    EXPECT_EQ(outcome.exitStatus, 0);
    // Both ledgers are compared before any checkout is tried, because the one on the target adds
    // an order.
    EXPECT_EQ(everything(target), everything(copyCase.orders));
    EXPECT_EQ(everything(source), everything(copyCase.orders));
    EXPECT_EQ(nextCheckout(target), copyCase.nextInvoice);
    // The source keeps naming the place its orders went to, with the password masked, so every
    // later checkout there can tell the user where to go.
    const std::string refusal =
        source + ": " + ledger_messages::cannotRecord + ": " + ledger_messages::moved(shownTarget);
    EXPECT_EQ(nextCheckout(source), refusal);
    int invoice = 0;
    EXPECT_EQ(running->record(ledger_samples::twoProducts("Eve"), invoice).message(), refusal);
}

INSTANTIATE_TEST_SUITE_P(Table, CopiedLedgers, ::testing::ValuesIn(copyCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The same for a PostgreSQL source, whose shops hold a connection of their
// own: the copy's mark reaches a shop that was running all along. A target
// file given by a relative path is named by its whole path, for shops that
// run in other folders.
TEST(CopiedPostgresLedger, RefusesCheckoutsNamingTheNewLocation) {
    SHOP_REQUIRE_POSTGRES(PostgresTestServer::shared());
    const PostgresTestServer &server = PostgresTestServer::shared();
    // The password is in the source this time, so the expected texts use the masked form and only
    // the calls that open the ledger use the full one.
    const std::string source = server.uri(server.createDatabase(), "postgres:s3cret");
    const std::string shownSource = postgres_uri::masked(source);
    std::unique_ptr<Ledger> running;
    ASSERT_TRUE(openLedger(source, LedgerAccess::createWhenMissing, running).ok());
    int invoice = 0;
    // Gives the source one order, invoice 1000 over 379.98, through the shop itself; the target
    // must then go on at 1001.
    ASSERT_TRUE(running->record(ledger_samples::twoProducts("Ann"), invoice).ok());
    ScratchDirectory directory;
    const std::string target = directory.path() + "/new.ledger";

    const subprocess::Outcome outcome =
        copy(directory.path(), {"--from", source, "--to", "new.ledger"});

    // The report names the target as it was typed, new.ledger, whereas the refusals below name its
    // whole path.
    EXPECT_EQ(outcome.standardOutput, "copied 1 order (invoice 1000, total 379.98) from " +
                                          shownSource + " to new.ledger; " + shownSource +
                                          " takes no more checkouts\n");
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.standardError;
    const std::string refusal =
        shownSource + ": " + ledger_messages::cannotRecord + ": " + ledger_messages::moved(target);
    EXPECT_EQ(running->record(ledger_samples::twoProducts("Bob"), invoice).message(), refusal);
    EXPECT_EQ(nextCheckout(source), refusal);
    EXPECT_EQ(nextCheckout(target), "1001");
}

// Copies that are refused: nothing is written anywhere, and the source
// takes checkouts as before.
struct RefusedCase {
    const char *name;
    // Of the arguments after "copy"; SOURCE and TARGET stand for the
    // ledgers' locations.
    std::vector<std::string> arguments;
    bool postgresTarget;
    // Whether the target holds an order before the copy.
    bool targetHeld;
    // In the table, 1 goes with ledgers that cannot be used as asked and 2 with a wrong command
    // line, whose message ends in `usage`.
    int exitStatus;
    // Standard error, SOURCE and TARGET as above.
    std::string problem;
};

const std::string usage = " (see 'shop --help')\n";
// Shared by both tables of failing copies. It says "1 order" because the tests put exactly one
// into a held target. Globals of one source file are initialised in the order they stand, so this
// and `usage` must stay above the tables that use them.
const std::string refusal =
    ": the orders cannot be copied in: it holds 1 order already, and orders are copied only "
    "into a ledger that holds none\n";

// The unreachable server needs no PostgreSQL, since its host is a socket folder that does not
// exist. Three cases carry the password s3cret: in a target that fails, in a source when another
// argument is lacking, and as a stray argument of its own, which must be masked although it is no
// location.
const RefusedCase refusedCases[] = {
    {"IntoASqliteFileThatHoldsAnOrder",
     {"--from", "SOURCE", "--to", "TARGET"},
     false,
     true,
     1,
     "shop: TARGET" + refusal},
    {"IntoAPostgresDatabaseThatHoldsAnOrder",
     {"--from", "SOURCE", "--to", "TARGET"},
     true,
     true,
     1,
     "shop: TARGET" + refusal},
    {"FromAMissingLedger",
     {"--from", "SOURCE.missing", "--to", "TARGET"},
     false,
     false,
     1,
     "shop: SOURCE.missing: cannot be opened: No such file or directory\n"},
    {"IntoAServerThatCannotBeReached",
     {"--from", "SOURCE", "--to", "postgresql://shop:s3cret@/ledger?host=/nonexistent"},
     false,
     false,
     1,
     "shop: postgresql://shop:***@/ledger?host=/nonexistent: cannot be opened: connection to "
     "server on socket \"/nonexistent/.s.PGSQL.5432\" failed: No such file or directory Is the "
     "server running locally and accepting "
     "connections on that socket?\n"},
    {"WithoutASource", {"--to", "TARGET"}, false, false, 2, "shop: --from is required" + usage},
    {"WithoutATarget", {"--from", "SOURCE"}, false, false, 2, "shop: --to is required" + usage},
    {"WithoutEither", {}, false, false, 2, "shop: --from is required" + usage},
    {"IntoItself",
     {"--from", "SOURCE", "--to", "SOURCE"},
     false,
     false,
     2,
     "shop: --to: names the same ledger as --from" + usage},
    {"WithAPasswordAndWithoutATarget",
     {"--from", "postgresql://shop:s3cret@/ledger"},
     false,
     false,
     2,
     "shop: --to is required" + usage},
    {"WithAnArgumentTooMany",
     {"--from", "SOURCE", "--to", "postgresql://shop:s3cret@/ledger", "s3cret"},
     false,
     false,
     2,
     "shop: the following argument was not expected: ***" + usage},
};

class RefusedCopies : public ::testing::TestWithParam<RefusedCase> {};

// The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
// again without end. `from` must not be empty, as an empty text is found everywhere.
// "SOURCE.missing" becomes the source's path followed by ".missing", a file that does not exist.
std::string replaced(std::string text, const std::string &from, const std::string &to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST_P(RefusedCopies, ChangeNothingAndSayWhyInOneLine) {
    const RefusedCase &refused = GetParam();
    ScratchDirectory directory;
    const std::string source = directory.path() + "/orders.ledger";
    std::string target = directory.path() + "/new.ledger";
    if (refused.postgresTarget) {
        SHOP_REQUIRE_POSTGRES(PostgresTestServer::shared());
        target = PostgresTestServer::shared().uri(PostgresTestServer::shared().createDatabase());
    }
    writeSource(source, sampleOrders());
    std::string targetBefore;
    if (refused.targetHeld) {
        // This first checkout creates the target's ledger and leaves it holding the one order that
        // makes the copy refuse it.
        ASSERT_EQ(nextCheckout(target), "1000");
        targetBefore = everything(target);
    }
    std::vector<std::string> arguments;
    for (const std::string &argument : refused.arguments) {
        arguments.push_back(replaced(replaced(argument, "SOURCE", source), "TARGET", target));
    }

    const subprocess::Outcome outcome = copy(directory.path(), arguments);

    EXPECT_EQ(outcome.standardOutput, "");
    EXPECT_EQ(outcome.standardError,
              replaced(replaced(refused.problem, "SOURCE", source), "TARGET", target));
    // Checked apart from the exact text above, so that a password written into an expected message
    // by mistake would still fail the test.
    EXPECT_EQ(outcome.standardError.find("s3cret"), std::string::npos);
    EXPECT_EQ(outcome.exitStatus, refused.exitStatus);
    if (refused.targetHeld) {
        EXPECT_EQ(everything(target), targetBefore);
    } else if (!refused.postgresTarget) {
        // These copies are refused before a new target file is created, unlike those of
        // CopiesCutShort, which leave an empty ledger behind.
        EXPECT_FALSE(std::filesystem::exists(target));
    }
    EXPECT_EQ(everything(source), everything(sampleOrders()));
    // Getting 1003 shows that the source was not marked as moved and that its counter did not
    // change. It comes last because it records an order.
    EXPECT_EQ(nextCheckout(source), "1003");
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedCopies, ::testing::ValuesIn(refusedCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Copies that stop while the source is still being read: a source damaged
// far into it, or a target that refuses the first round trip of orders. The
// reader on its thread stops too, the shop ends at once, and nothing is
// written to the target.
struct CutShortCase {
    const char *name;
    bool postgresTarget;
    bool targetHeld;
    // The invoice whose row is damaged, or 0.
    int damagedInvoice;
    // Standard error after the target's location.
    std::string problem;
};

// The invoices run from 1000 to 6999, so the damaged one, 5000, is the 4001st order and thousands
// are read before it.
constexpr int manyOrders = 6000;

// `manyOrders` orders from invoice 1000 on, each with a key, a line and a
// field, written with SQL in one transaction into a ledger the shop creates.
void writeManyOrders(const std::string &path, int damagedInvoice) {
    std::unique_ptr<Ledger> created;
    ASSERT_TRUE(openLedger(path, LedgerAccess::createWhenMissing, created).ok());
    created.reset();
    sqlite3 *opened = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &opened), SQLITE_OK);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> connection(opened, sqlite3_close);
    // The recursion adds one while the invoice is below 6999, so 6999 is the last, and the counter
    // is set to 7000. Lines and fields are selected from `orders` and so must come after it. The
    // damage is a field at position 9 of an invoice whose only line is at position 0; that insert
    // names no columns, so its values follow the table's own column order.
    const std::string fill =
        "BEGIN;"
        "WITH RECURSIVE number(invoice) AS (SELECT 1000 UNION ALL SELECT invoice + 1 FROM number"
        " WHERE invoice < " +
        std::to_string(999 + manyOrders) +
        ") INSERT INTO orders (invoice, placed_at, customer_name, shipping_address,"
        " product_count, total_cents, checkout_key) SELECT invoice, '2026-12-23T14:05:09Z',"
        " 'Customer', 'Road', 1, 4999, lower(hex(randomblob(16))) FROM number;"
        "INSERT INTO order_lines (invoice, position, category, name, model, price_cents)"
        " SELECT invoice, 0, 'clothing', 'Jacket', 'JK-200', 4999 FROM orders;"
        "INSERT INTO order_line_fields (invoice, position, field_index, field, value)"
        " SELECT invoice, 0, 0, 'size', 'L' FROM orders;" +
        (damagedInvoice == 0 ? std::string()
                             : "INSERT INTO order_line_fields VALUES (" +
                                   std::to_string(damagedInvoice) + ", 9, 0, 'size', 'L');") +
        "UPDATE invoice_counter SET next_invoice = " + std::to_string(1000 + manyOrders) +
        "; COMMIT;";
    ASSERT_EQ(sqlite3_exec(opened, fill.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(opened);
}

// The invoice in this text must match the damagedInvoice of the cases that use it.
const std::string damagedRow =
    ": the orders cannot be read: invoice 5000: a product field "
    "without its product line\n";

const CutShortCase cutShortCases[] = {
    {"ASourceDamagedFarIntoItIntoASqliteFile", false, false, 5000, damagedRow},
    {"ASourceDamagedFarIntoItIntoAPostgresDatabase", true, false, 5000, damagedRow},
    {"ManyOrdersIntoAPostgresDatabaseThatHoldsOne", true, true, 0, refusal},
};

class CopiesCutShort : public ::testing::TestWithParam<CutShortCase> {};

TEST_P(CopiesCutShort, StopTheReaderAndWriteNothing) {
    const CutShortCase &cut = GetParam();
    ScratchDirectory directory;
    const std::string source = directory.path() + "/orders.ledger";
    std::string target = directory.path() + "/new.ledger";
    if (cut.postgresTarget) {
        SHOP_REQUIRE_POSTGRES(PostgresTestServer::shared());
        target = PostgresTestServer::shared().uri(PostgresTestServer::shared().createDatabase());
    }
    writeManyOrders(source, cut.damagedInvoice);
    if (cut.targetHeld) {
        ASSERT_EQ(nextCheckout(target), "1000");
    }
    // Empty text also stands for a ledger that opens and holds no orders. A target without a
    // ledger would give an error message instead, so the comparison after the copy also shows that
    // the ledger is there.
    const std::string targetBefore = cut.targetHeld ? everything(target) : "";

    const subprocess::Outcome outcome = copy(directory.path(), {"--from", source, "--to", target});

    EXPECT_EQ(outcome.standardOutput, "");
    // A new SQLite target is created before the copy begins, and stays empty.
    const std::string created =
        cut.postgresTarget ? "" : "shop: created a new ledger at " + target + "\n";
    // A damaged row is blamed on the source; with no damage, the fault lies with the target that
    // already holds an order.
    const std::string named = cut.damagedInvoice == 0 ? target : source;
    EXPECT_EQ(outcome.standardError, created + "shop: " + named + cut.problem);
    EXPECT_EQ(outcome.exitStatus, 1);
    // A reader still waiting to hand over orders would keep the program from ending, and this is
    // where that would show.
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(everything(target), targetBefore);
    // The counter still stands at 7000 and the source takes the checkout, so a copy that stopped
    // halfway has not closed it.
    EXPECT_EQ(nextCheckout(source), std::to_string(1000 + manyOrders));
}

INSTANTIATE_TEST_SUITE_P(Table, CopiesCutShort, ::testing::ValuesIn(cutShortCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
