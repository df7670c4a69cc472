// The operator's log in a file, written by the real shop: it holds every
// problem that the shop reports on standard error without one, its start,
// the session's start and end with the peer that SSH_CONNECTION names, each
// failed login and checkout, and an order left open, and never a customer's
// details, a username or password typed, or an SSH_CONNECTION that is not an
// address and a port; standard error then stays empty and standard output
// is what it is without a log. A session that outlives a rotation of the log
// writes each line to the file the path names at that moment, and a line
// that cannot be written is counted in the next one that can.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ScratchDirectory.h"
#include "ShopProgram.h"

namespace {

const std::string clothing = "Jacket JK-200 49.99 L Outerwear\n";
const std::string weapon = "Crossbow CB-80 329.99 Hunting\n";
const std::string gear = "WaterBottle WB-1 12.5 Bottle 5y\n";
const std::string password = "s3cret-Pass";
const std::string customerName = "Anna Smith";
const std::string customerAddress = "1 Main Street";
const std::string login = "user\n" + password + "\n" + customerName + "\n" + customerAddress + "\n";
const std::string twoProductsCheckedOut = login + "a\n0\na\n2\nc\nexit\n";
const std::string typedUsername = "mallory";
const std::string typedPassword = "guess-Word";
const std::string wrongLogin = typedUsername + "\n" + typedPassword + "\n";
// Whatever SSH_CONNECTION holds that is not an address and a port holds
// this, which the log must not quote.
const std::string hostile = "hostile";
const char *const sshConnection = "192.0.2.7 52814 192.0.2.1 22";
const std::string fromPeer = "from 192.0.2.7 port 52814";
const std::string startLine =
    "info: shop " SHOP_VERSION
    " started; catalogue: clothing.dat 1 product, weapon.dat 1 product, survivalgear.dat 1 "
    "product; ledger: ";
const std::string localStart = "info: session start: local";
const std::string localEnd = "info: session end: local";

// The ledger's fsync fails from outside, through strace, so that a checkout
// cannot be recorded while the ledger opened fine.
const std::string unknownAfterTheFlush =
    "orders.db: the outcome of an order is unknown after an I/O error at the flush of the "
    "order's commit (disk I/O error), and sending it again failed (disk I/O error); this shop "
    "takes no other checkout on the ledger until a commit succeeds in its place: check out "
    "again once the disk is sound";
const std::string flushFailed = "error: " + unknownAfterTheFlush;
const std::string stillUnknown = "notice: " + unknownAfterTheFlush;
const std::string leftUnsettled =
    "error: checkout left by its customer (end of input): still unknown, checkout key <key>";
const std::vector<std::string> failingSync = {
    "-o", "/dev/null", "-e", "trace=fsync,fdatasync", "-e", "inject=fsync,fdatasync:error=EIO"};

struct LogCase {
    const char *name;
    // The catalogue files in the working directory; a null one is missing.
    const char *weaponFile;
    // In the working directory; empty for no ledger. An existing ledger is
    // made by a first shop before the case runs.
    std::string ordersLocation;
    bool ledgerExists;
    bool syncFails;
    // Null to leave SSH_CONNECTION unset.
    const char *sshConnection;
    std::string input;
    int status;
    // The log's lines without their time and process id.
    std::vector<std::string> lines;
};

void PrintTo(const LogCase &logCase, std::ostream *out) {
    *out << logCase.name;
}

const LogCase logCases[] = {
    {"CheckoutWithoutLedger",
     weapon.c_str(),
     "",
     false,
     false,
     nullptr,
     twoProductsCheckedOut,
     0,
     {startLine + "none", localStart,
      "info: checkout: invoice 1000, 2 products, total 62.49 (no ledger)", localEnd}},
    {"CheckoutRecordedInALedger",
     weapon.c_str(),
     "orders.db",
     true,
     false,
     nullptr,
     twoProductsCheckedOut,
     0,
     {startLine + "orders.db", localStart, "info: checkout: invoice 1000, 2 products, total 62.49",
      localEnd}},
    {"CatalogueProblemBeforeTheStart",
     nullptr,
     "",
     false,
     false,
     nullptr,
     "exit\n",
     0,
     {"warning: weapon.dat: cannot be opened: No such file or directory",
      "info: shop " SHOP_VERSION
      " started; catalogue: clothing.dat 1 product, weapon.dat 0 products, survivalgear.dat 1 "
      "product; ledger: none",
      localStart, localEnd}},
    // A shop that cannot start has no session.
    {"LedgerThatCannotBeOpened",
     weapon.c_str(),
     "folder",
     false,
     false,
     sshConnection,
     "exit\n",
     1,
     {"error: folder: is a directory, not a ledger file"}},
    {"CheckoutThatCannotBeRecorded",
     weapon.c_str(),
     "orders.db",
     true,
     true,
     nullptr,
     login + "a\n0\nc\ne\nexit\n",
     0,
     {startLine + "orders.db", localStart,
      "notice: orders.db: the order whose outcome is unknown is checkout key <key>", flushFailed,
      // The cancel, the e of exit and the end of input each ask again.
      stillUnknown, stillUnknown, stillUnknown, leftUnsettled,
      "info: customer left with an order open: 1 product", localEnd}},
    {"FailedLoginsAreCountedFromThePeer",
     weapon.c_str(),
     "",
     false,
     false,
     sshConnection,
     wrongLogin + "user\n" + typedPassword + "\n" + login + "c\nexit\n",
     0,
     {startLine + "none", "info: session start: " + fromPeer,
      "info: login failed: 1 in this session, " + fromPeer,
      "info: login failed: 2 in this session, " + fromPeer,
      "info: checkout: invoice 1000, 0 products, total 0 (no ledger)",
      "info: session end: " + fromPeer}},
    {"AnIpv6PeerIsNamedAsSshdNamesIt",
     weapon.c_str(),
     "",
     false,
     false,
     "2001:db8::7 52814 2001:db8::1 22",
     "exit\n",
     0,
     {startLine + "none", "info: session start: from 2001:db8::7 port 52814",
      "info: session end: from 2001:db8::7 port 52814"}},
    {"ACustomerWhoLeavesMidDialogueLeavesTheOrderOpen",
     weapon.c_str(),
     "",
     false,
     false,
     sshConnection,
     login + "a\n0\na\n2\n",
     0,
     {startLine + "none", "info: session start: " + fromPeer,
      "info: customer left with an order open: 2 products", "info: session end: " + fromPeer}},
    {"ACustomerWhoLeavesAtTheLoginLeavesNoOrder",
     weapon.c_str(),
     "",
     false,
     false,
     nullptr,
     login + "e\n" + wrongLogin,
     0,
     {startLine + "none", localStart, "info: login failed: 1 in this session, local", localEnd}},
};

// SSH_CONNECTION values that are not a client's address and port.
const char *const unreadablePeers[] = {
    "",
    "hostile",
    "192.0.2.7",
    "hostile 52814 192.0.2.1 22",
    "192.0.2.7 hostile 192.0.2.1 22",
    "192.0.2.7 65536 192.0.2.1 22",
    "192.0.2.700 52814 192.0.2.1 22",
    "192.0.2.7\x1b[2Jhostile 52814 192.0.2.1 22",
};

const std::regex linePrefix(
    R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ shop\[[0-9]+\]: (?=(error|warning|notice|info): ))");

// Each run chooses checkout keys of its own.
std::string withoutKeys(const std::string &text) {
    static const std::regex key("[0-9a-f]{32}");
    return std::regex_replace(text, key, "<key>");
}

std::string contentsOf(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return withoutKeys(contents.str());
}

// The lines of the log at `path` without their time and process id, each
// checked for the prefix.
std::vector<std::string> logLines(const std::string &path) {
    std::istringstream log(contentsOf(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) {
        std::smatch prefix;
        EXPECT_TRUE(std::regex_search(line, prefix, linePrefix)) << line;
        lines.push_back(line.substr(static_cast<std::size_t>(prefix.length(0))));
    }
    return lines;
}

void layOutCatalogue(const ScratchDirectory &directory, const char *weaponFile) {
    directory.writeFile("clothing.dat", clothing);
    directory.writeFile("survivalgear.dat", gear);
    if (weaponFile != nullptr) {
        directory.writeFile("weapon.dat", weaponFile);
    }
}

// Each case runs once without a log and once with one, each in a directory of
// its own that starts out the same.
class LogTest : public ::testing::TestWithParam<LogCase> {
  protected:
    void SetUp() override {
        const LogCase &logCase = GetParam();
        if (logCase.syncFails && !std::filesystem::exists(strace)) {
            if (std::getenv("CI") != nullptr && std::string(std::getenv("CI")) == "true") {
                FAIL() << strace << " is missing";
            }
            GTEST_SKIP() << strace << " is missing: it injects the ledger's fault";
        }
        for (const ScratchDirectory *directory : {&plain, &logged}) {
            std::filesystem::create_directory(directory->path() + "/folder");
            layOutCatalogue(*directory, logCase.weaponFile);
            if (logCase.ledgerExists) {
                ASSERT_EQ(
                    run(*directory, {"--orders", logCase.ordersLocation}, "exit\n").exitStatus, 0);
            }
        }
    }

    subprocess::Outcome run(const ScratchDirectory &directory,
                            const std::vector<std::string> &options, const std::string &input,
                            bool syncFails = false, const char *peer = nullptr) {
        subprocess::Command shop =
            shop_program::command(directory.path(), input, {{"SHOP_PASSWORD", password}});
        if (peer != nullptr) {
            shop.environment.emplace_back("SSH_CONNECTION", peer);
        }
        shop.arguments = options;
        if (syncFails) {
            shop.arguments.insert(shop.arguments.begin(), shop.program);
            shop.arguments.insert(shop.arguments.begin(), failingSync.begin(), failingSync.end());
            shop.program = strace;
            // A shop built with the sanitizers cannot check for leaks while it
            // is traced; the rest of its checks go on.
            shop.environment.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
        }
        return subprocess::run(shop);
    }

    const std::string strace = "/usr/bin/strace";
    ScratchDirectory plain;
    ScratchDirectory logged;
};

TEST_P(LogTest, HoldsWhatStandardErrorWouldAndNothingOfTheCustomer) {
    const LogCase &logCase = GetParam();
    std::vector<std::string> options;
    if (!logCase.ordersLocation.empty()) {
        options = {"--orders", logCase.ordersLocation};
    }
    subprocess::Outcome withoutLog =
        run(plain, options, logCase.input, logCase.syncFails, logCase.sshConnection);
    options.insert(options.end(), {"--log", "shop.log"});
    subprocess::Outcome withLog =
        run(logged, options, logCase.input, logCase.syncFails, logCase.sshConnection);
    std::string logPath = logged.path() + "/shop.log";

    EXPECT_EQ(withLog.exitStatus, logCase.status);
    EXPECT_EQ(withoutLog.exitStatus, logCase.status);
    EXPECT_EQ(withLog.standardOutput, withoutLog.standardOutput);
    EXPECT_EQ(withLog.standardError, "");
    std::vector<std::string> lines = logLines(logPath);
    std::istringstream errors(withoutKeys(withoutLog.standardError));
    for (std::string error; std::getline(errors, error);) {
        if (error.rfind("shop: ", 0) == 0) {
            std::string text = error.substr(6);
            EXPECT_TRUE(contentsOf(logPath).find(": " + text + "\n") != std::string::npos)
                << "not in the log: " << error;
        }
    }
    if (!logCase.lines.empty()) {
        EXPECT_EQ(lines, logCase.lines);
    }
    for (const std::string &secret :
         {password, customerName, customerAddress, typedUsername, typedPassword}) {
        EXPECT_EQ(contentsOf(logPath).find(secret), std::string::npos) << secret;
    }
    struct stat status {};
    ASSERT_EQ(stat(logPath.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600U);
}

INSTANTIATE_TEST_SUITE_P(Table, LogTest, ::testing::ValuesIn(logCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LogChoiceTest, TheOptionWinsOverTheVariable) {
    ScratchDirectory directory;
    subprocess::Command shop =
        shop_program::command(directory.path(), "exit\n", {{"SHOP_LOG", "from-variable.log"}});
    shop.arguments = {"--log", "from-option.log"};
    subprocess::Outcome outcome = subprocess::run(shop);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_TRUE(std::filesystem::exists(directory.path() + "/from-option.log"));
    EXPECT_FALSE(std::filesystem::exists(directory.path() + "/from-variable.log"));
}

TEST(LogChoiceTest, ALogThatCannotBeOpenedStopsTheStart) {
    ScratchDirectory directory;
    subprocess::Command shop = shop_program::command(directory.path(), "exit\n");
    shop.arguments = {"--log", "no-such-folder/shop.log"};
    subprocess::Outcome outcome = subprocess::run(shop);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.standardOutput, "");
    EXPECT_EQ(outcome.standardError,
              "shop: log: cannot open no-such-folder/shop.log: No such file or directory\n");
}

// A FIFO that nobody reads would hold up every write; the shop does not
// start on it instead of hanging.
TEST(LogChoiceTest, AFifoWithoutAReaderStopsTheStart) {
    ScratchDirectory directory;
    ASSERT_EQ(mkfifo((directory.path() + "/fifo").c_str(), 0600), 0);
    subprocess::Command shop = shop_program::command(directory.path(), "exit\n");
    shop.arguments = {"--log", "fifo"};
    subprocess::Outcome outcome = subprocess::run(shop);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.standardOutput, "");
    EXPECT_EQ(outcome.standardError, "shop: log: cannot open fifo: No such device or address\n");
}

// Two shops append their checkouts to one log at once; every line stays
// whole.
TEST(LogChoiceTest, ShopsAppendingAtOnceKeepEveryLineWhole) {
    ScratchDirectory directory;
    layOutCatalogue(directory, weapon.c_str());
    std::string checkouts;
    for (int round = 0; round < 50; ++round) {
        checkouts += "user\n123\nA\nB\nc\n";
    }
    subprocess::Command shop = shop_program::command(directory.path(), checkouts + "exit\n");
    shop.arguments = {"--log", "shop.log"};
    subprocess::Child first = subprocess::start(shop);
    subprocess::Child second = subprocess::start(shop);
    EXPECT_EQ(first.wait().exitStatus, 0);
    EXPECT_EQ(second.wait().exitStatus, 0);
    std::vector<std::string> lines = logLines(directory.path() + "/shop.log");
    // Each shop's start, session start and end, and its 50 checkouts.
    EXPECT_EQ(lines.size(), 2U * 53U);
}

// How a rotation moves the log away while a shop has it open.
enum class Rotation {
    // Renamed to shop.log.1, then shop.log.2; the shop's next line creates
    // the file.
    renamed,
    // Renamed, and a new file made at once, as logrotate's `create` does:
    // the shop appends to it, and it keeps its mode.
    renamedAndCreated,
    removed,
    // The real logrotate -f, with a configuration and a state file of the
    // test's own.
    logrotate,
};

struct RotationCase {
    const char *name;
    Rotation rotation;
    // Where the session's lines are once both rotations are done: those
    // before the first, the checkout between them and the session's end
    // after the second; empty where they are gone with a removed file.
    std::array<const char *, 3> files;
    // Of shop.log at the end.
    mode_t mode;
};

void PrintTo(const RotationCase &rotationCase, std::ostream *out) {
    *out << rotationCase.name;
}

const RotationCase rotationCases[] = {
    {"Renamed", Rotation::renamed, {"shop.log.1", "shop.log.2", "shop.log"}, 0600},
    {"RenamedAndCreated",
     Rotation::renamedAndCreated,
     {"shop.log.1", "shop.log.2", "shop.log"},
     0640},
    {"Removed", Rotation::removed, {"", "", "shop.log"}, 0600},
    {"Logrotate", Rotation::logrotate, {"shop.log.2", "shop.log.1", "shop.log"}, 0600},
};

const char *const logrotate = "/usr/sbin/logrotate";

bool onCi() {
    const char *ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

std::size_t countOf(const std::string &text, const std::string &part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// A shop whose session goes on while its log is rotated twice: once after
// the banner, once after a checkout.
class RotationTest : public ::testing::TestWithParam<RotationCase> {
  protected:
    void SetUp() override {
        if (GetParam().rotation == Rotation::logrotate && !std::filesystem::exists(logrotate)) {
            if (onCi()) {
                FAIL() << logrotate << " is missing (scripts/install-deps.sh)";
            }
            GTEST_SKIP() << logrotate
                         << " is missing (scripts/install-deps.sh): it rotates the log";
        }
        layOutCatalogue(directory, weapon.c_str());
        directory.writeFile("logrotate.conf", directory.path() +
                                                  "/shop.log {\n"
                                                  "    rotate 5\n"
                                                  "    create 0600\n"
                                                  "    missingok\n"
                                                  "}\n");
    }

    void rotate(int round) {
        const std::string log = directory.path() + "/shop.log";
        const std::string rotated = log + "." + std::to_string(round);
        switch (GetParam().rotation) {
            case Rotation::renamed:
                std::filesystem::rename(log, rotated);
                break;
            case Rotation::renamedAndCreated:
                std::filesystem::rename(log, rotated);
                directory.writeFile("shop.log", "");
                ASSERT_EQ(chmod(log.c_str(), 0640), 0);
                break;
            case Rotation::removed:
                std::filesystem::remove(log);
                break;
            case Rotation::logrotate: {
                subprocess::Command rotation;
                rotation.program = logrotate;
                rotation.arguments = {"-f", "-s", directory.path() + "/logrotate.state",
                                      directory.path() + "/logrotate.conf"};
                subprocess::Outcome outcome = subprocess::run(rotation);
                ASSERT_EQ(outcome.exitStatus, 0) << outcome.standardError;
                break;
            }
        }
    }

    ScratchDirectory directory;
};

TEST_P(RotationTest, EveryLineGoesToTheFileThePathNamesThen) {
    const RotationCase &rotationCase = GetParam();
    subprocess::Command shop =
        shop_program::command(directory.path(), "", {{"SHOP_PASSWORD", password}});
    shop.arguments = {"--log", "shop.log"};
    shop.inputStaysOpen = true;
    subprocess::Child child = subprocess::start(shop);
    ASSERT_TRUE(child.waitForOutput("Username > "));
    rotate(1);
    child.type(login + "c\n");
    ASSERT_TRUE(child.waitForOutputWhere(
        [](const std::string &output) { return countOf(output, "Username > ") == 2; }));
    rotate(2);
    child.type("exit\n");
    subprocess::Outcome outcome = child.wait();
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.standardError, "");

    const std::vector<std::string> parts[] = {
        {startLine + "none", localStart},
        {"info: checkout: invoice 1000, 0 products, total 0 (no ledger)"},
        {localEnd}};
    for (std::size_t part = 0; part < rotationCase.files.size(); ++part) {
        const std::string file = rotationCase.files.at(part);
        if (!file.empty()) {
            EXPECT_EQ(logLines(directory.path() + "/" + file), parts[part]) << file;
        }
    }
    struct stat status {};
    ASSERT_EQ(stat((directory.path() + "/shop.log").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, rotationCase.mode);
}

INSTANTIATE_TEST_SUITE_P(Table, RotationTest, ::testing::ValuesIn(rotationCases),
                         [](const auto &info) { return std::string(info.param.name); });

// What happens to the log's folder while the shop runs, and the lines the
// log then holds at the end.
struct LostLinesCase {
    const char *name;
    // "logs/shop.log" is written before the first change and after the
    // second; a checkout's line comes between them.
    void (*first)(const std::string &logs);
    void (*second)(const std::string &logs);
    std::vector<std::string> lines;
};

void PrintTo(const LostLinesCase &lostCase, std::ostream *out) {
    *out << lostCase.name;
}

const LostLinesCase lostLinesCases[] = {
    {"TheFolderIsGoneForAWhile",
     [](const std::string &logs) { std::filesystem::remove_all(logs); },
     [](const std::string &logs) { std::filesystem::create_directory(logs); },
     {"warning: log: 1 line before this one could not be written (No such file or directory)",
      localEnd}},
    {"AFolderStandsAtThePathForAWhile",
     [](const std::string &logs) {
         std::filesystem::remove(logs + "/shop.log");
         std::filesystem::create_directory(logs + "/shop.log");
     },
     [](const std::string &logs) { std::filesystem::remove(logs + "/shop.log"); },
     {"warning: log: 1 line before this one could not be written (Is a directory)", localEnd}},
};

class LostLinesTest : public ::testing::TestWithParam<LostLinesCase> {};

TEST_P(LostLinesTest, AreCountedInTheNextLineWritten) {
    const LostLinesCase &lostCase = GetParam();
    ScratchDirectory directory;
    layOutCatalogue(directory, weapon.c_str());
    const std::string logs = directory.path() + "/logs";
    std::filesystem::create_directory(logs);
    subprocess::Command shop =
        shop_program::command(directory.path(), "", {{"SHOP_PASSWORD", password}});
    shop.arguments = {"--log", "logs/shop.log"};
    shop.inputStaysOpen = true;
    subprocess::Child child = subprocess::start(shop);
    ASSERT_TRUE(child.waitForOutput("Username > "));
    lostCase.first(logs);
    child.type(login + "c\n");
    ASSERT_TRUE(child.waitForOutputWhere(
        [](const std::string &output) { return countOf(output, "Username > ") == 2; }));
    lostCase.second(logs);
    child.type("exit\n");
    subprocess::Outcome outcome = child.wait();
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.standardError, "");
    EXPECT_EQ(logLines(logs + "/shop.log"), lostCase.lines);
    struct stat status {};
    ASSERT_EQ(stat((logs + "/shop.log").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600U);
}

INSTANTIATE_TEST_SUITE_P(Table, LostLinesTest, ::testing::ValuesIn(lostLinesCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A log whose every write fails costs the customer nothing and shows them
// nothing.
TEST(LostLinesTest, ALogThatTakesNoLineLeavesTheDialogueAsItIs) {
    ScratchDirectory directory;
    layOutCatalogue(directory, weapon.c_str());
    const std::string input = login + "c\nexit\n";
    subprocess::Outcome withoutLog =
        shop_program::run(directory.path(), input, {{"SHOP_PASSWORD", password}});
    subprocess::Command shop =
        shop_program::command(directory.path(), input, {{"SHOP_PASSWORD", password}});
    shop.arguments = {"--log", "/dev/full"};
    subprocess::Outcome outcome = subprocess::run(shop);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.standardError, "");
    EXPECT_EQ(outcome.standardOutput, withoutLog.standardOutput);
}

class UnreadablePeerTest : public ::testing::TestWithParam<const char *> {};

TEST_P(UnreadablePeerTest, IsNotQuoted) {
    ScratchDirectory directory;
    layOutCatalogue(directory, weapon.c_str());
    subprocess::Command shop =
        shop_program::command(directory.path(), "exit\n", {{"SSH_CONNECTION", GetParam()}});
    shop.arguments = {"--log", "shop.log"};
    EXPECT_EQ(subprocess::run(shop).exitStatus, 0);
    std::vector<std::string> lines = logLines(directory.path() + "/shop.log");
    EXPECT_EQ(lines,
              (std::vector<std::string>{startLine + "none",
                                        "info: session start: from an unreadable SSH_CONNECTION",
                                        "info: session end: from an unreadable SSH_CONNECTION"}));
    EXPECT_EQ(contentsOf(directory.path() + "/shop.log").find(hostile), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, UnreadablePeerTest, ::testing::ValuesIn(unreadablePeers));

}  // namespace
