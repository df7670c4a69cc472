// The shop served over SSH as the deployment sets it up: a private sshd runs
// the shipped snippet, and the real ssh client, at a pseudo-terminal, is the
// customer's keyboard and screen.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ShopProgram.h"
#include "SshServer.h"
#include "TerminalSession.h"

namespace {

const std::string password = "over-ssh-Pw1";
const std::string customerName = "Anna Smith";
const std::string namePrompt = "Kindly provide your name for identification > ";
const std::string couldNotBeRecorded =
    "Your order could not be recorded and is still open: check out again, or type e to cancel.";

bool inCi() {
    const char *ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

std::string contentsOf(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// The one server of the suite, and a session of its client per customer.
class SshDeploymentTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server = new SshServer;
        whyNot = server->start(SHOP_SSHD_SNIPPET, SHOP_SAMPLE_CATALOGUE_DIR, password);
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        if (!whyNot.empty()) {
            if (inCi()) {
                FAIL() << whyNot;
            }
            GTEST_SKIP() << whyNot;
        }
    }

    // One customer's ssh client, and the shop that its session runs.
    struct Customer {
        TerminalSession session;
        pid_t shop = -1;
    };

    // Connects and waits for the shop's first prompt.
    static void connect(Customer &customer) {
        std::set<pid_t> before = server->runningShops();
        TerminalSession &session = customer.session;
        ASSERT_TRUE(session.start("/usr/bin/ssh", server->clientArguments(), "", {}));
        ASSERT_TRUE(session.waitFor("Username > ")) << session.shown();
        for (pid_t shop : server->runningShops()) {
            if (before.count(shop) == 0) {
                customer.shop = shop;
            }
        }
        ASSERT_GT(customer.shop, 0) << "no shop runs for the session";
    }

    // Logs in as the snippet's customer, and waits, before the password is
    // typed, until the far side's terminal no longer echoes.
    static void logIn(Customer &customer) {
        TerminalSession &session = customer.session;
        session.type("customer\r");
        ASSERT_TRUE(session.waitFor("Password > ")) << session.shown();
        ASSERT_TRUE(waitForSilence(customer.shop)) << "the shop's terminal went on echoing";
        std::size_t from = session.shown().size();
        session.type(password + "\r");
        ASSERT_TRUE(session.waitFor(namePrompt, from)) << session.shown();
        session.type(customerName + "\r1 Main Street\r");
        ASSERT_TRUE(session.waitFor("Option > ", from)) << session.shown();
    }

    // Waits until the terminal of `shop` no longer echoes.
    static bool waitForSilence(pid_t shop) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (!echoes(shop)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Whether the terminal on the standard input of process `shop` echoes.
    static bool echoes(pid_t shop) {
        std::string input = "/proc/" + std::to_string(shop) + "/fd/0";
        int terminal = open(input.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        termios settings{};
        bool echoing =
            terminal < 0 || tcgetattr(terminal, &settings) != 0 || (settings.c_lflag & ECHO) != 0;
        if (terminal >= 0) {
            close(terminal);
        }
        return echoing;
    }

    // Adds the first product and checks out. Returns the invoice number, or
    // -1 when the screen shows none (after saying that the order could not
    // be recorded, when `recorded` is false).
    static int checkOut(TerminalSession &session, bool recorded = true) {
        std::size_t from = session.shown().size();
        session.type("a\r0\rc\r");
        if (!recorded) {
            EXPECT_TRUE(session.waitFor(couldNotBeRecorded, from)) << session.shown();
            return -1;
        }
        if (!session.waitFor("Thank you for shopping", from)) {
            return -1;
        }
        std::smatch number;
        std::string shown = session.shown().substr(from);
        if (!std::regex_search(shown, number, std::regex("Invoice Number: ([0-9]+)"))) {
            return -1;
        }
        return std::stoi(number[1]);
    }

    static void leave(TerminalSession &session) {
        session.type("exit\r");
        EXPECT_EQ(session.waitForExit(), 0) << session.shown();
    }

    // The invoices recorded in the snippet's ledger, as `shop orders` lists
    // them.
    static std::vector<int> recordedInvoices() {
        subprocess::Command orders = shop_program::command("/", "");
        orders.arguments = {"orders", "--csv", "--orders", server->shopFolder() + "/orders.ledger"};
        subprocess::Outcome outcome = subprocess::run(orders);
        std::set<int> invoices;
        std::istringstream rows(outcome.standardOutput);
        std::string row;
        std::getline(rows, row);
        while (std::getline(rows, row)) {
            invoices.insert(std::atoi(row.c_str()));
        }
        return std::vector<int>(invoices.begin(), invoices.end());
    }

    static std::string log() { return contentsOf(server->logFolder() + "/shop.log"); }

    static SshServer *server;
    static std::string whyNot;
};

SshServer *SshDeploymentTest::server = nullptr;
std::string SshDeploymentTest::whyNot;

TEST_F(SshDeploymentTest, WholeCheckoutWithThePasswordNotShown) {
    Customer customer;
    ASSERT_NO_FATAL_FAILURE(connect(customer));
    ASSERT_NO_FATAL_FAILURE(logIn(customer));
    TerminalSession &session = customer.session;
    int invoice = checkOut(session);
    ASSERT_GT(invoice, 0) << session.shown();
    leave(session);
    EXPECT_EQ(session.shown().find(password), std::string::npos) << session.shown();
    std::vector<int> recorded = recordedInvoices();
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), invoice), 1);
    std::string checkoutLine =
        "info: checkout: invoice " + std::to_string(invoice) + ", 1 product, total ";
    EXPECT_NE(log().find(checkoutLine), std::string::npos) << log();
    EXPECT_EQ(log().find(customerName), std::string::npos) << log();
    // sshd's SSH_CONNECTION names the client as sshd's own log does.
    const std::regex sessionStart("info: session start: from [0-9a-f.:]+ port [0-9]+\n");
    EXPECT_TRUE(std::regex_search(log(), sessionStart)) << log();
}

TEST_F(SshDeploymentTest, TwoSessionsAtOnceGetConsecutiveNumbers) {
    Customer first;
    Customer second;
    ASSERT_NO_FATAL_FAILURE(connect(first));
    ASSERT_NO_FATAL_FAILURE(connect(second));
    ASSERT_NO_FATAL_FAILURE(logIn(first));
    ASSERT_NO_FATAL_FAILURE(logIn(second));
    int firstInvoice = checkOut(first.session);
    int secondInvoice = checkOut(second.session);
    ASSERT_GT(firstInvoice, 0) << first.session.shown();
    EXPECT_EQ(secondInvoice, firstInvoice + 1) << second.session.shown();
    leave(first.session);
    leave(second.session);
    std::vector<int> recorded = recordedInvoices();
    ASSERT_GE(recorded.size(), 2U);
    EXPECT_EQ(recorded[recorded.size() - 2], firstInvoice);
    EXPECT_EQ(recorded.back(), secondInvoice);
}

// The ledger fails while another program holds its write lock: the customer
// reads only the dialogue's own line about it, and the log has the reason.
TEST_F(SshDeploymentTest, AFailedCheckoutShowsOnlyItsLineAndTheLogHasTheReason) {
    const std::string sqlite = "/usr/bin/sqlite3";
    if (access(sqlite.c_str(), X_OK) != 0) {
        if (inCi()) {
            FAIL() << sqlite << " is missing";
        }
        GTEST_SKIP() << sqlite << " is missing: it holds the ledger's lock";
    }
    Customer customer;
    ASSERT_NO_FATAL_FAILURE(connect(customer));
    ASSERT_NO_FATAL_FAILURE(logIn(customer));
    TerminalSession &session = customer.session;
    std::vector<int> before = recordedInvoices();
    subprocess::Command locker;
    locker.program = sqlite;
    locker.arguments = {server->shopFolder() + "/orders.ledger"};
    locker.input = "BEGIN EXCLUSIVE;\nSELECT 'locked';\n";
    locker.inputStaysOpen = true;
    locker.timeout = std::chrono::seconds(60);
    subprocess::Child lock = subprocess::start(locker);
    ASSERT_TRUE(lock.waitForOutput("locked"));

    std::size_t from = session.shown().size();
    checkOut(session, false);
    ASSERT_TRUE(session.waitFor("Option > ", from)) << session.shown();
    std::string shown = session.shown().substr(from);
    EXPECT_NE(shown.find(couldNotBeRecorded), std::string::npos) << shown;
    for (const char *leak : {"shop:", "orders.ledger", "locked", "cannot be recorded"}) {
        EXPECT_EQ(shown.find(leak), std::string::npos) << leak << " shown in: " << shown;
    }
    EXPECT_NE(log().find("orders.ledger: the order cannot be recorded: database is locked"),
              std::string::npos)
        << log();
    EXPECT_EQ(recordedInvoices(), before);

    lock.type("ROLLBACK;\n.quit\n");
    EXPECT_EQ(lock.wait().exitStatus, 0);
    from = session.shown().size();
    session.type("c\r");
    ASSERT_TRUE(session.waitFor("Thank you for shopping", from)) << session.shown();
    leave(session);
    EXPECT_EQ(recordedInvoices().size(), before.size() + 1);
}

}  // namespace
