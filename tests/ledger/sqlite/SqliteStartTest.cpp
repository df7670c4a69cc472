// The real shop, and `shop orders`, started on SQLite ledgers that are not
// what they should be: each gives one line that says what is wrong, at
// once, and a start that fails leaves the folder as it was. A ledger of the
// first schema is refused by the shop and upgraded in place by `shop
// upgrade`, with its orders intact.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ScratchDirectory.h"
#include "ShopProgram.h"
#include "ShopScreens.h"
#include "ShopTreeForOthers.h"
#include "SqliteFilePlace.h"
#include "ledger/sqlite/SqliteHandles.h"

namespace {

namespace fs = std::filesystem;

using shop_screens::banner;

// Creates the file when it is missing, so a test can start from nothing. It returns void because
// ASSERT_EQ needs that; a failed assertion leaves only this function, and the caller goes on.
void execute(const std::string &path, const char *sql) {
    sqlite3 *opened = nullptr;
    sqlite3_open_v2(path.c_str(), &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Wrapped before any check, because sqlite3_open_v2 usually hands back a handle even when it
    // fails; the sqlite3_exec check below then reports the failure.
    SqliteConnection connection(opened);
    ASSERT_EQ(sqlite3_exec(connection.get(), sql, nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(connection.get());
}

// What a folder holds, with each file's size.
std::set<std::string> listing(const std::string &folder) {
    std::set<std::string> entries;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
        // Only a regular file is asked for its size; a FIFO or a dangling link counts as 0. The
        // error code keeps file_size from throwing. Sizes are compared, not contents, so a rewrite
        // of equal length would not show.
        std::error_code special;
        entries.insert(entry.path().filename().string() + " " +
                       std::to_string(entry.is_regular_file() ? entry.file_size(special) : 0));
    }
    return entries;
}

// Makes the ledger a shop would make, with one order, and returns its path.
std::string ledgerWithOneOrder(const ScratchDirectory &directory) {
    std::string ledger = directory.path() + "/orders.ledger";
    // The shop itself makes the ledger, so its schema and file mode are the real ones. The input
    // logs in, gives Ann and Road as name and address, checks out without adding a product, and
    // exits.
    subprocess::Outcome made = shop_program::run(
        directory.path(), "user\n123\nAnn\nRoad\nc\nexit\n", {{"SHOP_ORDERS", ledger}});
    // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT. The
    // path is returned even if the run failed.
    EXPECT_EQ(made.exitStatus, 0) << made.standardError;
    return ledger;
}

struct StartCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char *name;
    // Prepares the folder and returns the ledger's location.
    std::function<std::string(const ScratchDirectory &)> prepare;
    // The command's arguments before the shop's own ("strace ..."), if any.
    std::vector<std::string> wrapper;
    bool orders;  // `shop orders` instead of the shop
    // Standard error, with {ledger} for the ledger's location.
    const char *says;
    // The expected exit status. Any value but 0 also makes the test require that the folder is
    // unchanged.
    int status;
};

// Found by GoogleTest through the argument's type; without it a failing case would be printed as
// raw bytes.
void PrintTo(const StartCase &start, std::ostream *out) {
    *out << start.name;
}

std::string fifo(const ScratchDirectory &directory) {
    std::string path = directory.path() + "/orders.ledger";
    // Opening a FIFO normally blocks until its other end is opened, so a shop that opened the
    // ledger before looking at its type could hang here.
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    return path;
}

std::string danglingLink(const ScratchDirectory &directory) {
    std::string path = directory.path() + "/orders.ledger";
    // The target is relative to the link's own folder and is never created. A shop that followed
    // the link and created gone.ledger would be caught by the folder listing.
    fs::create_symlink("gone.ledger", path);
    return path;
}

std::string readableByOthers(const ScratchDirectory &directory) {
    std::string ledger = ledgerWithOneOrder(directory);
    // Turns mode 0600 into 0644, the mode the expected warnings name. SQLite gives the -wal and
    // -shm files the mode of the database file, so the warning is expected for all three.
    fs::permissions(ledger, fs::perms::others_read | fs::perms::group_read, fs::perm_options::add);
    return ledger;
}

std::string secondName(const ScratchDirectory &directory) {
    std::string ledger = ledgerWithOneOrder(directory);
    fs::create_hard_link(ledger, ledger + ".copy");
    return ledger;
}

// A ledger of the superuser's, mode 0600, in a folder that anyone may enter.
std::string othersLedger(const ScratchDirectory &directory) {
    std::string ledger = ledgerWithOneOrder(directory);
    // Execute permission on the folder lets another user reach the ledger by its path without
    // listing the folder. Without it the shop could not even read the ledger's owner and mode,
    // which the expected message names.
    fs::permissions(directory.path(), fs::perms::others_exec | fs::perms::group_exec,
                    fs::perm_options::add);
    fs::permissions(ledger, fs::perms::owner_read | fs::perms::owner_write);
    return ledger;
}

// Runs the shop as the user nobody, for a ledger it may not open.
const std::vector<std::string> asNobody = {"--reuid=65534", "--regid=65534", "--clear-groups"};

// Arguments for strace that make each pwrite64 call, with which SQLite writes its files, fail as
// on a full disk. The trace goes to /dev/null so that it does not mix with the shop's standard
// error, and -f covers child processes too.
const std::vector<std::string> fullDisk = {
    "-f", "-qq", "-o", "/dev/null", "-e", "trace=pwrite64", "-e", "inject=pwrite64:error=ENOSPC"};

// Rows with status 0 still expect text on standard error: a notice or a warning does not stop the
// shop.
const StartCase startCases[] = {
    {"DeviceAsLedger",
     [](const ScratchDirectory &) { return std::string("/dev/null"); },
     {},
     false,
     "shop: /dev/null: is a character device, not a ledger file\n",
     1},
    {"DeviceForOrders",
     [](const ScratchDirectory &) { return std::string("/dev/null"); },
     {},
     true,
     "shop: /dev/null: is a character device, not a ledger file\n",
     1},
    {"Fifo", fifo, {}, false, "shop: {ledger}: is a FIFO, not a ledger file\n", 1},
    {"FifoForOrders", fifo, {}, true, "shop: {ledger}: is a FIFO, not a ledger file\n", 1},
    {"DanglingSymbolicLink",
     danglingLink,
     {},
     false,
     "shop: {ledger}: is a symbolic link to gone.ledger, which does not exist\n",
     1},
    {"SecondName",
     secondName,
     {},
     false,
     "shop: {ledger}: has 2 names (hard links): shops that open it by different names would not "
     "see each other's locks; keep one name and remove the others\n",
     1},
    {"NewLedgerOnAFullDisk",
     [](const ScratchDirectory &directory) { return directory.path() + "/orders.ledger"; },
     fullDisk, false, "shop: {ledger}: cannot be given the ledger's tables: the disk is full\n", 1},
    {"LedgerOnAFullDisk", ledgerWithOneOrder, fullDisk, false,
     "shop: {ledger}: cannot be opened: the disk is full\n", 1},
    {"NoPermission", othersLedger, asNobody, false,
     "shop: {ledger}: cannot be opened: permission denied (owner root, mode 0600)\n", 1},
    {"NoPermissionForOrders", othersLedger, asNobody, true,
     "shop: {ledger}: cannot be opened: permission denied (owner root, mode 0600)\n", 1},
    {"NewLedger",
     [](const ScratchDirectory &directory) { return directory.path() + "/orders.ledger"; },
     {},
     false,
     "shop: created a new ledger at {ledger}\n",
     0},
    {"LedgerOthersCanRead",
     readableByOthers,
     {},
     false,
     "shop: {ledger} can be read by its group or others (mode 0644) and holds customers' names "
     "and addresses: chmod go-rwx {ledger}\n"
     "shop: {ledger}-wal can be read by its group or others (mode 0644) and holds customers' "
     "names and addresses: chmod go-rwx {ledger}-wal\n"
     "shop: {ledger}-shm can be read by its group or others (mode 0644) and holds customers' "
     "names and addresses: chmod go-rwx {ledger}-shm\n",
     0},
};

// The search resumes after the inserted path, so a path that itself held the mark would not be
// expanded again. With the ledger /t/a, the mark in "shop: {ledger}: is" is found at 6, its 8
// characters become 4, and the search goes on from 10.
std::string placed(std::string text, const std::string &ledger) {
    for (std::size_t at = text.find("{ledger}"); at != std::string::npos;
         at = text.find("{ledger}", at + ledger.size())) {
        text.replace(at, 8, ledger);
    }
    return text;
}

bool nobodySucceedsAt(const std::vector<std::string> &command) {
    subprocess::Command asOther;
    asOther.program = "/usr/bin/setpriv";
    // setpriv's own options must come first; what follows them is the command it runs with the
    // changed user and group.
    asOther.arguments = asNobody;
    asOther.arguments.insert(asOther.arguments.end(), command.begin(), command.end());
    return subprocess::run(asOther).exitStatus == 0;
}

// The module is read as the shop's dlopen reads it; running the program
// alone proves too little, since setpriv may start it where nobody could.
bool nobodyCanRun(const ShopTreeForOthers &tree) {
    // Only the superuser may switch to another user, so that is checked before setpriv is tried.
    // Reading one byte is enough to show that nobody may open the module.
    return geteuid() == 0 && nobodySucceedsAt({tree.program(), "--version"}) &&
           nobodySucceedsAt({"/usr/bin/head", "-c", "1", tree.module()});
}

bool inCi() {
    const char *ci = std::getenv("CI");
    // Only the exact text true counts; CI=1 or an unset variable does not.
    return ci != nullptr && std::string(ci) == "true";
}

class SqliteStart : public testing::TestWithParam<StartCase> {};

TEST_P(SqliteStart, SaysWhatIsWrongInOneLineAndLeavesNothingBehind) {
    const StartCase &start = GetParam();
    // Compared by content, so only the rows that carry asNobody select setpriv. For a row without
    // a wrapper the path chosen below goes unused.
    const bool asAnotherUser = start.wrapper == asNobody;
    const std::string wrapper = asAnotherUser ? "/usr/bin/setpriv" : "/usr/bin/strace";
    if (!start.wrapper.empty() && !fs::exists(wrapper)) {
        GTEST_SKIP() << wrapper << " is missing (scripts/install-deps.sh)";
    }
    // nobody runs a copy of the shop outside the build tree, which may sit
    // in a folder that only its owner may enter.
    std::unique_ptr<ShopTreeForOthers> tree;
    if (asAnotherUser) {
        tree = std::make_unique<ShopTreeForOthers>();
        if (!nobodyCanRun(*tree)) {
            const std::string reason = "the user nobody cannot run " + tree->program() +
                                       " (it takes the superuser, and a scratch folder that "
                                       "others may enter: TMPDIR)";
            // A developer's machine may lack what this needs and skips; in CI a skip would hide
            // that the permission cases never ran.
            if (inCi()) {
                FAIL() << reason;
            }
            GTEST_SKIP() << reason;
        }
    }
    ScratchDirectory directory;
    // Written before prepare is called, because some preparations run the shop in this folder, and
    // before the listing, so that these files belong to the state compared later.
    directory.writeFile("clothing.dat", "");
    directory.writeFile("weapon.dat", "");
    directory.writeFile("survivalgear.dat", "");
    // Normalised as text only, so that the argument and the expected message spell the path alike.
    // Resolving it on the file system instead would follow links, which the dangling link case
    // must keep.
    const std::string ledger = fs::path(start.prepare(directory)).lexically_normal().string();
    const std::set<std::string> before = listing(directory.path());

    subprocess::Command shop = shop_program::command(directory.path(), "exit\n");
    shop.arguments = {"--orders", ledger};
    if (start.orders) {
        shop.arguments.insert(shop.arguments.begin(), "orders");
    }
    if (tree) {
        shop.program = tree->program();
    }
    if (!start.wrapper.empty()) {
        // The program goes in front of its arguments and then the wrapper's options in front of
        // it, giving for example "setpriv --reuid=65534 ... shop orders --orders path". This must
        // follow the choice of the copied program above, since shop.program is overwritten next.
        shop.arguments.insert(shop.arguments.begin(), shop.program);
        shop.arguments.insert(shop.arguments.begin(), start.wrapper.begin(), start.wrapper.end());
        shop.program = wrapper;
        // A shop built with the sanitizers cannot check for leaks while it
        // is traced; the rest of its checks go on.
        shop.environment.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
    }
    subprocess::Outcome outcome = subprocess::run(shop);

    // The whole text is compared, so one extra line from the shop, or from anything that runs it,
    // fails the case.
    EXPECT_EQ(outcome.standardError, placed(start.says, ledger));
    EXPECT_EQ(outcome.exitStatus, start.status);
    if (start.status != 0) {
        EXPECT_EQ(outcome.standardOutput, start.orders ? "" : shop_program::cannotTakeOrders);
        EXPECT_EQ(listing(directory.path()), before) << "a start that failed leaves nothing";
        // SQLite names a rollback journal after the database path, so one for /dev/null would land
        // outside the scratch folder, where the listing cannot see it.
        EXPECT_FALSE(fs::exists("/dev/null-journal"));
    } else if (!start.orders) {
        EXPECT_EQ(outcome.standardOutput, banner);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SqliteStart, testing::ValuesIn(startCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Every row of the ledger, one line each, and its schema version.
std::string dump(const std::string &path) {
    sqlite3 *opened = nullptr;
    // Opened read-only, so a missing ledger is an error and is not created empty.
    sqlite3_open_v2(path.c_str(), &opened, SQLITE_OPEN_READONLY, nullptr);
    SqliteConnection connection(opened);
    std::string text;
    // Called once per row of every statement in the text. It captures nothing, so that it converts
    // to the plain function pointer SQLite takes; the string arrives through the void pointer. A
    // NULL column is written as "-".
    auto line = [](void *into, int columns, char **values, char **) {
        auto *out = static_cast<std::string *>(into);
        for (int column = 0; column < columns; ++column) {
            *out += std::string(column == 0 ? "" : "|") + (values[column] ? values[column] : "-");
        }
        *out += "\n";
        // Any other value would make sqlite3_exec stop with SQLITE_ABORT.
        return 0;
    };
    // The sort orders make the text the same on each run. Of the checkout key only the length is
    // shown, so the expected text does not depend on its value.
    const char *everything =
        "SELECT invoice, customer_name, shipping_address, product_count, total_cents, "
        "length(checkout_key) FROM orders ORDER BY invoice; "
        "SELECT * FROM order_lines ORDER BY invoice, position; "
        "SELECT * FROM order_line_fields ORDER BY invoice, position, field_index; "
        "SELECT next_invoice FROM invoice_counter; PRAGMA user_version";
    EXPECT_EQ(sqlite3_exec(connection.get(), everything, line, &text, nullptr), SQLITE_OK)
        << sqlite3_errmsg(connection.get());
    return text;
}

TEST(SqliteUpgrade, ALedgerOfTheFirstSchemaIsUpgradedInPlaceWithItsOrdersIntact) {
    ScratchDirectory directory;
    directory.writeFile("clothing.dat", "Jacket JK-200 49.99 L Outerwear\n");
    directory.writeFile("weapon.dat", "");
    directory.writeFile("survivalgear.dat", "");
    const std::string ledger = directory.path() + "/orders.ledger";
    execute(ledger, sqliteFirstSchemaLedger);
    // SQLite creates the file with a mode that depends on the umask. Left readable by others, it
    // could draw the warning about its mode, and standard error is compared exactly below.
    fs::permissions(ledger, fs::perms::owner_read | fs::perms::owner_write);

    // Used for both the refused run and the one after the upgrade: Zoe adds product 0, the jacket,
    // and checks out.
    const std::string input = "user\n123\nZoe\n3 Road\na\n0\nc\nexit\n";
    const subprocess::Outcome refused =
        shop_program::run(directory.path(), input, {{"SHOP_ORDERS", ledger}});
    EXPECT_EQ(refused.standardOutput, shop_program::cannotTakeOrders);
    EXPECT_EQ(refused.standardError, "shop: " + ledger +
                                         ": holds a ledger of schema 1; upgrade it with: shop "
                                         "upgrade --orders " +
                                         ledger + "\n");
    EXPECT_EQ(refused.exitStatus, 1);

    subprocess::Command upgrade = shop_program::command(directory.path(), "");
    upgrade.arguments = {"upgrade", "--orders", ledger};
    const subprocess::Outcome upgraded = subprocess::run(upgrade);
    EXPECT_EQ(upgraded.standardOutput, ledger + ": upgraded from ledger schema 1 to 3\n");
    EXPECT_EQ(upgraded.standardError, "");
    EXPECT_EQ(upgraded.exitStatus, 0);

    const subprocess::Outcome shop =
        shop_program::run(directory.path(), input, {{"SHOP_ORDERS", ledger}});
    EXPECT_EQ(shop.standardError, "");
    // The first schema's ledger ends with Bob's invoice 1001, so 1002 shows that the refused run
    // used up no number and that the upgrade kept the counter.
    EXPECT_NE(shop.standardOutput.find("Invoice Number: 1002\n"), std::string::npos);
    // The older orders show "-" because they have no checkout key, while Zoe's has one of 32
    // characters. Bob's order has no products and so no lines. The price 49.99 is held as 4999
    // cents, and the last two rows are the next invoice number and the schema version.
    EXPECT_EQ(dump(ledger),
              "1000|Ann|1 Road|1|4999|-\n"
              "1001|Bob|2 Road|0|0|-\n"
              "1002|Zoe|3 Road|1|4999|32\n"
              "1000|0|clothing|Jacket|JK-200|4999\n"
              "1002|0|clothing|Jacket|JK-200|4999\n"
              "1000|0|0|size|L\n"
              "1000|0|1|type|Outerwear\n"
              "1002|0|0|size|L\n"
              "1002|0|1|type|Outerwear\n"
              "1003\n"
              "3\n");
}

}  // namespace
