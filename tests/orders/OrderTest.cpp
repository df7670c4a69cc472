/*
 * Drives an Order through adds, deletions, searches and resets, and judges it mainly by the exact
 * text it prints. The fixture redirects std::cout into its own buffer and builds the expected text
 * from small helpers. Reading the buffer also clears it, so tests read it once to drop messages of
 * the setup and again to check the step that matters. Parameterised suites cover the positions of
 * a deletion and totals at the limits of 64-bit cents, and the last test compares the checkout
 * record with the summary.
 */
#include "orders/Order.h"

#include "shop/CheckoutRecord.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char *const separator = "-------------------------\n";

// Orders print to standard output; the fixture catches it and owns the
// catalogue products that the orders point to.
class OrderTest : public testing::Test {
  protected:
    void SetUp() override { previous = std::cout.rdbuf(printed.rdbuf()); }
    // The old buffer has to be back before the fixture is destroyed, or std::cout would go on
    // writing into a buffer that no longer exists.
    void TearDown() override { std::cout.rdbuf(previous); }

    // The returned pointer stays good until the fixture ends: each product has its own allocation,
    // so a growing vector moves only the owners. The model is the name with "-1", which block()
    // relies on.
    Product *product(const std::string &name, std::int64_t cents) {
        products.push_back(std::make_unique<Product>());
        products.back()->createProduct(name, name + "-1", Money::fromCents(cents));
        return products.back().get();
    }

    // Returns what was printed since the last call.
    std::string takePrinted() {
        std::string text = printed.str();
        printed.str("");
        return text;
    }

    // The price is the text as printed, without trailing zeros: 1050 cents is "10.5" and 1000
    // cents is "10".
    static std::string block(const std::string &name, const std::string &price) {
        return "Name: " + name + "\nModel: " + name + "-1\nPrice: $" + price + "\n" + separator;
    }

    // Numbers start at 0, like those del() takes. With no blocks the heading is followed directly
    // by the count, which gives three newlines in a row.
    static std::string summary(const std::vector<std::string> &blocks, const std::string &total) {
        std::string text = "Here is the summary of your order\n\n";
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            text += "[Number: " + std::to_string(i) + "]\n" + blocks[i];
        }
        return text + "\nNumber of Products: " + std::to_string(blocks.size()) +
               "\nTotal to Pay: " + total + "\n";
    }

    Order order;

  private:
    std::ostringstream printed;
    std::streambuf *previous = nullptr;
    std::vector<std::unique_ptr<Product>> products;
};

TEST_F(OrderTest, DisplayOfAnEmptyOrderShowsNoProductsAndNothingToPay) {
    order.display();
    // Written out in full and not built with summary(), so the helper's own layout is checked
    // against fixed text once.
    EXPECT_EQ(takePrinted(),
              "Here is the summary of your order\n\n\nNumber of Products: 0\nTotal to Pay: 0\n");
}

TEST_F(OrderTest, ProductOrderedTwiceIsShownAndChargedTwice) {
    Product *hat = product("Hat", 1050);
    // The same pointer goes in twice, so the order must hold two entries for one product: 2 x 1050
    // cents is shown as 21.
    order.add(hat);
    order.add(hat);
    EXPECT_EQ(takePrinted(), "Product added.\nProduct added.\n");
    order.display();
    EXPECT_EQ(takePrinted(), summary({block("Hat", "10.5"), block("Hat", "10.5")}, "21"));
}

TEST_F(OrderTest, NullProductIsRefusedAndLeavesTheOrderAlone) {
    order.add(nullptr);
    EXPECT_EQ(takePrinted(), "You have selected an invalid product.\n");
    order.display();
    EXPECT_EQ(takePrinted(), summary({}, "0"));
}

TEST_F(OrderTest, CreateOrderEmptiesThePreviousCustomersOrder) {
    order.add(product("Hat", 1000));
    order.add(product("Coat", 2000));
    order.createOrder(Customer());
    takePrinted();
    order.display();
    EXPECT_EQ(takePrinted(), summary({}, "0"));
}

TEST_F(OrderTest, SearchPrintsEveryProductOfThatExactName) {
    Product *hat = product("Hat", 1000);
    order.add(hat);
    order.add(product("Coat", 2000));
    order.add(product("Hat", 1500));
    takePrinted();
    order.search("Hat");
    EXPECT_EQ(takePrinted(), block("Hat", "10") + block("Hat", "15"));
    // Near misses in case, with a trailing space or cut short must find nothing.
    for (const char *other : {"hat", "HAT", "Hat ", "Ha", ""}) {
        order.search(other);
        EXPECT_EQ(takePrinted(), "") << other;
    }
}

// One deletion from the order A, B, C: the position, the message expected and the names that
// remain, in order.
struct Deletion {
    int number;
    std::string message;
    std::vector<std::string> left;
};

void PrintTo(const Deletion &deletion, std::ostream *out) {
    *out << "del(" << deletion.number << ")";
}

class OrderDeletion : public OrderTest, public testing::WithParamInterface<Deletion> {};

// After the deletion one more product is added: it must land at the end,
// also when the last node was the one deleted.
TEST_P(OrderDeletion, RemovesOnlyThatPositionAndRenumbersTheRest) {
    for (const char *name : {"A", "B", "C"}) {
        order.add(product(name, 100));
    }
    // Made before the deletion but added after it, so the order still has three products when
    // del() runs.
    Product *extra = product("D", 100);
    takePrinted();
    order.del(GetParam().number);
    EXPECT_EQ(takePrinted(), GetParam().message);
    order.add(extra);
    takePrinted();
    order.display();
    std::vector<std::string> blocks;
    for (const std::string &name : GetParam().left) {
        blocks.push_back(block(name, "1"));
    }
    blocks.push_back(block("D", "1"));
    // Every product costs 100 cents, so the total in whole units equals the number of blocks: 3
    // after a deletion, 4 after a refused one.
    EXPECT_EQ(takePrinted(), summary(blocks, std::to_string(blocks.size())));
}

const std::string deleted = "Product deleted.\n";
const std::string invalid = "You have provided an invalid product number.\n";

// In turn the head, the middle and the last node, then one past the end and one below zero, which
// must change nothing.
INSTANTIATE_TEST_SUITE_P(Positions, OrderDeletion,
                         testing::Values(Deletion{0, deleted, {"B", "C"}},
                                         Deletion{1, deleted, {"A", "C"}},
                                         Deletion{2, deleted, {"A", "B"}},
                                         Deletion{3, invalid, {"A", "B", "C"}},
                                         Deletion{-1, invalid, {"A", "B", "C"}}));

// In cents this is 9223372036854775807, shown as 92233720368547758.07.
constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
const std::string added = "Product added.\n";
const std::string tooLarge =
    "The total of your order would be too large; the product was not added.\n";

// Two prices added in turn. The first must be accepted; the message for the second and the total
// afterwards tell whether that one was.
struct LargeAddition {
    const char *name;
    std::int64_t first;
    std::int64_t second;
    std::string secondMessage;
    std::string total;
};

// These names contain spaces and serve only for failure output. The suite passes no name
// generator, so its tests are numbered.
void PrintTo(const LargeAddition &addition, std::ostream *out) {
    *out << addition.name;
}

class OrderNearTheLargestTotal : public OrderTest,
                                 public testing::WithParamInterface<LargeAddition> {};

// For largest - 5 followed by -6 the plain sum would fit, but the amounts without their signs come
// to largest + 1, so the second is refused. Deleting the negative product could otherwise leave a
// sum that no check had covered.
TEST_P(OrderNearTheLargestTotal, RefusesTheProductThatWouldPassItAndKeepsTheTotal) {
    order.add(product("A", GetParam().first));
    order.add(product("B", GetParam().second));
    EXPECT_EQ(takePrinted(), added + GetParam().secondMessage);
    order.display();
    std::string shown = takePrinted();
    // Cuts the summary down to its last line, since the product blocks do not matter here.
    EXPECT_EQ(shown.substr(shown.rfind("Total to Pay: ")),
              "Total to Pay: " + GetParam().total + "\n");
}

// Prices of both signs count without their sign, so that no deletion can take
// the total of what is left out of range either.
INSTANTIATE_TEST_SUITE_P(
    Sums, OrderNearTheLargestTotal,
    testing::Values(
        LargeAddition{"reaching the largest", largest - 5, 5, added, "92233720368547758.07"},
        LargeAddition{"one cent past it", largest - 5, 6, tooLarge, "92233720368547758.02"},
        LargeAddition{"nothing more at it", largest, 0, added, "92233720368547758.07"},
        LargeAddition{"one cent at it", largest, 1, tooLarge, "92233720368547758.07"},
        LargeAddition{"the same below zero", 5 - largest, -6, tooLarge, "-92233720368547758.02"},
        LargeAddition{"a negative price without its sign", largest - 5, -6, tooLarge,
                      "92233720368547758.02"}));

// largest - 10 and 10 fill the range exactly, so 6 is refused. Deleting position 1 frees 10, and
// the same product then fits, at largest - 4. If del() did not give the amount back, the last add
// would be refused as well.
TEST_F(OrderTest, DeletingAProductGivesItsAmountBackForTheNextAdd) {
    order.add(product("A", largest - 10));
    order.add(product("B", 10));
    Product *six = product("C", 6);
    order.add(six);
    order.del(1);
    order.add(six);
    EXPECT_EQ(takePrinted(), added + added + tooLarge + deleted + added);
    order.createOrder(Customer());
    order.add(product("D", largest));
    EXPECT_EQ(takePrinted(), added) << "a new order starts from nothing";
}

TEST_F(OrderTest, DeletingTheOnlyProductEmptiesTheOrderAndTheNextAddIsTheHead) {
    order.add(product("A", 100));
    order.del(0);
    // The second call meets an empty order, where even position 0 is invalid.
    order.del(0);
    EXPECT_EQ(takePrinted(), "Product added.\n" + deleted + invalid);
    order.display();
    EXPECT_EQ(takePrinted(), summary({}, "0"));
    order.add(product("B", 250));
    takePrinted();
    order.display();
    EXPECT_EQ(takePrinted(), summary({block("B", "2.5")}, "2.5"));
}

// The record takes the customer the order was made for, and the total that
// the summary shows, also after a delete and with a price below zero.
TEST_F(OrderTest, CheckoutRecordHoldsTheOrdersOwnCustomerAndTheTotalItShows) {
    Customer anna;
    anna.createCust("Anna", "1 Main Street");
    order.createOrder(anna);
    order.add(product("A", 4999));
    order.add(product("B", -1));
    order.add(product("C", 250));
    // Takes away the 4999, which leaves -1 + 250 = 249 cents, so a total that was not reduced by
    // the deletion would show.
    order.del(0);
    order.display();
    std::string shown = takePrinted();
    // The last blank line stands between the product blocks and the totals; adding 2 skips its two
    // newlines.
    EXPECT_EQ(shown.substr(shown.rfind("\n\n") + 2), "Number of Products: 2\nTotal to Pay: 2.49\n");
    LedgerOrder record = makeCheckoutRecord(order);
    EXPECT_EQ(order.total(), Money::fromCents(249));
    EXPECT_EQ(record.totalCents, 249);
    EXPECT_EQ(record.customerName, "Anna");
    EXPECT_EQ(record.shippingAddress, "1 Main Street");
    EXPECT_EQ(record.productCount, 2);
}

}  // namespace
