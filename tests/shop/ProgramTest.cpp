// The program's dispatch and its ledger opening, run in this process on
// scratch catalogues and ledgers with the standard streams captured.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "ScratchDirectory.h"
#include "ShopScreens.h"
#include "log/StandardErrorLog.h"
#include "shop/Program.h"

namespace {

// Puts `input` on std::cin and collects std::cout and std::cerr while it
// lives.
class CapturedStreams {
  public:
    // Members are initialised in the order they are declared, so the three string streams exist
    // before their buffers are installed here. Each rdbuf call returns the buffer it replaces,
    // which is kept for the destructor.
    explicit CapturedStreams(const std::string &input)
        : in(input),
          oldIn(std::cin.rdbuf(in.rdbuf())),
          oldOut(std::cout.rdbuf(out.rdbuf())),
          oldErr(std::cerr.rdbuf(err.rdbuf())) {}
    ~CapturedStreams() {
        // This runs before the members are destroyed, so the standard streams never point at a
        // dead buffer. Setting a buffer also clears the stream's state, so an end of file reached
        // on std::cin does not carry over to the next test.
        std::cin.rdbuf(oldIn);
        std::cout.rdbuf(oldOut);
        std::cerr.rdbuf(oldErr);
    }
    // A copy would put the old buffers back a second time when it is destroyed.
    CapturedStreams(const CapturedStreams &) = delete;
    CapturedStreams &operator=(const CapturedStreams &) = delete;

    std::string output() const { return out.str(); }
    std::string errors() const { return err.str(); }

  private:
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    std::streambuf *oldIn;
    std::streambuf *oldOut;
    std::streambuf *oldErr;
};

using shop_screens::banner;

struct DispatchCase {
    const char *name;
    ShopCommand command;
    // Inside the scratch directory, which holds a whole catalogue in `shelf`
    // and a folder `folder`; empty for none.
    std::string ordersLocation;
    int status;
    std::string output;
    // The start of standard error; empty when nothing may be written there,
    // null when it is not looked at (notes to the operator may come).
    const char *errorsStart;
};

// GoogleTest finds this by argument-dependent lookup and names the row in its messages instead of
// dumping the struct's bytes.
void PrintTo(const DispatchCase &dispatch, std::ostream *out) {
    *out << dispatch.name;
}

// A missing ledger is created for the shop command but is an error for the orders command, and
// `folder` cannot be opened as a ledger because it is a directory. The expected status is 1 for a
// ledger that fails and 2 for a usage error.
const DispatchCase dispatchCases[] = {
    {"ShopWithoutLedgerRunsTheDialogue", ShopCommand::shop, "", 0, banner, ""},
    {"ShopOpensANewLedger", ShopCommand::shop, "orders.db", 0, banner, nullptr},
    {"ShopRefusesALedgerItCannotOpen", ShopCommand::shop, "folder", 1,
     "The shop cannot take orders right now. Please try again later.\n", "shop: "},
    {"CheckReportsEachFile", ShopCommand::check, "", 0,
     "shelf/clothing.dat: 1 product\nshelf/weapon.dat: 1 product\n"
     "shelf/survivalgear.dat: 1 product\n",
     ""},
    {"OrdersWithoutLedgerIsAUsageError", ShopCommand::orders, "", 2, "",
     "shop: orders: no ledger is named; give --orders PATH or set SHOP_ORDERS\n"},
    {"OrdersOfAMissingLedgerFails", ShopCommand::orders, "missing.db", 1, "", "shop: "},
};

class DispatchTest : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(DispatchTest, StatusAndOutputs) {
    const DispatchCase &dispatch = GetParam();
    ScratchDirectory directory;
    std::filesystem::create_directory(directory.path() + "/folder");
    std::filesystem::create_directory(directory.path() + "/shelf");
    directory.writeFile("shelf/clothing.dat", "Jacket JK-200 49.99 L Outerwear\n");
    directory.writeFile("shelf/weapon.dat", "Crossbow CB-80 329.99 Hunting\n");
    directory.writeFile("shelf/survivalgear.dat", "WaterBottle WB-1 12.5 Bottle 5y\n");
    ShopSettings settings;
    // Relative on purpose: the check command's expected output names the files as
    // "shelf/clothing.dat", so the test has to run from inside the scratch directory.
    settings.catalogueFolder = "shelf";
    if (!dispatch.ordersLocation.empty()) {
        settings.ordersLocation = directory.path() + "/" + dispatch.ordersLocation;
    }
    // The working directory belongs to the whole process, so it is saved here and put back before
    // the checks; later tests would otherwise start in this scratch directory.
    std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(directory.path());
    int status = 0;
    std::string output;
    std::string errors;
    {
        // The block limits the capture to the command itself. Both texts are copied out before it
        // closes, because the string streams end with it.
        CapturedStreams streams("exit\n");
        status = program::runCommand(dispatch.command, settings);
        output = streams.output();
        errors = streams.errors();
    }
    std::filesystem::current_path(before);
    EXPECT_EQ(status, dispatch.status);
    EXPECT_EQ(output, dispatch.output);
    if (dispatch.errorsStart == nullptr) {
        return;
    }
    // An empty start would match any text in the prefix test below, so "nothing written" needs a
    // comparison of its own.
    if (*dispatch.errorsStart == '\0') {
        EXPECT_EQ(errors, "");
    } else {
        // With position 0, rfind can match only at the very beginning, which makes this a prefix
        // test.
        EXPECT_EQ(errors.rfind(dispatch.errorsStart, 0), 0U) << errors;
        EXPECT_EQ(errors.back(), '\n');
    }
}

INSTANTIATE_TEST_SUITE_P(Program, DispatchTest, ::testing::ValuesIn(dispatchCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ProgramTest, NoLedgerSettingOpensNone) {
    std::unique_ptr<Ledger> ledger;
    // Having no ledger configured counts as success: the call returns true and leaves the pointer
    // null.
    EXPECT_TRUE(program::openOrdersLedger(ShopSettings(), ledger, StandardErrorLog::shared()));
    EXPECT_EQ(ledger, nullptr);
}

TEST(ProgramTest, RunParsesTheCommandLine) {
    // The count of 2 passed below includes the program's name, as in main.
    const char *const arguments[] = {"shop", "--version"};
    CapturedStreams streams("");
    EXPECT_EQ(program::run(2, arguments), 0);
    EXPECT_EQ(streams.output(), "shop " SHOP_VERSION "\n");
}

}  // namespace
