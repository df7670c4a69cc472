// The fuzz input is a program of operations on one order and the products it
// points to, driven the way the shop's own dialogue never drives them:
// products of every category made by hand with any texts and any price in
// cents, added (or a null product), deleted by any number, searched for by
// name, shown with the record that a checkout would keep of it, and the
// order started over for a new customer. Each price is also read as a price
// in dollars, whose rounding is checked against llroundl. A model beside the order knows what
// each operation must print and record; any difference aborts the run. So
// does a total that leaves the range of Money, whatever the prices.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/Clothing.h"
#include "catalogue/SurvivalGear.h"
#include "catalogue/Weapon.h"
#include "orders/Order.h"
#include "shop/CheckoutRecord.h"

namespace {

constexpr std::size_t mostProducts = 16;
// Each show checks the whole order, so a longer one only slows the run down.
constexpr std::size_t mostOrdered = 16;
constexpr std::size_t longestText = 8;

void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

// Sets a category's own fields to fuzzed texts and requires that its
// getters give them back, and that it names itself and those fields as an
// order record keeps them.
std::unique_ptr<Product> makeCategory(FuzzedDataProvider &fuzz) {
    std::string first = fuzz.ConsumeRandomLengthString(longestText);
    std::string second = fuzz.ConsumeRandomLengthString(longestText);
    std::unique_ptr<Product> product;
    ProductFields fields;
    switch (fuzz.ConsumeIntegralInRange(0, 3)) {
        case 0: {
            auto clothing = std::make_unique<Clothing>();
            clothing->setSize(first);
            clothing->setType(second);
            require(clothing->getSize() == first && clothing->getType() == second &&
                    clothing->getCategory() == "clothing");
            fields = {{"size", first}, {"type", second}};
            product = std::move(clothing);
            break;
        }
        case 1: {
            auto weapon = std::make_unique<Weapon>();
            weapon->setPurpose(first);
            require(weapon->getPurpose() == first && weapon->getCategory() == "weapon");
            fields = {{"purpose", first}};
            product = std::move(weapon);
            break;
        }
        case 2: {
            auto gear = std::make_unique<SurvivalGear>();
            gear->setShelfLife(first);
            gear->setType(second);
            require(gear->getShelfLife() == first && gear->getType() == second &&
                    gear->getCategory() == "survival gear");
            fields = {{"type", second}, {"shelf_life", first}};
            product = std::move(gear);
            break;
        }
        default:
            product = std::make_unique<Product>();
            require(product->getCategory().empty());
            break;
    }
    require(product->getOwnFields() == fields);
    return product;
}

// The same bits taken for a price in dollars, which may then be any double:
// Money takes it when it is finite and at most maxDollars, rounded to the
// cent half away from zero exactly as llroundl rounds the exact product.
void requireDollarsRoundedAsLlroundl(std::int64_t bits) {
    double dollars = 0;
    std::memcpy(&dollars, &bits, sizeof dollars);
    Money money = Money::fromCents(-1);
    bool takes = std::isfinite(dollars) && std::fabs(dollars) <= Money::maxDollars;
    require(Money::fromDollars(dollars, money) == takes);
    require(takes ? money.cents() == std::llroundl(static_cast<long double>(dollars) * 100.0L)
                  : money == Money::fromCents(-1));
}

class OrderRun {
  public:
    explicit OrderRun(FuzzedDataProvider &fuzz) : fuzz(fuzz) {
        previousOutput = std::cout.rdbuf(printed.rdbuf());
    }
    ~OrderRun() { std::cout.rdbuf(previousOutput); }
    OrderRun(const OrderRun &) = delete;
    OrderRun &operator=(const OrderRun &) = delete;

    void step() {
        switch (fuzz.ConsumeIntegralInRange(0, 5)) {
            case 0:
                make();
                break;
            case 1:
                add();
                break;
            case 2:
                remove();
                break;
            case 3:
                search();
                break;
            case 4:
                show();
                break;
            default:
                startOver();
                break;
        }
    }

  private:
    // Returns what the order printed since the last call.
    std::string takePrinted() {
        std::string text = printed.str();
        printed.str("");
        return text;
    }

    std::string blockOf(Product &product) {
        product.displayBlock();
        return takePrinted();
    }

    void make() {
        if (products.size() == mostProducts) {
            return;
        }
        std::unique_ptr<Product> product = makeCategory(fuzz);
        std::string name = fuzz.ConsumeRandomLengthString(longestText);
        std::string model = fuzz.ConsumeRandomLengthString(longestText);
        auto cents = fuzz.ConsumeIntegral<std::int64_t>();
        requireDollarsRoundedAsLlroundl(cents);
        product->createProduct(name, model, Money::fromCents(cents));
        require(product->getName() == name && product->getModel() == model &&
                product->getPrice() == Money::fromCents(cents) &&
                product->getPrice().cents() == cents);
        products.push_back(std::move(product));
    }

    // The order takes a product only while the sum of the ordered prices
    // without their signs stays within Money::maxCents.
    void add() {
        auto index = fuzz.ConsumeIntegralInRange<std::size_t>(0, products.size());
        if (ordered.size() == mostOrdered) {
            return;
        }
        Product *product = index < products.size() ? products[index].get() : nullptr;
        order.add(product);
        std::string printedText = takePrinted();
        if (product == nullptr) {
            require(printedText == "You have selected an invalid product.\n");
            return;
        }
        std::uint64_t magnitude = product->getPrice().magnitudeInCents();
        if (magnitude > static_cast<std::uint64_t>(Money::maxCents) - magnitudes) {
            require(printedText ==
                    "The total of your order would be too large; the product was not added.\n");
            return;
        }
        require(printedText == "Product added.\n");
        magnitudes += magnitude;
        ordered.push_back(product);
    }

    void remove() {
        int last = static_cast<int>(ordered.size());
        int number = fuzz.ConsumeIntegralInRange(-1, last);
        order.del(number);
        if (number < 0 || number == last) {
            require(takePrinted() == "You have provided an invalid product number.\n");
            return;
        }
        require(takePrinted() == "Product deleted.\n");
        magnitudes -= ordered[static_cast<std::size_t>(number)]->getPrice().magnitudeInCents();
        ordered.erase(ordered.begin() + number);
    }

    // Searches mostly for the name of a product that was made.
    void search() {
        auto index = fuzz.ConsumeIntegralInRange<std::size_t>(0, products.size());
        std::string name = index < products.size() ? products[index]->getName()
                                                   : fuzz.ConsumeRandomLengthString(longestText);
        std::string expected;
        for (Product *product : ordered) {
            if (product->getName() == name) {
                expected += blockOf(*product);
            }
        }
        order.search(name);
        require(takePrinted() == expected);
    }

    void show() {
        std::ostringstream expected;
        expected << "Here is the summary of your order\n\n";
        std::int64_t total = 0;
        for (std::size_t number = 0; number < ordered.size(); ++number) {
            require(!__builtin_add_overflow(total, ordered[number]->getPrice().cents(), &total));
            expected << "[Number: " << number << "]\n" << blockOf(*ordered[number]);
        }
        expected << "\nNumber of Products: " << ordered.size()
                 << "\nTotal to Pay: " << Money::fromCents(total) << '\n';
        order.display();
        require(takePrinted() == expected.str());
        requireRecordOf(total);
    }

    // The ledger's record of the order holds every ordered product in order
    // and the exact total, which always fits its 64-bit integer.
    void requireRecordOf(std::int64_t total) const {
        LedgerOrder record = makeCheckoutRecord(order);
        require(record.customerName == customer.getName() &&
                record.shippingAddress == customer.getAddress() &&
                record.productCount == static_cast<int>(ordered.size()) &&
                record.totalCents == total && record.lines.size() == ordered.size());
        for (std::size_t number = 0; number < ordered.size(); ++number) {
            const LedgerLine &line = record.lines[number];
            const Product &product = *ordered[number];
            require(line.position == static_cast<int>(number) &&
                    line.category == product.getCategory() && line.name == product.getName() &&
                    line.model == product.getModel() &&
                    line.priceCents == product.getPrice().cents() &&
                    line.fields == product.getOwnFields());
        }
    }

    void startOver() {
        customer.createCust(fuzz.ConsumeRandomLengthString(longestText),
                            fuzz.ConsumeRandomLengthString(longestText));
        order.createOrder(customer);
        ordered.clear();
        magnitudes = 0;
    }

    FuzzedDataProvider &fuzz;
    std::ostringstream printed;
    std::streambuf *previousOutput;
    std::vector<std::unique_ptr<Product>> products;
    Customer customer;
    Order order;
    std::vector<Product *> ordered;
    std::uint64_t magnitudes = 0;
};

}  // namespace

// libFuzzer calls its entry point by this fixed name.
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzedDataProvider fuzz(data, size);
    OrderRun run(fuzz);
    while (fuzz.remaining_bytes() > 0) {
        run.step();
    }
    return 0;
}
