// The SQLite ledger on real files: what it keeps, and each way it can fail at
// the start or at a checkout without recording half an order or using up an
// invoice number.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LedgerSamples.h"
#include "ReadOnlyFiles.h"
#include "ScratchDirectory.h"
#include "SmallFileSystem.h"
#include "ledger/sqlite/SqliteHandles.h"
#include "ledger/sqlite/SqliteLedger.h"

namespace {

namespace fs = std::filesystem;

using ledger_samples::describeAll;

// The bytes of the file at `path`, or a mark for a file that is not there.
std::string snapshot(const std::string &path) {
    if (!fs::is_regular_file(path)) {
        return fs::exists(path) ? "<not a file>" : "<missing>";
    }
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

SqliteConnection connectDirectly(const std::string &path) {
    sqlite3 *opened = nullptr;
    sqlite3_open_v2(path.c_str(), &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    return SqliteConnection(opened);
}

void executeDirectly(const std::string &path, const char *sql) {
    SqliteConnection connection = connectDirectly(path);
    ASSERT_EQ(sqlite3_exec(connection.get(), sql, nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(connection.get());
}

void createLedgerWithOneOrder(const std::string &path) {
    SqliteLedger ledger(path);
    ASSERT_TRUE(ledger.open(LedgerAccess::createWhenMissing).ok());
    int invoice = 0;
    ASSERT_TRUE(ledger.record(ledger_samples::twoProducts("Ann"), invoice).ok());
}

// It holds names and addresses.
TEST(SqliteLedger, ANewLedgerFileIsForItsOwnerOnly) {
    ScratchDirectory directory;
    std::string path = directory.path() + "/orders.ledger";
    SqliteLedger ledger(path);
    ASSERT_TRUE(ledger.open(LedgerAccess::createWhenMissing).ok());
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(SqliteLedger, InMemoryNumbersFrom1000AndWritesNoFile) {
    ScratchDirectory directory;
    fs::path previous = fs::current_path();
    fs::current_path(directory.path());
    SqliteLedger ledger(SqliteLedger::inMemory);
    ASSERT_TRUE(ledger.open(LedgerAccess::createWhenMissing).ok());
    int first = 0;
    int second = 0;
    EXPECT_TRUE(ledger.record(ledger_samples::twoProducts("Ann"), first).ok());
    EXPECT_TRUE(ledger.record(ledger_samples::twoProducts("Bob"), second).ok());
    EXPECT_EQ(first, 1000);
    EXPECT_EQ(second, 1001);
    EXPECT_TRUE(fs::is_empty(directory.path()));
    fs::current_path(previous);
}

// Shops that start at once on a ledger file that is there but empty, as a
// file made ready for the shop is, create its tables once and share it.
TEST(SqliteLedger, ShopsStartingAtOnceOnAnEmptyFileGiveItItsTablesOnceAndShareIt) {
    constexpr int shops = 16;
    ScratchDirectory directory;
    std::string path = directory.path() + "/orders.ledger";
    std::ofstream(path).close();
    const ledger_samples::StartsAtOnce started = ledger_samples::startAtOnce(shops, path);
    EXPECT_EQ(started.messages, std::set<std::string>{""});
    EXPECT_EQ(started.invoices, ledger_samples::invoicesFrom1000(shops));
}

// A ledger that is not yet in write-ahead-log mode, as a new one is while
// the shop that created it switches it over, is switched once the shop
// writing to it is done, however that shop holds the lock.
// While it lives, SQLite's error log tells it when a statement whose text
// holds `part`, of any connection in this process, gave up because the file
// was locked. REQUIRES: no connection is open when it is made or goes.
class LockedStatementWatch {
  public:
    explicit LockedStatementWatch(std::string part) : wanted(std::move(part)) {
        logTo(report, this);
    }
    ~LockedStatementWatch() { logTo(nullptr, nullptr); }
    LockedStatementWatch(const LockedStatementWatch &) = delete;
    LockedStatementWatch &operator=(const LockedStatementWatch &) = delete;

    // Returns true once such a statement was refused; false if none was
    // within a patience that only guards against a hang.
    bool waitForOne() {
        return seen.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    }

  private:
    using Callback = void (*)(void *, int, const char *);

    // The log can only be set while SQLite is shut down.
    static void logTo(Callback callback, void *watch) {
        sqlite3_shutdown();
        sqlite3_config(SQLITE_CONFIG_LOG, callback, watch);
        sqlite3_initialize();
    }

    static void report(void *watch, int code, const char *message) {
        auto *self = static_cast<LockedStatementWatch *>(watch);
        if ((code & 0xff) == SQLITE_BUSY &&
            std::string(message).find(self->wanted) != std::string::npos &&
            !self->reported.exchange(true)) {
            self->seen.set_value();
        }
    }

    const std::string wanted;
    std::atomic<bool> reported{false};
    std::promise<void> seen;
};

TEST(SqliteLedger, SwitchingAFileToWriteAheadLogWaitsForAShopThatWrites) {
    LockedStatementWatch switchRefused("journal_mode = WAL");
    ScratchDirectory directory;
    std::string path = directory.path() + "/orders.ledger";
    createLedgerWithOneOrder(path);
    executeDirectly(path, "PRAGMA journal_mode = DELETE");
    SqliteConnection writer = connectDirectly(path);
    // Its commit waits, as a shop's does, for the moments in which the
    // opening shop reads the file between its attempts.
    sqlite3_busy_timeout(writer.get(), 10000);
    ASSERT_EQ(sqlite3_exec(writer.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::future<std::string> opened = std::async(std::launch::async, [&path] {
        return SqliteLedger(path).open(LedgerAccess::createWhenMissing).message();
    });
    // The shop has met the lock once its switch was refused for it.
    ASSERT_TRUE(switchRefused.waitForOne()) << "the shop never met the lock";
    ASSERT_EQ(sqlite3_exec(writer.get(), "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(writer.get());
    EXPECT_EQ(opened.get(), "");
}

enum class Preparation {
    nothing,
    folder,
    textFile,
    otherDatabase,
    foreignVersion1,
    readOnlyFolder,
    secondName,
    fifo,
    socket,
    danglingLink,
};

struct StartFailure {
    const char *name;
    LedgerAccess access;
    // The ledger path, relative to the scratch directory.
    const char *path;
    Preparation preparation;
    // What the message says after the path and ": ", with {folder} for the
    // scratch directory.
    const char *problem;
};

void PrintTo(const StartFailure &failure, std::ostream *out) {
    *out << failure.name;
}

const StartFailure startFailures[] = {
    {"MissingFolder", LedgerAccess::createWhenMissing, "no-such-folder/orders.ledger",
     Preparation::nothing, "cannot be created: No such file or directory"},
    {"Directory", LedgerAccess::createWhenMissing, "orders.ledger", Preparation::folder,
     "is a directory, not a ledger file"},
    {"TextFile", LedgerAccess::createWhenMissing, "orders.ledger", Preparation::textFile,
     "cannot be read as a ledger: file is not a database"},
    {"OtherDatabase", LedgerAccess::createWhenMissing, "orders.ledger", Preparation::otherDatabase,
     "is not a shop ledger"},
    {"ForeignSchemaOfVersion1", LedgerAccess::createWhenMissing, "orders.ledger",
     Preparation::foreignVersion1,
     "is not a shop ledger: it says ledger schema 1, but it lacks table invoice_counter"},
    {"ForeignSchemaOfVersion1ForReading", LedgerAccess::existingOnly, "orders.ledger",
     Preparation::foreignVersion1,
     "is not a shop ledger: it says ledger schema 1, but it lacks table invoice_counter"},
    {"ReadOnlyFolder", LedgerAccess::createWhenMissing, "orders.ledger",
     Preparation::readOnlyFolder,
     "cannot be used: its folder {folder} is read-only for this shop (owner root, mode 0700), "
     "and the shop keeps the ledger's -wal and -shm files there"},
    {"NewLedgerInAReadOnlyFolder", LedgerAccess::createWhenMissing, "orders.ledger",
     Preparation::nothing, ""},
    {"SecondName", LedgerAccess::createWhenMissing, "orders.ledger", Preparation::secondName,
     "has 2 names (hard links): shops that open it by different names would not see each "
     "other's locks; keep one name and remove the others"},
    {"Fifo", LedgerAccess::createWhenMissing, "orders.ledger", Preparation::fifo,
     "is a FIFO, not a ledger file"},
    {"FifoForReading", LedgerAccess::existingOnly, "orders.ledger", Preparation::fifo,
     "is a FIFO, not a ledger file"},
    {"Socket", LedgerAccess::createWhenMissing, "orders.ledger", Preparation::socket,
     "is a socket, not a ledger file"},
    {"DanglingSymbolicLink", LedgerAccess::createWhenMissing, "orders.ledger",
     Preparation::danglingLink, "is a symbolic link to gone.ledger, which does not exist"},
};

// Leaves a Unix socket's file at `path`, as a server that stopped would.
void bindSocket(const std::string &path) {
    int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    EXPECT_EQ(bind(listening, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    close(listening);
}

// What a folder holds, name and size each.
std::string listing(const std::string &folder) {
    std::set<std::string> entries;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
        entries.insert(entry.path().filename().string() + " " + snapshot(entry.path().string()));
    }
    std::string text;
    for (const std::string &entry : entries) {
        text += entry + "\n";
    }
    return text;
}

std::vector<std::string> madeReadOnly(Preparation preparation, const std::string &folder,
                                      const std::string &name) {
    if (preparation == Preparation::readOnlyFolder ||
        name == std::string("NewLedgerInAReadOnlyFolder")) {
        return {folder};
    }
    return {};
}

std::string expectedProblem(const StartFailure &failure, const std::string &folder) {
    std::string problem = failure.problem;
    if (std::string(failure.name) == "NewLedgerInAReadOnlyFolder") {
        problem =
            "cannot be created: its folder {folder} is read-only for this shop (owner root, "
            "mode 0700)";
    }
    std::size_t at = problem.find("{folder}");
    return at == std::string::npos ? problem : problem.replace(at, 8, folder);
}

void prepare(Preparation preparation, const std::string &path) {
    switch (preparation) {
        case Preparation::folder:
            fs::create_directory(path);
            break;
        case Preparation::textFile:
            std::ofstream(path) << std::string(40, 'x') << "\nJacket JK-200 49.99 L Outerwear\n";
            break;
        case Preparation::otherDatabase:
            executeDirectly(path, "CREATE TABLE notes (text TEXT)");
            break;
        case Preparation::foreignVersion1:
            executeDirectly(path, "CREATE TABLE notes (text TEXT); PRAGMA user_version = 1");
            break;
        case Preparation::secondName:
            createLedgerWithOneOrder(path);
            fs::create_hard_link(path, path + ".copy");
            break;
        case Preparation::fifo:
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            break;
        case Preparation::socket:
            bindSocket(path);
            break;
        case Preparation::danglingLink:
            fs::create_symlink("gone.ledger", path);
            break;
        case Preparation::readOnlyFolder:
            createLedgerWithOneOrder(path);
            break;
        case Preparation::nothing:
            break;
    }
}

class SqliteLedgerStart : public testing::TestWithParam<StartFailure> {};

TEST_P(SqliteLedgerStart, FailsWithTheReasonAndLeavesTheFileAlone) {
    const StartFailure &failure = GetParam();
    ScratchDirectory directory;
    std::string path = directory.path() + "/" + failure.path;
    prepare(failure.preparation, path);
    ReadOnlyFiles readOnly(madeReadOnly(failure.preparation, directory.path(), failure.name));
    ASSERT_TRUE(readOnly.ok()) << readOnly.why();
    if (failure.preparation == Preparation::readOnlyFolder && !readOnly.stopsOpenDescriptors()) {
        GTEST_SKIP() << "only the superuser can make a folder read-only for itself (chattr +i)";
    }
    std::string before = listing(directory.path());

    SqliteLedger ledger(path);
    LedgerStatus status = ledger.open(failure.access);

    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.message(), path + ": " + expectedProblem(failure, directory.path()));
    EXPECT_EQ(listing(directory.path()), before) << "nothing created, nothing changed";
}

INSTANTIATE_TEST_SUITE_P(Cases, SqliteLedgerStart, testing::ValuesIn(startFailures),
                         [](const auto &info) { return std::string(info.param.name); });

// A cause of failure, in place from its creation until it is destroyed.
using Cause = std::shared_ptr<void>;

Cause fillTheDisk(const SmallFileSystem *disk, const std::string &) {
    return disk->fill();
}

struct CheckoutFailure {
    const char *name;
    std::function<Cause(const SmallFileSystem *, const std::string &)> apply;
    const char *reason;
    // The ledger lives on a small file system of its own, which the cause
    // fills.
    bool onSmallFileSystem = false;
};

void PrintTo(const CheckoutFailure &failure, std::ostream *out) {
    *out << failure.name;
}

const CheckoutFailure checkoutFailures[] = {
    {"DiskFull", fillTheDisk, "the disk is full", true},
};

class SqliteLedgerCheckout : public testing::TestWithParam<CheckoutFailure> {};

TEST_P(SqliteLedgerCheckout, FailsWithoutATraceAndTheRetryGetsTheNextNumber) {
    ScratchDirectory directory;
    std::unique_ptr<SmallFileSystem> disk;
    std::string folder = directory.path();
    if (GetParam().onSmallFileSystem) {
        disk = std::make_unique<SmallFileSystem>();
        if (!disk->ok()) {
            GTEST_SKIP() << disk->why();
        }
        folder = disk->path();
    }
    std::string path = folder + "/orders.ledger";
    SqliteLedger ledger(path, 100);
    ASSERT_TRUE(ledger.open(LedgerAccess::createWhenMissing).ok());
    int invoice = 0;
    ASSERT_TRUE(ledger.record(ledger_samples::twoProducts("Ann"), invoice).ok());
    std::string before = describeAll(ledger);
    // Large enough to need new pages in the file.
    LedgerOrder retried = ledger_samples::twoProducts(std::string(20000, 'B'));
    {
        Cause cause = GetParam().apply(disk.get(), path);
        invoice = -1;
        LedgerStatus status = ledger.record(retried, invoice);
        EXPECT_FALSE(status.ok());
        EXPECT_EQ(status.message(), path + ": the order cannot be recorded: " + GetParam().reason);
        EXPECT_EQ(invoice, -1);
    }
    EXPECT_EQ(describeAll(ledger), before);
    ASSERT_TRUE(ledger.record(retried, invoice).ok());
    EXPECT_EQ(invoice, 1001);
    retried.invoiceNumber = 1001;
    retried.placedAt = "2026-12-23T00:00:00Z";
    EXPECT_EQ(describeAll(ledger), before + ledger_samples::describe(retried));
}

INSTANTIATE_TEST_SUITE_P(Cases, SqliteLedgerCheckout, testing::ValuesIn(checkoutFailures),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
