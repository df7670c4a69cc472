// `shop check` on catalogues written for it: what it says about each file,
// its warnings and its status, as the real program prints them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Dialogue.h"
#include "ScratchDirectory.h"
#include "ShopProgram.h"

namespace {

// Writes small catalogue files into a scratch directory, runs the real program's `check`
// subcommand on them and compares its exit status and both output streams word for word. The table
// test turns each CheckCase into one run on a subfolder named by an option, and the last test runs
// `check` without options inside a folder holding the sample catalogue. Both go through runCheck,
// so the files must be on disk before it is called.
subprocess::Outcome runCheck(const std::string &workingDirectory,
                             const std::vector<std::string> &options) {
    subprocess::Command check = shop_program::command(workingDirectory, "");
    // The assignment replaces the whole argument list, so the subcommand comes first and the
    // options follow it, as in `check --catalogue shelf`.
    check.arguments = {"check"};
    check.arguments.insert(check.arguments.end(), options.begin(), options.end());
    return subprocess::run(check);
}

struct CheckCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters and digits.
    const char *name;
    // Written into the folder `shelf` of a scratch directory; a file not
    // listed is missing.
    std::vector<std::pair<std::string, std::string>> files;
    // 0 when all three files load whole, even an empty one; 1 when a file is missing or breaks off
    // at a bad record.
    int status;
    std::string output;
};

void PrintTo(const CheckCase &check, std::ostream *out) {
    *out << check.name;
}

const CheckCase checkCases[] = {
    {"WholeCatalogueWithoutWarnings",
     {{"clothing.dat", "Jacket JK-200 49.99 L Outerwear\nCap CP-1 12 M Hat\n"},
      {"weapon.dat", "Crossbow CB-80 329.99 Hunting\n"},
      {"survivalgear.dat", ""}},
     0,
     "shelf/clothing.dat: 2 products\n"
     "shelf/weapon.dat: 1 product\n"
     "shelf/survivalgear.dat: 0 products\n"},
    {"MalformedPriceAndMissingFile",
     {{"clothing.dat",
       "Jacket JK-200 49.99 L Outerwear\n"
       "\n"
       "Cap CP-1 12 M Hat\n"
       "Scarf SC-1 $9.50 M Neck\n"
       "Coat CT-1 20.5 L Outerwear\n"},
      {"survivalgear.dat",
       "WaterBottle WB-1 12.5 Bottle 5y\n"
       "Sample JK-200 0 Gift 1y\n"
       "Refund RF-1 -3.5 Credit 1y\n"}},
     1,
     "shelf/clothing.dat: 2 products, then shelf/clothing.dat:4: record 3 has a price that is "
     "not a valid amount; the rest of the file is skipped\n"
     "shelf/weapon.dat: cannot be opened: No such file or directory\n"
     "shelf/survivalgear.dat: 3 products\n"
     "shelf/survivalgear.dat:2: warning: the price of JK-200 is 0, not above zero\n"
     "shelf/survivalgear.dat:2: warning: model JK-200 is also at shelf/clothing.dat:1\n"
     "shelf/survivalgear.dat:3: warning: the price of RF-1 is -3.5, not above zero\n"},
    // The type missing on line 2 is filled by line 3's first token, so the
    // record that fails is the next one, on line 3.
    {"MissingFieldShiftsTheNextTokens",
     {{"clothing.dat",
       "Jacket JK-200 49.99 L Outerwear\n"
       "Cap CP-1 12 M\n"
       "Coat CT-1 20.5 L Outerwear\n"},
      {"weapon.dat", "Crossbow\nCB-80\ncheap Hunting\n"},
      {"survivalgear.dat", "WaterBottle WB-1 12.5 Bottle 5y\nTent TN-4 289\n  Shelter\n\n"}},
     1,
     "shelf/clothing.dat: 2 products, then shelf/clothing.dat:3: record 3 has a price that is "
     "not a valid amount; the rest of the file is skipped\n"
     "shelf/weapon.dat: 0 products, then shelf/weapon.dat:3: record 1 (from line 1) has a price "
     "that is not a valid amount; the rest of the file is skipped\n"
     "shelf/survivalgear.dat: 1 product, then shelf/survivalgear.dat:4: record 2 (from line 2) "
     "is incomplete; the rest of the file is skipped\n"
     "shelf/clothing.dat:2: warning: record 2 runs on to line 3; is a token missing?\n"},
};

class CatalogueCheckTest : public testing::TestWithParam<CheckCase> {};

TEST_P(CatalogueCheckTest, ReportsEachFileThenTheWarnings) {
    const CheckCase &check = GetParam();
    ScratchDirectory directory;
    std::filesystem::create_directory(directory.path() + "/shelf");
    // A file left out of the case stays missing and is reported as one that cannot be opened,
    // while a file listed with "" exists and counts 0 products.
    for (const auto &[name, contents] : check.files) {
        directory.writeFile("shelf/" + name, contents);
    }
    subprocess::Outcome outcome = runCheck(directory.path(), {"--catalogue", "shelf"});
    EXPECT_EQ(outcome.exitStatus, check.status);
    EXPECT_EQ(outcome.standardOutput, check.output);
    // Empty even for a bad catalogue, because `check` prints the problems it finds as part of its
    // report.
    EXPECT_EQ(outcome.standardError, "");
}

INSTANTIATE_TEST_SUITE_P(Table, CatalogueCheckTest, testing::ValuesIn(checkCases),
                         [](const testing::TestParamInfo<CheckCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(CatalogueCheck, SampleCatalogueLoadsWhole) {
    ScratchDirectory catalogue;
    Dialogue::read("whole-dialogue-on-the-sample-catalogue").layOut(catalogue);
    // Without `--catalogue` the working directory is the catalogue, so the file names below carry
    // no folder prefix.
    subprocess::Outcome outcome = runCheck(catalogue.path(), {});
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.standardOutput,
              "clothing.dat: 8 products\nweapon.dat: 7 products\nsurvivalgear.dat: 9 products\n");
    EXPECT_EQ(outcome.standardError, "");
}

}  // namespace
