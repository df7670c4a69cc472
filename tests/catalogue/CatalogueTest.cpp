#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "CapturedOutput.h"
#include "ScratchDirectory.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueLoader.h"
#include "catalogue/OutputBuffer.h"
#include "catalogue/RecordScanner.h"

namespace {

// Each read of a scanner as one line: the token, or the state it left.
std::string transcript(RecordScanner &scanner, bool asViews) {
    std::string result;
    for (int done = 0; done < 40 && !scanner.endReached(); ++done) {
        std::string token;
        if (asViews) {
            std::string_view view;
            scanner.readToken(view);
            token = view;
        } else {
            scanner.readToken(token);
        }
        result += token + (scanner ? " ok" : " failed") + " line " +
                  std::to_string(scanner.line()) + "\n";
        scanner.clear();
    }
    return result + (scanner.readError() ? "read error" : "end");
}

// The awkward files: no final line break, CRLF, a NUL and bytes that are no
// UTF-8 inside a token, a token longer than a block, whitespace only.
class WholeFile : public testing::TestWithParam<std::string> {};

TEST_P(WholeFile, ReadsAsInBlocks) {
    ScratchDirectory directory;
    directory.writeFile("scanned.dat", GetParam());
    std::string path = directory.path() + "/scanned.dat";
    RecordScanner inBlocks(3);
    RecordScanner whole;
    ASSERT_TRUE(inBlocks.open(path.c_str()));
    ASSERT_TRUE(whole.openWhole(path.c_str()));
    EXPECT_EQ(transcript(whole, true), transcript(inBlocks, false));
}

INSTANTIATE_TEST_SUITE_P(Files, WholeFile,
                         testing::Values(std::string("a b 1 c d"), std::string("a\r\nb\r\n1\r\n"),
                                         std::string("x\0y \xff\xfe 2\n", 9),
                                         std::string(70000, 'k') + " tail\n",
                                         std::string(" \n\t\n")));

TEST(WholeFile, DirectoryIsAReadErrorAtTheFirstRead) {
    ScratchDirectory directory;
    RecordScanner scanner;
    ASSERT_TRUE(scanner.openWhole(directory.path().c_str()));
    EXPECT_FALSE(scanner.skipToToken());
    EXPECT_TRUE(scanner.readError());
    EXPECT_STREQ(std::strerror(scanner.errorNumber()), "Is a directory");
}

class LoadedCatalogue {
  public:
    LoadedCatalogue(const std::string &clothing, const std::string &weapons,
                    const std::string &survivalGear) {
        directory.writeFile("clothing.dat", clothing);
        directory.writeFile("weapon.dat", weapons);
        directory.writeFile("survivalgear.dat", survivalGear);
        CatalogueLoader(directory.path()).load(catalogue);
    }

    // The listing from the records, as browse prints it.
    std::string listing() {
        CapturedOutput output;
        {
            OutputBuffer out(16);
            catalogue.forEach([&out](const ProductText &product) { out.appendBlock(product); });
        }
        return output.text();
    }

    // The listing from the products made of the records, one by one.
    std::string listingOfProducts() {
        CapturedOutput output;
        for (std::size_t position = 0; position < catalogue.size(); ++position) {
            catalogue.at(position)->displayBlock();
        }
        return output.text();
    }

    Catalogue catalogue;

  private:
    ScratchDirectory directory;
};

// Prices of two decimals at most are taken as written, the others as their
// double rounds to the cent; a price token that runs on gives its rest to
// the next field.
TEST(Catalogue, RecordsListAsTheProductsMadeOfThem) {
    LoadedCatalogue loaded("Coat C-1 2.50 L Outer\r\nCap P-2 -0.5 M Hat", "Bow B-1 +3.1Hunting\n",
                           "Tent T-1 1.005 Shelter 8y\nRope R-1 0.125 Line 2y\n");
    ASSERT_EQ(loaded.catalogue.size(), 5U);
    EXPECT_EQ(loaded.listing(),
              "CLOTHING\nName: Coat\nModel: C-1\nPrice: $2.5\nSize: L\nType: Outer\n"
              "-------------------------\n"
              "CLOTHING\nName: Cap\nModel: P-2\nPrice: $-0.5\nSize: M\nType: Hat\n"
              "-------------------------\n"
              "WEAPON\nName: Bow\nModel: B-1\nPrice: $3.1\nPurpose: Hunting\n"
              "-------------------------\n"
              "SURVIVAL GEAR\nName: Tent\nModel: T-1\nPrice: $1\nType: Shelter\nShelf Life: 8y\n"
              "-------------------------\n"
              "SURVIVAL GEAR\nName: Rope\nModel: R-1\nPrice: $0.13\nType: Line\nShelf Life: 2y\n"
              "-------------------------\n");
    EXPECT_EQ(loaded.listingOfProducts(), loaded.listing());
}

TEST(Catalogue, PositionGivesTheSameProductEachTime) {
    LoadedCatalogue loaded("Coat C-1 2 L Outer\n", "", "");
    auto own = std::make_unique<Product>();
    Product *appended = own.get();
    loaded.catalogue.append(std::move(own));
    ASSERT_EQ(loaded.catalogue.size(), 2U);
    Product *first = loaded.catalogue.at(0);
    EXPECT_EQ(loaded.catalogue.at(0), first);
    EXPECT_EQ(first->getCategory(), "clothing");
    EXPECT_EQ(loaded.catalogue.at(1), appended);
}

}  // namespace
