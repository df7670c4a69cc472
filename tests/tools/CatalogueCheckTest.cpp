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

// Runs `shop check` with empty standard input. The options follow the subcommand, so
// {"--catalogue", "shelf"} gives `check --catalogue shelf`; with no options, as in the last test,
// the shop is expected to find the three files in the working directory.
subprocess::Outcome runCheck(const std::string &workingDirectory,
                             const std::vector<std::string> &options) {
    subprocess::Command check = shop_program::command(workingDirectory, "");
    check.arguments = {"check"};
    check.arguments.insert(check.arguments.end(), options.begin(), options.end());
    return subprocess::run(check);
}

struct CheckCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char *name;
    // Written into the folder `shelf` of a scratch directory; a file not
    // listed is missing.
    std::vector<std::pair<std::string, std::string>> files;
    // 1 in the cases where a file is missing or cut short by a bad record; 0 where all files load,
    // even with warnings.
    int status;
    // The whole standard output, byte for byte: a line for each file in the order clothing,
    // weapon, survivalgear, and then the warnings.
    std::string output;
};

// GoogleTest finds this function through the namespace of its argument, so it must stay beside
// CheckCase. Without it a failing case would be printed as the raw bytes of the struct.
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
    // Records that load, each as the shop reads it, but that would sell at a
    // price or under a name that is not what the file seems to say.
    {"TokensThatLoadButAreNotWhatTheySeem",
     {{"clothing.dat",
       "\xEF\xBB\xBFJacket JK-200 49.99 L Outerwear\n"
       "Coat CT-1 15,750.00 Outerwear\n"
       "Cap CP-1 49,99 Hat\n"
       "Scarf SC-1 12.5O Neck\n"
       "Glove GL-1 49.999 M Hand\n"
       "Sock SK-1 49.990 M Foot\n"
       "Boot BO-1 49999e-3 M Foot\n"
       "Caf\xC3\xA9 CF-1 5 M W\xFF"
       "ol\n"},
      {"weapon.dat", "Crossbow CB-80 5USD\nBow BW-1 329.99 Hunting\n"},
      {"survivalgear.dat",
       "Tent TN-1 1.005 Shelter 5y\n"
       "Lamp LP-1 20 Light 2\x80y\n"
       "Rope R\xC0\xAFP 3.5 Cord 10y\n"}},
     0,
     "shelf/clothing.dat: 8 products\n"
     "shelf/weapon.dat: 2 products\n"
     "shelf/survivalgear.dat: 3 products\n"
     "shelf/clothing.dat:1: warning: the file begins with a UTF-8 byte-order mark, which the "
     "shop reads as the start of the name of JK-200\n"
     "shelf/clothing.dat:2: warning: the price 15,750.00 of CT-1 is not wholly a number: the "
     "shop reads 15 and takes ,750.00 as its size\n"
     "shelf/clothing.dat:3: warning: the price 49,99 of CP-1 is not wholly a number: the shop "
     "reads 49 and takes ,99 as its size\n"
     "shelf/clothing.dat:4: warning: the price 12.5O of SC-1 is not wholly a number: the shop "
     "reads 12.5 and takes O as its size\n"
     "shelf/clothing.dat:5: warning: the price 49.999 of GL-1 has more than two decimals: the "
     "shop charges 50\n"
     "shelf/clothing.dat:7: warning: the price 49999e-3 of BO-1 has more than two decimals: the "
     "shop charges 50\n"
     "shelf/clothing.dat:8: warning: the type of record 8 holds bytes that are not UTF-8\n"
     "shelf/weapon.dat:1: warning: the price 5USD of CB-80 is not wholly a number: the shop "
     "reads 5 and takes USD as its purpose\n"
     "shelf/survivalgear.dat:1: warning: the price 1.005 of TN-1 has more than two decimals: "
     "the shop charges 1\n"
     "shelf/survivalgear.dat:2: warning: the shelf life of record 2 holds bytes that are not "
     "UTF-8\n"
     "shelf/survivalgear.dat:3: warning: the model of record 3 holds bytes that are not "
     "UTF-8\n"},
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
    // The folder must exist before the files are written, and it is made even when a case leaves
    // files out, so that a missing file is reported as such and not as a missing folder.
    std::filesystem::create_directory(directory.path() + "/shelf");
    for (const auto &[name, contents] : check.files) {
        directory.writeFile("shelf/" + name, contents);
    }
    // The relative folder keeps the scratch directory's changing path out of the output, so the
    // table can spell out "shelf/clothing.dat" in full.
    subprocess::Outcome outcome = runCheck(directory.path(), {"--catalogue", "shelf"});
    EXPECT_EQ(outcome.exitStatus, check.status);
    EXPECT_EQ(outcome.standardOutput, check.output);
    // Problems in a catalogue are part of the report on standard output, so standard error stays
    // empty even when the status is 1.
    EXPECT_EQ(outcome.standardError, "");
}

INSTANTIATE_TEST_SUITE_P(Table, CatalogueCheckTest, testing::ValuesIn(checkCases),
                         [](const testing::TestParamInfo<CheckCase> &info) {
                             return std::string(info.param.name);
                         });

// Guards the bundled catalogue itself: a record that no longer loads, or a new one, changes the
// counts here, and a warning would add a line to the output.
TEST(CatalogueCheck, SampleCatalogueLoadsWhole) {
    ScratchDirectory catalogue;
    // The dialogue serves as the source of the catalogue files; its input and expected texts play
    // no part here.
    Dialogue::read("whole-dialogue-on-the-sample-catalogue").layOut(catalogue);
    subprocess::Outcome outcome = runCheck(catalogue.path(), {});
    EXPECT_EQ(outcome.exitStatus, 0);
    // Without --catalogue the names carry no folder in front.
    EXPECT_EQ(outcome.standardOutput,
              "clothing.dat: 8 products\nweapon.dat: 7 products\nsurvivalgear.dat: 9 products\n");
    EXPECT_EQ(outcome.standardError, "");
}

}  // namespace
