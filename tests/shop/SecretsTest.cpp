// How the real shop keeps its secrets: the login's password from a file that
// only its owner may read, and a process that leaves no core file and lets
// no other process of its user look inside.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ScratchDirectory.h"
#include "ShopProgram.h"

namespace {

const std::string loggedIn = "Kindly provide your name for identification > ";
const std::string refused = "The username and/or password you have provided is invalid.";

struct PasswordFileCase {
    const char *name;
    // Written to `password` in the scratch directory; null for no file.
    const char *contents;
    mode_t mode;
    // SHOP_PASSWORD beside the file, when not null.
    const char *variable;
    std::string typed;
    int status;
    // What standard output holds (when the status is 0) or the whole of
    // standard error (otherwise).
    std::string expected;
};

void PrintTo(const PasswordFileCase &passwordCase, std::ostream *out) {
    *out << passwordCase.name;
}

std::string refusal(const std::string &why) {
    return "shop: SHOP_PASSWORD_FILE: password: " + why + "\n";
}

const PasswordFileCase passwordFileCases[] = {
    {"FirstLineIsThePassword", "pw9 x\nsecond\n", 0600, nullptr, "pw9 x", 0, loggedIn},
    {"SecondLineIsNot", "pw9 x\nsecond\n", 0600, nullptr, "second", 0, refused},
    {"WithoutAFinalLineBreak", "pw9", 0400, nullptr, "pw9", 0, loggedIn},
    {"EmptyFileIsAnEmptyPassword", "", 0600, nullptr, "", 0, loggedIn},
    {"FileWinsOverTheVariable", "pw9\n", 0600, "123", "123", 0, refused},
    {"ReadableByTheGroup", "pw9\n", 0640, nullptr, "pw9", 1,
     refusal("others than its owner may read or write it (mode 0640); chmod 600 it")},
    {"ReadableByOthers", "pw9\n", 0604, nullptr, "pw9", 1,
     refusal("others than its owner may read or write it (mode 0604); chmod 600 it")},
    {"WritableByOthers", "pw9\n", 0602, nullptr, "pw9", 1,
     refusal("others than its owner may read or write it (mode 0602); chmod 600 it")},
    {"Missing", nullptr, 0, nullptr, "pw9", 1, refusal("No such file or directory")},
};

class PasswordFileTest : public ::testing::TestWithParam<PasswordFileCase> {};

TEST_P(PasswordFileTest, GivesTheLoginItsPasswordOrIsRefused) {
    const PasswordFileCase &passwordCase = GetParam();
    ScratchDirectory directory;
    if (passwordCase.contents != nullptr) {
        directory.writeFile("password", passwordCase.contents);
        ASSERT_EQ(chmod((directory.path() + "/password").c_str(), passwordCase.mode), 0);
    }
    subprocess::Environment environment = {{"SHOP_PASSWORD_FILE", "password"}};
    if (passwordCase.variable != nullptr) {
        environment.emplace_back("SHOP_PASSWORD", passwordCase.variable);
    }
    subprocess::Outcome outcome = shop_program::run(
        directory.path(), "user\n" + passwordCase.typed + "\nexit\n", environment);
    EXPECT_EQ(outcome.exitStatus, passwordCase.status);
    if (passwordCase.status == 0) {
        EXPECT_NE(outcome.standardOutput.find(passwordCase.expected), std::string::npos)
            << outcome.standardOutput;
    } else {
        EXPECT_EQ(outcome.standardOutput, "");
        EXPECT_EQ(outcome.standardError, passwordCase.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PasswordFileTest, ::testing::ValuesIn(passwordFileCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PasswordFileTest, AFolderIsRefused) {
    ScratchDirectory directory;
    std::filesystem::create_directory(directory.path() + "/password");
    subprocess::Outcome outcome =
        shop_program::run(directory.path(), "exit\n", {{"SHOP_PASSWORD_FILE", "password"}});
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.standardError, refusal("not a regular file"));
}

std::string statusLine(pid_t pid, const std::string &field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) {
            return line;
        }
    }
    return std::string();
}

// A process that is not dumpable has its /proc files owned by root, whoever
// it runs as; so the shop runs as nobody here, which needs root to arrange.
TEST(ProcessTest, IsNotDumpable) {
    const std::string setpriv = "/usr/bin/setpriv";
    bool inCi = std::getenv("CI") != nullptr && std::string(std::getenv("CI")) == "true";
    if (geteuid() != 0 || access(setpriv.c_str(), X_OK) != 0) {
        if (inCi) {
            FAIL() << "needs root and " << setpriv;
        }
        GTEST_SKIP() << "needs root and " << setpriv << " to run the shop as another user";
    }
    subprocess::Command shop = shop_program::command("/", "");
    shop.arguments = {"--reuid=65534", "--regid=65534", "--clear-groups", shop.program};
    shop.program = setpriv;
    shop.inputStaysOpen = true;
    subprocess::Child child = subprocess::start(shop);
    ASSERT_TRUE(child.waitForOutput("Username > "));
    EXPECT_EQ(statusLine(child.pid(), "Uid:").substr(0, 11), "Uid:\t65534\t");
    struct stat status {};
    ASSERT_EQ(stat(("/proc/" + std::to_string(child.pid()) + "/status").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 0U) << "the shop is dumpable";
    child.type("exit\n");
    EXPECT_EQ(child.wait().exitStatus, 0);
}

}  // namespace
