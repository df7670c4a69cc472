/*
 * Feeds products their records through a RecordScanner and compares what they then print with the
 * exact text expected. The table drives one parameterised test: a row names a maker, the record's
 * text and the display, and ScannedText puts that text into a scratch file and opens it. Two plain
 * tests cover what a row can't: several records in one file, and products filled through their
 * setters without any scanner.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "CapturedOutput.h"
#include "ScratchDirectory.h"
#include "catalogue/Clothing.h"
#include "catalogue/Product.h"
#include "catalogue/RecordScanner.h"
#include "catalogue/SurvivalGear.h"
#include "catalogue/Weapon.h"

namespace {

// The makers share one signature so that a table row can hold any of them as a plain function
// pointer. Each call builds a fresh product, owned by the caller, so no state passes from row to
// row.
std::unique_ptr<Product> makeClothing() {
    return std::make_unique<Clothing>();
}
std::unique_ptr<Product> makeWeapon() {
    return std::make_unique<Weapon>();
}
std::unique_ptr<Product> makeSurvivalGear() {
    return std::make_unique<SurvivalGear>();
}
std::unique_ptr<Product> makeProduct() {
    return std::make_unique<Product>();
}

struct Record {
    const char *label;
    std::unique_ptr<Product> (*make)();
    const char *text;
    // What displayDetails prints, its last line open; null for a record that
    // must fail the stream.
    const char *display;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Record. Without it a failure would show the row as raw bytes.
void PrintTo(const Record &record, std::ostream *out) {
    *out << record.label;
}

// A record scanner over a scratch file that holds `text`.
class ScannedText {
  public:
    explicit ScannedText(const std::string &text) {
        directory.writeFile("record.dat", text);
        opened = scanner.open((directory.path() + "/record.dat").c_str());
    }

    // A failed open is reported here, in the test that asks for the scanner. The expectation isn't
    // fatal, so the scanner is returned all the same.
    RecordScanner &file() {
        EXPECT_TRUE(opened);
        return scanner;
    }

  private:
    // Declared before the scanner and so destroyed after it: the folder outlives the scanner that
    // reads from it.
    ScratchDirectory directory;
    RecordScanner scanner;
    bool opened = false;
};

class ProductRecord : public testing::TestWithParam<Record> {};

TEST_P(ProductRecord, ReadsItsRecordAndDisplaysItself) {
    const Record &record = GetParam();
    std::unique_ptr<Product> product = record.make();
    ScannedText text(record.text);
    RecordScanner &file = text.file();
    product->readRecord(file);
    if (record.display == nullptr) {
        EXPECT_FALSE(file) << "a bad record must fail the scanner";
        return;
    }
    // Most rows end right after their last token, with no newline, so meeting the end of the file
    // there must not count as a failure.
    ASSERT_TRUE(file);
    CapturedOutput output;
    product->displayDetails();
    EXPECT_EQ(output.text(), record.display);
}

// Rows at the edges: 1e9 is the largest price accepted and 1000000000.01 fails; 0.125 is shown as
// $0.13; trailing zeros are dropped, so 7.50 becomes $7.5. The label becomes part of the test's
// name, so it must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Categories, ProductRecord,
    testing::Values(
        Record{"Clothing", makeClothing, "Jacket JK-200 49.99 L Outerwear",
               "CLOTHING\nName: Jacket\nModel: JK-200\nPrice: $49.99\nSize: L\nType: Outerwear"},
        Record{"Weapon", makeWeapon, "Crossbow CB-80 329.99 Hunting",
               "WEAPON\nName: Crossbow\nModel: CB-80\nPrice: $329.99\nPurpose: Hunting"},
        // The record lists the type before the shelf life, the other way
        // round from how the fields are declared.
        Record{"SurvivalGear", makeSurvivalGear, "WaterBottle WB-1 12.5 Bottle 5y",
               "SURVIVAL GEAR\nName: WaterBottle\nModel: WB-1\nPrice: $12.5\nType: "
               "Bottle\nShelf Life: 5y"},
        Record{"Product", makeProduct, "Plain PL-1 20", "Name: Plain\nModel: PL-1\nPrice: $20"},
        Record{"AnyWhitespaceBetweenTokens", makeClothing, "\n  Scarf\tSC-1\n\n7.50 M\r\nNeck\n",
               "CLOTHING\nName: Scarf\nModel: SC-1\nPrice: $7.5\nSize: M\nType: Neck"},
        Record{"LargestPrice", makeWeapon, "Katana KT-1 1e9 Collecting",
               "WEAPON\nName: Katana\nModel: KT-1\nPrice: $1000000000\nPurpose: Collecting"},
        Record{"PriceRoundedToTheCent", makeProduct, "Bolt BT-1 0.125",
               "Name: Bolt\nModel: BT-1\nPrice: $0.13"},
        Record{"PriceNotANumber", makeClothing, "Jacket JK-200 cheap L Outerwear", nullptr},
        Record{"PriceTooLarge", makeWeapon, "Katana KT-1 1000000000.01 Collecting", nullptr},
        Record{"PriceNotFinite", makeProduct, "Bolt BT-1 inf", nullptr},
        Record{"WeaponIncomplete", makeWeapon, "Crossbow CB-80 329.99", nullptr},
        Record{"SurvivalGearIncomplete", makeSurvivalGear, "Tent TN-4 289 Shelter", nullptr},
        Record{"EmptyFile", makeClothing, "", nullptr}),
    [](const testing::TestParamInfo<Record> &info) { return std::string(info.param.label); });

TEST(ProductRecord, ConsecutiveRecordsReadOneAfterTheOther) {
    ScannedText text("Jacket JK-200 49.99 L Outerwear\nCap CP-1 12 M Hat\n");
    RecordScanner &file = text.file();
    Clothing first;
    Clothing second;
    first.readRecord(file);
    second.readRecord(file);
    ASSERT_TRUE(file);
    EXPECT_EQ(first.getType(), "Outerwear");
    EXPECT_EQ(second.getName(), "Cap");
    EXPECT_EQ(second.getSize(), "M");
    EXPECT_EQ(second.getType(), "Hat");
}

// Outside the loader a product is filled by hand; the texts may then hold
// blanks, which no record can.
TEST(ProductByHand, SettersFillTheFieldsThatTheDisplayShows) {
    Clothing coat;
    // Minus five cents must show as $-0.05, keeping its sign although the whole part is zero.
    coat.createProduct("Rain Coat", "RC 1", Money::fromCents(-5));
    coat.setSize("X L");
    coat.setType("Outer wear");
    Weapon bow;
    bow.createProduct("Bow", "B-1", Money::fromCents(1000));
    bow.setPurpose("Target practice");
    SurvivalGear tent;
    tent.createProduct("Tent", "T-2", Money::fromCents(28950));
    // Set before the type but displayed after it: the display's order doesn't depend on the order
    // of the setters.
    tent.setShelfLife("8 years");
    tent.setType("Shelter");
    CapturedOutput shown;
    coat.displayDetails();
    bow.displayDetails();
    tent.displayDetails();
    // No display ends its last line, so the next heading follows at once, as in "Outer
    // wearWEAPON".
    EXPECT_EQ(shown.text(),
              "CLOTHING\nName: Rain Coat\nModel: RC 1\nPrice: $-0.05\nSize: X L\nType: Outer wear"
              "WEAPON\nName: Bow\nModel: B-1\nPrice: $10\nPurpose: Target practice"
              "SURVIVAL GEAR\nName: Tent\nModel: T-2\nPrice: $289.5\nType: Shelter\n"
              "Shelf Life: 8 years");
}

}  // namespace
