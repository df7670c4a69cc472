/*
 * Runs the real `shop orders` on ledgers made for each case and compares its output, error line
 * and exit status in full. Most ledgers are created by the shop's own ledger code and then filled
 * through a separate SQLite connection, which can store rows that a checkout would not write; the
 * read-only cases use a real checkout instead. The tables of cases drive parameterized tests,
 * whose expected tables are built from one shared heading and fixed column widths. Status 0 stands
 * for a complete read, 1 for a ledger or output that fails, and 2 for bad options.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CsvRows.h"
#include "ReadOnlyFiles.h"
#include "ScratchDirectory.h"
#include "ShopProgram.h"
#include "Subprocess.h"
#include "ledger/LedgerFactory.h"

namespace {

// Twenty characters, the full width of the table's time column; row1000 and row1001 below spell
// the same time out.
constexpr const char *placed = "2026-12-23T14:05:09Z";
// The widths that the expected rows follow, with two spaces between columns: invoice 7, time 20,
// customer 30, products 8 and total 12. Numbers are aligned to the right, so invoice 1000 has
// three spaces before it.
const std::string heading =
    "Invoice  Placed (UTC)          Customer                        Products         Total\n";

// A ledger that the shop's own ledger code creates, whose rows the test then
// writes with SQL as a damaged or hand-edited ledger would hold them.
class HandWrittenLedger {
  public:
    // The checks here are EXPECT and not ASSERT because ASSERT returns from the function, which
    // GoogleTest does not allow in a constructor.
    explicit HandWrittenLedger(const std::string &path) {
        std::unique_ptr<Ledger> created;
        LedgerStatus status = openLedger(path, LedgerAccess::createWhenMissing, created);
        EXPECT_TRUE(status.ok()) << status.message();
        // Closes the shop's own handle before the test opens the file, so that the rows are
        // written through one connection.
        created.reset();
        sqlite3 *opened = nullptr;
        EXPECT_EQ(sqlite3_open(path.c_str(), &opened), SQLITE_OK);
        // SQLite normally hands out a handle even when opening fails, and it must be closed too,
        // so it is taken over whatever the result was.
        connection.reset(opened);
    }

    // `name` is stored as the shipping address as well, which is why both columns show the same
    // text in the CSV. `count` and `totalCents` are stored as given and not derived from the
    // lines, so a case that should read well must keep them in step with its addLine calls.
    void addOrder(std::int64_t invoice, const std::string &name, std::int64_t count = 0,
                  std::int64_t totalCents = 0, const std::string &placedAt = placed) {
        run("INSERT INTO orders (invoice, placed_at, customer_name, shipping_address, "
            "product_count, total_cents) VALUES (?, ?, ?, ?, ?, ?)",
            {number(invoice), placedAt, name, name, number(count), number(totalCents)});
    }

    // `text` is both name and model, and the category is clothing throughout. The default price of
    // 1 cent matches orders added with a total of 1, shown as 0.01.
    void addLine(std::int64_t invoice, std::int64_t position, const std::string &text,
                 std::int64_t priceCents = 1) {
        run("INSERT INTO order_lines (invoice, position, category, name, model, price_cents) "
            "VALUES (?, ?, 'clothing', ?, ?, ?)",
            {number(invoice), number(position), text, text, number(priceCents)});
    }

    // `position` must be that of a line added for the same invoice, unless the case is about a
    // field without one. `index` is the field's place within its line, and `field` decides the CSV
    // column that the value lands in.
    void addField(std::int64_t invoice, std::int64_t position, std::int64_t index,
                  const std::string &field, const std::string &value) {
        run("INSERT INTO order_line_fields (invoice, position, field_index, field, value) "
            "VALUES (?, ?, ?, ?, ?)",
            {number(invoice), number(position), number(index), field, value});
    }

    // Runs one or more statements separated by semicolons, as the InvoiceBeyondInt case needs for
    // its three updates.
    void execute(const std::string &sql) {
        char *error = nullptr;
        EXPECT_EQ(sqlite3_exec(connection.get(), sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << (error == nullptr ? "" : error);
        // SQLite allocates the message, so it is released here; after a success the pointer is
        // null and freeing it does nothing.
        sqlite3_free(error);
    }

  private:
    struct Closer {
        void operator()(sqlite3 *opened) const { sqlite3_close(opened); }
    };

    // A value bound as an integer, marked so that it is told from a text.
    static std::string number(std::int64_t value) { return "\x01#" + std::to_string(value); }

    // Prepares, binds and steps one INSERT, which commits by itself as no transaction is open; a
    // shop started afterwards sees the row even while this connection stays open. ASSERT_EQ leaves
    // this function and not the calling test, and needs the void return type.
    void run(const char *sql, const std::vector<std::string> &values) {
        sqlite3_stmt *statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(connection.get(), sql, -1, &statement, nullptr), SQLITE_OK);
        for (std::size_t index = 0; index < values.size(); ++index) {
            const std::string &value = values[index];
            // SQLite numbers its parameters from 1.
            int parameter = static_cast<int>(index + 1);
            if (value.rfind("\x01#", 0) == 0) {
                // Skips the two marker characters. Binding a true integer keeps the stored type
                // under the test's control, which matters where the shop checks column types.
                sqlite3_bind_int64(statement, parameter, std::stoll(value.substr(2)));
            } else {
                // The length is passed, so the text need not end at a zero byte, and
                // SQLITE_TRANSIENT makes SQLite take its own copy.
                sqlite3_bind_text(statement, parameter, value.data(),
                                  static_cast<int>(value.size()), SQLITE_TRANSIENT);
            }
        }
        // The error text is read before the statement is finalized, while it still describes this
        // step.
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sqlite3_errmsg(connection.get());
        sqlite3_finalize(statement);
    }

    std::unique_ptr<sqlite3, Closer> connection;
};

// Runs `shop orders --orders LEDGER` in `folder` with empty standard input, and puts `options`
// last. A caller that must change more of the command, such as where its output goes, builds its
// own.
subprocess::Outcome shopOrders(const std::string &folder, const std::string &ledger,
                               const std::vector<std::string> &options = {}) {
    subprocess::Command command = shop_program::command(folder, "");
    command.arguments = {"orders", "--orders", ledger};
    command.arguments.insert(command.arguments.end(), options.begin(), options.end());
    return subprocess::run(command);
}

// Text that ends within a row fails the test, but the rows read so far are still returned so that
// the caller's comparison can show them.
std::vector<std::vector<std::string>> readCsv(const std::string &text) {
    bool whole = false;
    std::vector<std::vector<std::string>> rows = csv_rows::read(text, whole);
    EXPECT_TRUE(whole) << "the CSV does not end with a whole row";
    return rows;
}

struct HostileText {
    const char *name;
    std::string text;
    // What the table's customer column shows, and how many terminal columns
    // that takes.
    std::string shown;
    // Counted in columns and not bytes: five wide characters take 10. It must not exceed 30, since
    // the test subtracts it from 30 without a sign and a larger value would wrap to a huge
    // padding.
    std::size_t shownWidth;
};

std::string repeated(const std::string &piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// A control character becomes one "?" even when it takes two bytes, as \xc2\x9b does, while bytes
// that are not UTF-8 give one "?" each, so \xf4\x90\x80\x80 shows four. A text wider than 30
// columns is cut to leave room for the ellipsis: 16 wide characters need 32, so 14 of them and the
// ellipsis remain, 29 in all. Literals are split after escapes such as \x7f because a following
// "B" or "3" would be read as another hex digit.
const HostileText hostileTexts[] = {
    {"C0Controls",
     "A\x01"
     "B\x1b[31mC\r\nD\tE",
     "A?B?[31mC??D?E", 14},
    {"Delete",
     "A\x7f"
     "B",
     "A?B", 3},
    {"C1AsRawBytes",
     "A\x9b"
     "31mB\x85",
     "A?31mB?", 7},
    {"C1AsCharacters",
     "A\xc2\x9b"
     "31mB\xc2\x85",
     "A?31mB?", 7},
    {"BidirectionalControls",
     "abc\xe2\x80\xae"
     "def\xe2\x81\xa6"
     "x\xe2\x80\x8f"
     "y\xd8\x9c",
     "abc?def?x?y?", 12},
    {"InvalidUtf8",
     "\xff"
     "A\xc0\xaf"
     "B\xed\xa0\x80"
     "C\xf4\x90\x80\x80"
     "D\xc3",
     "?A??B???C????D?", 15},
    {"WideCharacters", "\xe6\xbc\xa2\xe5\xad\x97\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88",
     "\xe6\xbc\xa2\xe5\xad\x97\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88", 10},
    {"CombiningCharacters", "e\xcc\x81tude\xcc\x88", "e\xcc\x81tude\xcc\x88", 5},
    {"ExactlyTheColumn", repeated("y", 30), repeated("y", 30), 30},
    {"OneMegabyte", repeated("x", 1 << 20), repeated("x", 29) + "\xe2\x80\xa6", 30},
    {"WideCutAtTheEdge", repeated("\xe6\xbc\xa2", 16),
     repeated("\xe6\xbc\xa2", 14) + "\xe2\x80\xa6", 29},
    {"CombiningKeptWithItsBaseAtTheCut", repeated("z", 28) + "e\xcc\x81" + "ww",
     repeated("z", 28) + "e\xcc\x81" + "\xe2\x80\xa6", 30},
    {"ControlsAtTheCut", repeated("z", 29) + "\x1b\x1b", repeated("z", 29) + "\xe2\x80\xa6", 30},
};

class OrdersOfHostileTexts : public ::testing::TestWithParam<HostileText> {
  protected:
    // Puts the same text in six places: customer, address, product name, model, size and type. The
    // ledger is a local variable, so its connection is closed before the shop reads the file.
    void SetUp() override {
        HandWrittenLedger ledger(path);
        ledger.addOrder(1000, GetParam().text, 1, 1);
        ledger.addLine(1000, 0, GetParam().text);
        ledger.addField(1000, 0, 0, "size", GetParam().text);
        ledger.addField(1000, 0, 1, "type", GetParam().text);
    }

    ScratchDirectory directory;
    // Declared after `directory`, because members are initialized in that order and the path is
    // built from it.
    std::string path = directory.path() + "/orders.ledger";
};

TEST_P(OrdersOfHostileTexts, ShowInTheTableAsSafeTextCutToTheColumn) {
    const HostileText &hostile = GetParam();
    subprocess::Outcome outcome = shopOrders(directory.path(), path);
    // Padding fills the customer column to 30 terminal columns: "A?B" is 3 wide and gets 27
    // spaces. A control character that slipped through, or a width counted in bytes, would change
    // the row.
    EXPECT_EQ(outcome.standardOutput, heading + "   1000  " + placed + "  " + hostile.shown +
                                          std::string(30 - hostile.shownWidth, ' ') +
                                          "         1          0.01\n" + "1 order, total 0.01\n");
    EXPECT_EQ(outcome.standardError, "");
    EXPECT_EQ(outcome.exitStatus, 0);
}

TEST_P(OrdersOfHostileTexts, KeepEveryByteInTheCsv) {
    const std::string &text = GetParam().text;
    subprocess::Outcome outcome = shopOrders(directory.path(), path, {"--csv"});
    std::vector<std::vector<std::string>> rows = readCsv(outcome.standardOutput);
    // One heading and one product row. A line break inside a text must not start a further row,
    // and the check has to stop the test before rows[1] is used.
    ASSERT_EQ(rows.size(), 2U);
    // The text comes back unchanged and uncut, also for the case of one megabyte. The last two
    // cells, purpose and shelf life, are empty because the line has no such fields.
    EXPECT_EQ(rows[1],
              (std::vector<std::string>{"1000", placed, text, text, "1", "0.01", "0", "clothing",
                                        text, text, "0.01", text, text, "", ""}));
    EXPECT_EQ(outcome.exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, OrdersOfHostileTexts, ::testing::ValuesIn(hostileTexts),
                         [](const auto &info) { return std::string(info.param.name); });

// A field belongs to the line of its position, wherever the positions leave
// gaps, and each line keeps its own fields.
TEST(OrdersCsv, AttachesFieldsToTheLineOfTheirPosition) {
    ScratchDirectory directory;
    const std::string path = directory.path() + "/orders.ledger";
    HandWrittenLedger ledger(path);
    // Two products and 3 cents, to agree with the lines of 1 and 2 cents below.
    ledger.addOrder(1000, "Ann", 2, 3);
    ledger.addLine(1000, 3, "Coat", 1);
    ledger.addLine(1000, 7, "Hat", 2);
    ledger.addField(1000, 7, 0, "size", "S");
    ledger.addField(1000, 3, 0, "size", "L");
    // The field index jumps from 0 to 4; "Wool" still lands under type, as the field's name picks
    // the column.
    ledger.addField(1000, 3, 4, "type", "Wool");
    subprocess::Outcome outcome = shopOrders(directory.path(), path, {"--csv"});
    EXPECT_EQ(outcome.standardOutput,
              "invoice,placed_at,customer_name,shipping_address,product_count,total,position,"
              "category,name,model,price,size,type,purpose,shelf_life\r\n"
              "1000,2026-12-23T14:05:09Z,Ann,Ann,2,0.03,3,clothing,Coat,Coat,0.01,L,Wool,,\r\n"
              "1000,2026-12-23T14:05:09Z,Ann,Ann,2,0.03,7,clothing,Hat,Hat,0.02,S,,,\r\n");
    EXPECT_EQ(outcome.exitStatus, 0);
}

// Rows that no checkout writes. The orders before the first of them are
// printed; then one line names its invoice, and the status is 1.
struct ImpossibleRow {
    const char *name;
    // Runs after Ann's order 1000 and Ben's order 1001 have been written, each with one product
    // line and one size field.
    std::string sql;
    // Either empty for the table or just --csv; the test takes any option here to mean CSV.
    std::vector<std::string> options;
    // The invoices whose rows are printed before it.
    std::string printed;
    // Empty when the row is accepted after all, as a name stored as bytes is; `printed` then holds
    // the closing total too.
    std::string problem;
};

// "Ann" and 27 spaces fill the customer column of 30. Both rows must stay defined above
// impossibleRows, which copies them while the program starts.
const std::string row1000 =
    "   1000  2026-12-23T14:05:09Z  Ann" + std::string(27, ' ') + "         1          0.01\n";
const std::string row1001 =
    "   1001  2026-12-23T14:05:09Z  Ben" + std::string(27, ' ') + "         1          0.01\n";

// SQLite keeps a value such as 'many' or 2.5 in an integer column with its own type, so the shop
// has to check types itself. Invoice 4294968296 is 2^32 + 1000: cut to 32 bits it would pass for
// Ann's order 1000. An order is printed once it has been read whole, so a stray field at position
// 5 of invoice 1000 leaves nothing but the header, while a stray line of invoice 1005 comes after
// both rows. A failed read prints no closing total.
const ImpossibleRow impossibleRows[] = {
    {"NegativeProductCount",
     "UPDATE orders SET product_count = -1 WHERE invoice = 1001",
     {},
     row1000,
     "invoice 1001: its product_count -1 is below 0"},
    {"TextForACount",
     "UPDATE orders SET product_count = 'many' WHERE invoice = 1001",
     {},
     row1000,
     "invoice 1001: its product_count is not a whole number"},
    {"RealForATotal",
     "UPDATE orders SET total_cents = 1e300 WHERE invoice = 1000",
     {},
     "",
     "invoice 1000: its total_cents is not a whole number"},
    {"WholeRealForATotal",
     "UPDATE orders SET total_cents = 2.5 WHERE invoice = 1001",
     {},
     row1000,
     "invoice 1001: its total_cents is not a whole number"},
    {"InvoiceBeyondInt",
     "UPDATE orders SET invoice = 4294968296 WHERE invoice = 1001;"
     "UPDATE order_lines SET invoice = 4294968296 WHERE invoice = 1001;"
     "UPDATE order_line_fields SET invoice = 4294968296 WHERE invoice = 1001",
     {},
     row1000,
     "invoice 4294968296: an invoice number beyond those of the shop, 0 to 2147483647"},
    {"LineWithoutItsOrder",
     "INSERT INTO order_lines VALUES (1005, 0, 'clothing', 'Coat', 'C-1', 100)",
     {},
     row1000 + row1001,
     "invoice 1005: a product line without its order"},
    {"LineBeforeItsOrder",
     "UPDATE order_lines SET position = -1 WHERE invoice = 1001",
     {},
     row1000,
     "invoice 1001: the product line: its position -1 is below 0"},
    {"FieldWithoutItsLine",
     "INSERT INTO order_line_fields VALUES (1000, 5, 0, 'size', 'L')",
     {},
     "",
     "invoice 1000: a product field without its product line"},
    {"CountAndLinesDisagree",
     "UPDATE orders SET product_count = 2 WHERE invoice = 1001",
     {},
     row1000,
     "invoice 1001: its product_count is 2, its product lines 1"},
    {"PriceAsText",
     "UPDATE order_lines SET price_cents = 'free' WHERE invoice = 1000",
     {},
     "",
     "invoice 1000: the product line: its price_cents is not a whole number"},
    {"PlacedAtWithControls",
     "UPDATE orders SET placed_at = '2026-12-23T14:05:09Z' || char(27) || '[2J' "
     "WHERE invoice = 1001",
     {},
     row1000,
     "invoice 1001: its placed_at is not a time of the form 2026-12-23T14:05:09Z"},
    {"PlacedAtAsANumber",
     "UPDATE orders SET placed_at = 20261223 WHERE invoice = 1000",
     {},
     "",
     "invoice 1000: its placed_at is not a time of the form 2026-12-23T14:05:09Z"},
    {"NameAsBytesIsKept",
     "UPDATE orders SET customer_name = CAST('Cy' AS BLOB) WHERE invoice = 1001",
     {},
     row1000 + "   1001  2026-12-23T14:05:09Z  Cy" + std::string(28, ' ') +
         "         1          0.01\n2 orders, total 0.02\n",
     ""},
    {"FieldOfNoCategory",
     "UPDATE order_line_fields SET field = 'colour' WHERE invoice = 1001",
     {"--csv"},
     "1000,2026-12-23T14:05:09Z,Ann,Ann,1,0.01,0,clothing,Coat,Coat,0.01,L,,,\r\n",
     "invoice 1001: the product at position 0 has a field that no category has"},
    {"FieldTwice",
     "INSERT INTO order_line_fields VALUES (1000, 0, 1, 'size', 'XL')",
     {"--csv"},
     "",
     "invoice 1000: the product at position 0 has two fields of one name"},
};

class ImpossibleRows : public ::testing::TestWithParam<ImpossibleRow> {};

TEST_P(ImpossibleRows, EndTheReadWithALineThatNamesTheInvoice) {
    const ImpossibleRow &impossible = GetParam();
    ScratchDirectory directory;
    const std::string path = directory.path() + "/orders.ledger";
    HandWrittenLedger ledger(path);
    int invoice = 1000;
    // Ann gets 1000 and Ben 1001. Both orders are consistent, with one line of 1 cent, so that the
    // case's SQL is the one thing wrong.
    for (const char *name : {"Ann", "Ben"}) {
        ledger.addOrder(invoice, name, 1, 1);
        ledger.addLine(invoice, 0, "Coat");
        ledger.addField(invoice, 0, 0, "size", "L");
        ++invoice;
    }
    ledger.execute(impossible.sql);
    subprocess::Outcome outcome = shopOrders(directory.path(), path, impossible.options);
    bool csv = !impossible.options.empty();
    std::string header = csv ? "invoice,placed_at,customer_name,shipping_address,product_count,"
                               "total,position,category,name,model,price,size,type,purpose,"
                               "shelf_life\r\n"
                             : heading;
    // The header is expected even when the very first order fails.
    EXPECT_EQ(outcome.standardOutput, header + impossible.printed);
    if (impossible.problem.empty()) {
        EXPECT_EQ(outcome.standardError, "");
        EXPECT_EQ(outcome.exitStatus, 0);
        return;
    }
    // The table's error names the ledger first, "shop: PATH: the orders cannot be read: invoice
    // 1001: ...", whereas the CSV's goes straight to "shop: invoice 1001: ...".
    std::string where = csv ? "" : path + ": the orders cannot be read: ";
    EXPECT_EQ(outcome.standardError, "shop: " + where + impossible.problem + "\n");
    EXPECT_EQ(outcome.exitStatus, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, ImpossibleRows, ::testing::ValuesIn(impossibleRows),
                         [](const auto &info) { return std::string(info.param.name); });

// Five orders, 1000 to 1004, placed a day apart from 2026-12-20 on; the last
// just before midnight.
struct RangeCase {
    const char *name;
    std::vector<std::string> options;
    // The invoices expected, in the order of the output; each must lie from 1000 to 1004, as the
    // test uses it to look up the time.
    std::vector<int> invoices;
};

// All bounds are inclusive. Since 2026-12-21 still admits 1001, placed at midnight exactly, and
// since 2026-12-24 admits 1004, placed in that day's last second. In AllThree the day drops 1000
// and --to drops 1004, which leaves 1001 to 1003. A range that matches nothing is no error: the
// table is then the heading and "0 orders, total 0".
const RangeCase rangeCases[] = {
    {"Everything", {}, {1000, 1001, 1002, 1003, 1004}},
    {"From", {"--from", "1002"}, {1002, 1003, 1004}},
    {"To", {"--to", "1001"}, {1000, 1001}},
    {"FromAndToTheSame", {"--from", "1003", "--to", "1003"}, {1003}},
    {"SinceADay", {"--since", "2026-12-22"}, {1002, 1003, 1004}},
    {"SinceTheLastSecondsDay", {"--since", "2026-12-24"}, {1004}},
    {"SinceAfterTheLast", {"--since", "2026-12-25"}, {}},
    {"AllThree", {"--since", "2026-12-21", "--from", "1000", "--to", "1003"}, {1001, 1002, 1003}},
    {"BeyondTheLast", {"--from", "2147483647"}, {}},
    {"CsvToo", {"--csv", "--from", "1003"}, {1003, 1004}},
};

class OrdersInARange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(OrdersInARange, AreThoseBetweenTheBoundsPlacedSinceTheDay) {
    ScratchDirectory directory;
    const std::string path = directory.path() + "/orders.ledger";
    HandWrittenLedger ledger(path);
    // Indexed by invoice - 1000, both when the orders are written and when the expected rows are
    // built.
    const char *times[] = {"2026-12-20T10:00:00Z", "2026-12-21T00:00:00Z", "2026-12-22T23:59:59Z",
                           "2026-12-23T12:00:00Z", "2026-12-24T23:59:59Z"};
    for (int day = 0; day < 5; ++day) {
        ledger.addOrder(1000 + day, "Ann", 1, 100, times[day]);
        ledger.addLine(1000 + day, 0, "Coat", 100);
        ledger.addField(1000 + day, 0, 0, "size", "L");
    }
    subprocess::Outcome outcome = shopOrders(directory.path(), path, GetParam().options);
    // Looks at the first option only, so a CSV case must list --csv first.
    bool csv = !GetParam().options.empty() && GetParam().options[0] == "--csv";
    std::string expected = csv ? "invoice,placed_at,customer_name,shipping_address,product_count,"
                                 "total,position,category,name,model,price,size,type,purpose,"
                                 "shelf_life\r\n"
                               : heading;
    for (int invoice : GetParam().invoices) {
        const char *time = times[invoice - 1000];
        // A price of 100 cents prints as "1", without decimals.
        expected += csv ? std::to_string(invoice) + "," + time +
                              ",Ann,Ann,1,1,0,clothing,Coat,Coat,1,L,,,\r\n"
                        : "   " + std::to_string(invoice) + "  " + time + "  Ann" +
                              std::string(27, ' ') + "         1             1\n";
    }
    std::size_t count = GetParam().invoices.size();
    if (!csv) {
        // Each order costs 1, so the sum equals the number of orders: three give "3 orders, total
        // 3", and one gives "1 order, total 1".
        expected += std::to_string(count) + (count == 1 ? " order" : " orders") + ", total " +
                    std::to_string(count) + "\n";
    }
    EXPECT_EQ(outcome.standardOutput, expected);
    EXPECT_EQ(outcome.exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, OrdersInARange, ::testing::ValuesIn(rangeCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct BadRange {
    const char *name;
    std::vector<std::string> options;
    // The part between "shop: " and the hint to see the help.
    std::string message;
};

// 2147483648 is one more than the largest invoice number, and 2026 is not a leap year, so it has
// no February 29. In FromAfterTo each number is valid by itself and the pair is refused. The empty
// --from leaves nothing after the colon, but the space remains.
const BadRange badRanges[] = {
    {"FromNotANumber", {"--from", "12x"}, "--from: not an invoice number (0 to 2147483647): 12x"},
    {"FromNegative", {"--from", "-1"}, "--from: not an invoice number (0 to 2147483647): -1"},
    {"FromInHex", {"--from", "0x10"}, "--from: not an invoice number (0 to 2147483647): 0x10"},
    {"FromEmpty", {"--from", ""}, "--from: not an invoice number (0 to 2147483647): "},
    {"ToBeyondInt",
     {"--to", "2147483648"},
     "--to: not an invoice number (0 to 2147483647): 2147483648"},
    {"ToWithASign", {"--to", "+5"}, "--to: not an invoice number (0 to 2147483647): +5"},
    {"FromAfterTo", {"--from", "1005", "--to", "1004"}, "--from: 1005 is after --to 1004"},
    {"SinceNotADay", {"--since", "2026-02-29"}, "--since: not a day (YYYY-MM-DD): 2026-02-29"},
    {"SinceWithATime",
     {"--since", "2026-12-23T10:00"},
     "--since: not a day (YYYY-MM-DD): 2026-12-23T10:00"},
    {"SinceShort", {"--since", "2026-1-2"}, "--since: not a day (YYYY-MM-DD): 2026-1-2"},
    {"SinceMonth13", {"--since", "2026-13-01"}, "--since: not a day (YYYY-MM-DD): 2026-13-01"},
};

class BadRanges : public ::testing::TestWithParam<BadRange> {};

TEST_P(BadRanges, AreUsageErrors) {
    ScratchDirectory directory;
    const std::string path = directory.path() + "/orders.ledger";
    // The ledger exists and can be read, so the options alone account for the failure.
    HandWrittenLedger ledger(path);
    subprocess::Outcome outcome = shopOrders(directory.path(), path, GetParam().options);
    // Not even the heading may appear, since the options have to be checked before the output
    // begins.
    EXPECT_EQ(outcome.standardOutput, "");
    EXPECT_EQ(outcome.standardError, "shop: " + GetParam().message + " (see 'shop --help')\n");
    EXPECT_EQ(outcome.exitStatus, 2);
}

INSTANTIATE_TEST_SUITE_P(Table, BadRanges, ::testing::ValuesIn(badRanges),
                         [](const auto &info) { return std::string(info.param.name); });

// A ledger that may only be read, and files that are no ledger at all.
// Nothing is created beside any of them.
struct ReadOnlyCase {
    const char *name;
    // Makes the ledger (a ledger of one order, in write-ahead-log mode, at
    // `path`) into the case's; returns the path to give, or "" to skip.
    std::string (*prepare)(const std::string &folder, std::shared_ptr<void> &held);
    // The line on standard error, after "shop: PATH: "; empty when the order
    // is printed.
    std::string problem;
};

// Places one order through the shop itself: the typed lines log in, name Ann and her address, add
// product 0 and check out. Its time is the real clock's, which the test has to mask. A checkout
// that fails marks the test as failed, but the path is returned all the same.
std::string ledgerIn(const std::string &folder) {
    subprocess::Command checkout = shop_program::command(
        folder, "user\n123\nAnn\n1 Road\na\n0\nc\nexit\n", {{"SHOP_CATALOGUE", ""}});
    checkout.arguments = {"--catalogue", SHOP_SAMPLE_CATALOGUE_DIR, "--orders",
                          folder + "/orders.ledger"};
    EXPECT_EQ(subprocess::run(checkout).exitStatus, 0);
    return folder + "/orders.ledger";
}

// Makes `path` read-only until `held` goes: for everyone (ReadOnlyFiles) or,
// without the superuser, a folder for this user (ReadOnlyFiles would take
// its search permission too).
bool readOnly(const std::string &path, std::shared_ptr<void> &held) {
    // The superuser is not held back by permission bits, so a chmod would prove nothing there and
    // that case goes to ReadOnlyFiles.
    if (geteuid() != 0 && std::filesystem::is_directory(path)) {
        // A shared_ptr runs its deleter even for a null pointer, so this one serves purely to give
        // the folder its permissions back. It is set up before the chmod, and so covers every way
        // out.
        held = std::shared_ptr<void>(nullptr, [path](void *) { chmod(path.c_str(), 0700); });
        // 0500 still lets the owner list the folder and open its files, but not create any in it.
        return chmod(path.c_str(), 0500) == 0;
    }
    auto files = std::make_shared<ReadOnlyFiles>(std::vector<std::string>{path});
    held = files;
    // False means the file could not be made read-only here, and the case is then skipped.
    return files->ok();
}

// SQLite usually wants to create helper files beside a ledger in write-ahead-log mode, which the
// first two cases make impossible or forbid. The others are refused by kind before any reading:
// opening a FIFO that has no writer would block.
const ReadOnlyCase readOnlyCases[] = {
    {"CopyInAReadOnlyFolder",
     [](const std::string &folder, std::shared_ptr<void> &held) {
         std::string live = ledgerIn(folder);
         std::filesystem::create_directory(folder + "/backup");
         // The checkout has ended by now, so the ledger is copied while no shop is writing to it.
         std::filesystem::copy_file(live, folder + "/backup/orders.ledger");
         return readOnly(folder + "/backup", held) ? folder + "/backup/orders.ledger" : "";
     },
     ""},
    {"ReadOnlyFile",
     [](const std::string &folder, std::shared_ptr<void> &held) {
         std::string live = ledgerIn(folder);
         return readOnly(live, held) ? live : "";
     },
     ""},
    {"Fifo",
     [](const std::string &folder, std::shared_ptr<void> &) {
         std::string fifo = folder + "/orders.ledger";
         return mkfifo(fifo.c_str(), 0600) == 0 ? fifo : "";
     },
     "is a FIFO, not a ledger file"},
    {"CharacterDevice",
     [](const std::string &, std::shared_ptr<void> &) { return std::string("/dev/null"); },
     "is a character device, not a ledger file"},
    {"Directory",
     [](const std::string &folder, std::shared_ptr<void> &) {
         std::string directory = folder + "/orders.ledger";
         return std::filesystem::create_directory(directory) ? directory : "";
     },
     "is a directory, not a ledger file"},
};

// Sorted, because a directory is listed in no fixed order and the two lists are compared as a
// whole.
std::vector<std::string> filesIn(const std::string &folder) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class LedgersThatMayOnlyBeRead : public ::testing::TestWithParam<ReadOnlyCase> {};

TEST_P(LedgersThatMayOnlyBeRead, AreReadOrRefusedAtOnceWithNothingCreatedBeside) {
    ScratchDirectory directory;
    // Declared after `directory` and so destroyed before it: the permissions come back first, and
    // the scratch folder can then be removed.
    std::shared_ptr<void> held;
    const std::string path = GetParam().prepare(directory.path(), held);
    if (path.empty()) {
        GTEST_SKIP() << "the case cannot be made here";
    }
    const std::string folder = std::filesystem::path(path).parent_path().string();
    // Taken after `prepare`, so that files made by the case itself do not count as created by the
    // read.
    const std::vector<std::string> before = filesIn(folder);
    subprocess::Outcome outcome = shopOrders(directory.path(), path);
    if (GetParam().problem.empty()) {
        std::string table = outcome.standardOutput;
        // The time starts 9 characters into the row, after the invoice's 7 and two spaces, and is
        // 20 long. Shorter output is left as it is, so that the comparison below shows it and
        // `replace` does not throw.
        if (table.size() > heading.size() + 29) {
            table.replace(heading.size() + 9, 20, "<time>");
        }
        EXPECT_EQ(table, heading + "   1000  <time>  Ann" + std::string(27, ' ') +
                             "         1         49.99\n1 order, total 49.99\n");
        EXPECT_EQ(outcome.standardError, "");
        EXPECT_EQ(outcome.exitStatus, 0);
    } else {
        EXPECT_EQ(outcome.standardOutput, "");
        EXPECT_EQ(outcome.standardError, "shop: " + path + ": " + GetParam().problem + "\n");
        EXPECT_EQ(outcome.exitStatus, 1);
    }
    // Checked after refusals as well as after successful reads; a leftover SQLite -wal or -shm
    // file would show up here.
    EXPECT_EQ(filesIn(folder), before);
}

INSTANTIATE_TEST_SUITE_P(Table, LedgersThatMayOnlyBeRead, ::testing::ValuesIn(readOnlyCases),
                         [](const auto &info) { return std::string(info.param.name); });

// An output that fails ends the read at once: one line, status 1, and no
// waiting for the rest of a large ledger.
struct FailingOutput {
    const char *name;
    // What the shop's standard output is connected to while it runs.
    subprocess::Output output;
    std::vector<std::string> options;
};

const FailingOutput failingOutputs[] = {
    {"TableToAFullDevice", subprocess::Output::fullDevice, {}},
    {"CsvToAClosedPipe", subprocess::Output::closedPipe, {"--csv"}},
    {"TableToAReaderThatLeaves", subprocess::Output::readerLeaves, {}},
    {"CsvToAReaderThatLeaves", subprocess::Output::readerLeaves, {"--csv"}},
};

class OrdersToAFailingOutput : public ::testing::TestWithParam<FailingOutput> {};

TEST_P(OrdersToAFailingOutput, StopAtOnceWithOneLineAndStatusOne) {
    ScratchDirectory directory;
    const std::string path = directory.path() + "/orders.ledger";
    HandWrittenLedger ledger(path);
    // Fills in invoices 1000 to 20999, 20000 orders, with one statement. At 86 bytes a row the
    // table is about 1.7 MB, far more than a pipe holds by default on Linux, so the shop is still
    // writing when the reader leaves. The product count of 0 agrees with the orders having no
    // lines.
    ledger.execute(
        "WITH RECURSIVE number(invoice) AS (SELECT 1000 UNION ALL SELECT invoice + 1 FROM number "
        "WHERE invoice < 20999) "
        "INSERT INTO orders (invoice, placed_at, customer_name, shipping_address, product_count, "
        "total_cents) SELECT invoice, '2026-12-23T14:05:09Z', 'Ann', '1 Road', 0, 0 FROM number");
    // Built by hand because shopOrders has no way to set the output.
    subprocess::Command command = shop_program::command(directory.path(), "");
    command.arguments = {"orders", "--orders", path};
    command.arguments.insert(command.arguments.end(), GetParam().options.begin(),
                             GetParam().options.end());
    command.output = GetParam().output;
    subprocess::Outcome outcome = subprocess::run(command);
    EXPECT_FALSE(outcome.timedOut);
    // Writing to a pipe without a reader raises SIGPIPE, which by default kills the writer; the
    // shop has to outlive it to report the error and exit by itself.
    EXPECT_EQ(outcome.killedBySignal, 0);
    // Exactly one line, so the failure must not be reported again for later rows.
    EXPECT_EQ(outcome.standardError, "shop: cannot write to standard output\n");
    EXPECT_EQ(outcome.exitStatus, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, OrdersToAFailingOutput, ::testing::ValuesIn(failingOutputs),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
