// `shop check --orders` on SQLite ledgers and on servers that cannot be
// reached: the real program, its lines on standard output and its exit
// status, for ledgers that can take orders and for each reason one cannot.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ScratchDirectory.h"
#include "ShopProgram.h"
#include "ledger/sqlite/SqliteHandles.h"

namespace {

namespace fs = std::filesystem;

void execute(const std::string &path, const char *sql) {
    sqlite3 *opened = nullptr;
    sqlite3_open_v2(path.c_str(), &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    SqliteConnection connection(opened);
    ASSERT_EQ(sqlite3_exec(connection.get(), sql, nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(connection.get());
}

// The ledger a shop makes, after `checkouts` checkouts; returns its path.
std::string ledgerAfter(const ScratchDirectory &directory, int checkouts) {
    std::string ledger = directory.path() + "/orders.ledger";
    std::string input;
    for (int checkout = 0; checkout < checkouts; ++checkout) {
        input += "user\n123\nAnn\nRoad\nc\n";
    }
    subprocess::Outcome made =
        shop_program::run(directory.path(), input + "exit\n", {{"SHOP_ORDERS", ledger}});
    EXPECT_EQ(made.exitStatus, 0) << made.standardError;
    return ledger;
}

std::string healthy(const std::string &ledger, int orders) {
    return "ledger: SQLite " + ledger + "\nschema version: 3\norders: " + std::to_string(orders) +
           "\nnext invoice: " + std::to_string(1000 + orders) + "\ntakes orders: yes\n";
}

struct HealthCase {
    const char *name;
    // Prepares the folder and returns the ledger's location.
    std::function<std::string(const ScratchDirectory &)> prepare;
    // Given as SHOP_ORDERS instead of --orders.
    bool fromEnvironment;
    int exitStatus;
    // The whole standard output for the location.
    std::function<std::string(const std::string &)> output;
    // For a ledger that cannot take orders: the start of the reason on the
    // last line, after the location and ": ".
    std::string reason;
};

void PrintTo(const HealthCase &health, std::ostream *out) {
    *out << health.name;
}

const HealthCase healthCases[] = {
    {"AfterOneCheckoutTakesOrders",
     [](const ScratchDirectory &directory) { return ledgerAfter(directory, 1); }, false, 0,
     [](const std::string &ledger) { return healthy(ledger, 1); }, ""},
    {"NewLedgerTakesOrdersFromTheFirstNumber",
     [](const ScratchDirectory &directory) { return ledgerAfter(directory, 0); }, false, 0,
     [](const std::string &ledger) { return healthy(ledger, 0); }, ""},
    {"NamedBySHOP_ORDERS",
     [](const ScratchDirectory &directory) { return ledgerAfter(directory, 2); }, true, 0,
     [](const std::string &ledger) { return healthy(ledger, 2); }, ""},
    {"CounterAtItsLimitCannotTakeOrders",
     [](const ScratchDirectory &directory) {
         std::string ledger = ledgerAfter(directory, 1);
         execute(ledger, "UPDATE invoice_counter SET next_invoice = 2147483647");
         return ledger;
     },
     false, 1,
     [](const std::string &ledger) {
         return "ledger: SQLite " + ledger +
                "\nschema version: 3\norders: 1\nnext invoice: 2147483647\ntakes orders: no: the "
                "ledger is full: its invoice counter has reached 2147483647, the largest it can "
                "hold\n";
     },
     ""},
    {"MovedLedgerNamesItsNewLocation",
     [](const ScratchDirectory &directory) {
         std::string ledger = ledgerAfter(directory, 1);
         execute(ledger,
                 "UPDATE invoice_counter SET next_invoice = 2147483647;"
                 "INSERT INTO ledger_moved VALUES (1, 'postgresql://shop:***@db/shop')");
         return ledger;
     },
     false, 1,
     [](const std::string &ledger) {
         return "ledger: SQLite " + ledger +
                "\nschema version: 3\norders: 1\nnext invoice: 2147483647\ntakes orders: no: its "
                "orders have moved to postgresql://shop:***@db/shop; start the shop on that "
                "ledger\n";
     },
     ""},
    {"PreviousReleaseWaitsForTheUpgrade",
     [](const ScratchDirectory &directory) {
         std::string ledger = ledgerAfter(directory, 1);
         execute(ledger, "DROP TABLE ledger_moved; PRAGMA user_version = 2");
         return ledger;
     },
     false, 1,
     [](const std::string &ledger) {
         return "ledger: SQLite " + ledger +
                "\nschema version: 2\norders: 1\nnext invoice: 1001\ntakes orders: no: holds a "
                "ledger of schema 2; upgrade it with: shop upgrade --orders " +
                ledger + "\n";
     },
     ""},
    {"MissingFileIsNotCreated",
     [](const ScratchDirectory &directory) { return directory.path() + "/missing.ledger"; }, false,
     1, nullptr, "cannot be opened"},
    {"FileOfAnotherKindIsNotALedger",
     [](const ScratchDirectory &directory) {
         directory.writeFile("notes.txt", "not a database\n");
         return directory.path() + "/notes.txt";
     },
     false, 1, nullptr, "cannot be read as a ledger"},
    {"EmptyDatabaseIsNotALedger",
     [](const ScratchDirectory &directory) {
         std::string ledger = directory.path() + "/empty.db";
         execute(ledger, "CREATE TABLE other (x)");
         return ledger;
     },
     false, 1, nullptr, "is not a shop ledger"},
    {"NewerSchemaIsRefused",
     [](const ScratchDirectory &directory) {
         std::string ledger = ledgerAfter(directory, 1);
         execute(ledger, "PRAGMA user_version = 99");
         return ledger;
     },
     false, 1, nullptr,
     "was written by a newer version of the shop (ledger schema 99; this shop knows up to 3)"},
};

class SqliteHealth : public ::testing::TestWithParam<HealthCase> {};

TEST_P(SqliteHealth, SaysOneFactALineAndExitsByWhetherTheLedgerTakesOrders) {
    const HealthCase &health = GetParam();
    ScratchDirectory directory;
    const std::string ledger = health.prepare(directory);
    const bool existed = fs::exists(ledger);
    subprocess::Command command = shop_program::command(directory.path(), "");
    command.arguments = {"check"};
    if (health.fromEnvironment) {
        command.environment.emplace_back("SHOP_ORDERS", ledger);
    } else {
        command.arguments.insert(command.arguments.end(), {"--orders", ledger});
    }
    const subprocess::Outcome outcome = subprocess::run(command);

    EXPECT_EQ(outcome.exitStatus, health.exitStatus) << outcome.standardOutput;
    if (health.output) {
        EXPECT_EQ(outcome.standardOutput, health.output(ledger));
    } else {
        EXPECT_EQ(outcome.standardOutput.rfind("ledger: SQLite " + ledger + "\ntakes orders: no: " +
                                                   ledger + ": " + health.reason,
                                               0),
                  0U)
            << outcome.standardOutput;
        EXPECT_EQ(std::count(outcome.standardOutput.begin(), outcome.standardOutput.end(), '\n'), 2)
            << outcome.standardOutput;
    }
    EXPECT_EQ(outcome.standardError, "");
    EXPECT_EQ(fs::exists(ledger), existed);
}

INSTANTIATE_TEST_SUITE_P(Table, SqliteHealth, ::testing::ValuesIn(healthCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A port that takes connections and never says a word.
class SilentServer {
  public:
    SilentServer() : socketDescriptor(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        auto *generic = reinterpret_cast<sockaddr *>(&address);
        if (bind(socketDescriptor, generic, length) == 0 && listen(socketDescriptor, 8) == 0 &&
            getsockname(socketDescriptor, generic, &length) == 0) {
            listeningPort = ntohs(address.sin_port);
        }
    }
    ~SilentServer() { close(socketDescriptor); }
    SilentServer(const SilentServer &) = delete;
    SilentServer &operator=(const SilentServer &) = delete;

    int port() const { return listeningPort; }

  private:
    int socketDescriptor;
    int listeningPort = 0;
};

struct ServerCase {
    const char *name;
    // The location for a silent server's port.
    std::function<std::string(int port)> location;
    // How the location is shown.
    std::function<std::string(int port)> shown;
    double mostSeconds;
};

void PrintTo(const ServerCase &server, std::ostream *out) {
    *out << server.name;
}

// The ledger's deadline is ten seconds; a refused connection fails at once.
const ServerCase serverCases[] = {
    {"RefusedConnection",
     [](int) { return std::string("postgresql://nobody:s3cret@127.0.0.1:1/x"); },
     [](int) { return std::string("postgresql://nobody:***@127.0.0.1:1/x"); }, 5},
    {"ServerThatNeverAnswers",
     [](int port) { return "postgresql://nobody:s3cret@127.0.0.1:" + std::to_string(port) + "/x"; },
     [](int port) { return "postgresql://nobody:***@127.0.0.1:" + std::to_string(port) + "/x"; },
     15},
};

class UnreachableServer : public ::testing::TestWithParam<ServerCase> {};

TEST_P(UnreachableServer, CannotTakeOrdersAndIsToldWithinTheDeadlineWithoutThePassword) {
    const ServerCase &server = GetParam();
    SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    ScratchDirectory directory;
    subprocess::Command command = shop_program::command(directory.path(), "");
    command.arguments = {"check", "--orders", server.location(silent.port())};
    const subprocess::Outcome outcome = subprocess::run(command);

    EXPECT_EQ(outcome.exitStatus, 1);
    const std::string shown = server.shown(silent.port());
    EXPECT_EQ(outcome.standardOutput.rfind("ledger: PostgreSQL " + shown + "\ntakes orders: no: " +
                                               shown + ": cannot be opened",
                                           0),
              0U)
        << outcome.standardOutput;
    EXPECT_EQ(std::count(outcome.standardOutput.begin(), outcome.standardOutput.end(), '\n'), 2)
        << outcome.standardOutput;
    EXPECT_EQ((outcome.standardOutput + outcome.standardError).find("s3cret"), std::string::npos);
    EXPECT_LT(outcome.seconds, server.mostSeconds);
}

INSTANTIATE_TEST_SUITE_P(Table, UnreachableServer, ::testing::ValuesIn(serverCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct UsageCase {
    const char *name;
    std::vector<std::string> arguments;
    std::string error;
};

void PrintTo(const UsageCase &usage, std::ostream *out) {
    *out << usage.name;
}

const UsageCase usageCases[] = {
    {"OrdersWithoutALocation",
     {"check", "--orders"},
     "shop: --orders: 1 required PATH missing (see 'shop --help')\n"},
    {"EmptyLocation",
     {"check", "--orders", ""},
     "shop: check: no ledger is named; give --orders PATH or set SHOP_ORDERS\n"},
    {"LocationOfAnotherScheme", {"check", "--orders", "mysql://u:s3cret@h/d"}, ""},
    {"StrayArgument",
     {"check", "--orders", "postgresql://u:s3cret@h/d", "extra"},
     "shop: the following argument was not expected: extra (see 'shop --help')\n"},
};

class HealthUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(HealthUsage, IsAUsageErrorOnOneLineWithoutThePassword) {
    const UsageCase &usage = GetParam();
    ScratchDirectory directory;
    subprocess::Command command = shop_program::command(directory.path(), "");
    command.arguments = usage.arguments;
    const subprocess::Outcome outcome = subprocess::run(command);

    EXPECT_EQ(outcome.exitStatus, 2);
    EXPECT_EQ(outcome.standardOutput, "");
    if (!usage.error.empty()) {
        EXPECT_EQ(outcome.standardError, usage.error);
    }
    EXPECT_EQ(std::count(outcome.standardError.begin(), outcome.standardError.end(), '\n'), 1)
        << outcome.standardError;
    EXPECT_EQ(outcome.standardError.find("s3cret"), std::string::npos) << outcome.standardError;
}

INSTANTIATE_TEST_SUITE_P(Table, HealthUsage, ::testing::ValuesIn(usageCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
