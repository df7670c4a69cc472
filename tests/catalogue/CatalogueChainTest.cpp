#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ScratchDirectory.h"
#include "catalogue/Clothing.h"
#include "catalogue/SurvivalGear.h"
#include "catalogue/Weapon.h"
#include "shop/Web_Shop.h"

// The shop keeps its catalogue chain's operations private; this reaches them.
class CatalogueChainProbe {
  public:
    explicit CatalogueChainProbe(Web_Shop &shop) : shop(shop) {}
    void append(Product *product) { shop.addProductToList(product); }
    int count() const { return shop.getProductsListSize(); }
    Product *fetch(int index) const { return shop.getProductFromList(index); }

  private:
    Web_Shop &shop;
};

namespace {

// A shop whose catalogue folder is a scratch directory holding the given
// catalogue files, so that it loads exactly those.
class ShopInDirectory {
  public:
    explicit ShopInDirectory(const std::string &clothing, const std::string &weapons = "",
                             const std::string &survivalGear = "") {
        directory.writeFile("clothing.dat", clothing);
        directory.writeFile("weapon.dat", weapons);
        directory.writeFile("survivalgear.dat", survivalGear);
        ShopSettings settings;
        settings.catalogueFolder = directory.path();
        shop = std::make_unique<Web_Shop>(settings);
    }
    CatalogueChainProbe chain() { return CatalogueChainProbe(*shop); }

  private:
    ScratchDirectory directory;
    std::unique_ptr<Web_Shop> shop;
};

TEST(CatalogueChain, EmptyCatalogueCountsZeroAndHoldsNoPosition) {
    ShopInDirectory shop("");
    CatalogueChainProbe chain = shop.chain();
    EXPECT_EQ(chain.count(), 0);
    for (int index : {-1, 0, 1}) {
        EXPECT_EQ(chain.fetch(index), nullptr) << index;
    }
}

// Enough products that their nodes fill more than one of the pool's blocks.
TEST(CatalogueChain, AppendKeepsOrderAndFetchIsBoundedByTheCount) {
    ShopInDirectory shop("");
    CatalogueChainProbe chain = shop.chain();
    std::vector<Product *> added(2049);
    for (Product *&product : added) {
        product = new Weapon;  // the shop owns and releases it
        chain.append(product);
    }
    EXPECT_EQ(chain.count(), 2049);
    EXPECT_EQ(chain.fetch(-1), nullptr);
    for (int index = 0; index < 2049; ++index) {
        ASSERT_EQ(chain.fetch(index), added[index]) << index;
    }
    EXPECT_EQ(chain.fetch(2049), nullptr);
}

// Files load clothing first, then weapons, then survival gear; a missing
// category leaves no gap in the numbering, and whitespace after the last
// record is not a record.
TEST(CatalogueChain, LoaderAppendsTheFilesInOrder) {
    ShopInDirectory shop("Jacket JK-200 49.99 L Outerwear\nCap CP-1 12 M Hat\n\n  \n", "",
                         "WaterBottle WB-1 12.5 Bottle 5y\n");
    CatalogueChainProbe chain = shop.chain();
    ASSERT_EQ(chain.count(), 3);
    EXPECT_EQ(chain.fetch(0)->getName(), "Jacket");
    EXPECT_EQ(chain.fetch(1)->getName(), "Cap");
    EXPECT_NE(dynamic_cast<SurvivalGear *>(chain.fetch(2)), nullptr);

    auto *appended = new Clothing;
    chain.append(appended);
    EXPECT_EQ(chain.count(), 4);
    EXPECT_EQ(chain.fetch(3), appended) << "appending after loading goes to the end";
}

TEST(CatalogueChain, SameNameTwiceIsTwoProducts) {
    ShopInDirectory shop("Jacket JK-200 49.99 L Outerwear\nJacket JK-210 55 M Outerwear\n");
    CatalogueChainProbe chain = shop.chain();
    ASSERT_EQ(chain.count(), 2);
    EXPECT_NE(chain.fetch(0), chain.fetch(1));
    EXPECT_EQ(chain.fetch(1)->getModel(), "JK-210");
}

}  // namespace
