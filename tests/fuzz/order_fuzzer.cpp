// The fuzz input is a program of operations on one order and the products it
// points to, driven the way the shop's own dialogue never drives them:
// products of every category made by hand with any texts and any price in
// cents, added (or a null product), deleted by any number, searched for by
// name, shown with the record that a checkout would keep of it, and the
// order started over for a new customer. Each price is also read as a price
// in dollars, whose rounding is checked against llroundl. A model beside the
// order knows what each operation must print and record, every product's
// block and every amount worked out on its own (not by the shop's Money);
// any difference aborts the run. So does a total that leaves the range of
// Money, whatever the prices.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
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

// An amount of cents as the shop prints it, worked out here from the
// decimal digits of the cents rather than by the shop's Money: the last two
// digits are the cents, shown after a point only when they are not both
// zero, and without a trailing zero (20, 49.99, 49.9, 0.05, -3.1).
std::string printedAmount(std::int64_t cents) {
    std::string digits = std::to_string(cents);
    const bool negative = digits.front() == '-';
    if (negative) {
        digits.erase(0, 1);
    }
    digits.insert(0, digits.size() < 3 ? 3 - digits.size() : 0, '0');
    std::string fraction = digits.substr(digits.size() - 2);
    digits.erase(digits.size() - 2);
    while (!fraction.empty() && fraction.back() == '0') {
        fraction.pop_back();
    }
    return (negative ? "-" : "") + digits + (fraction.empty() ? "" : "." + fraction);
}

// A product made by hand, and how its block must look but for the part that
// the base product prints: the heading of its category and its own lines.
struct MadeProduct {
    std::unique_ptr<Product> product;
    std::string heading;
    std::string ownLines;
};

// Sets a category's own fields to fuzzed texts and requires that its
// getters give them back, and that it names itself and those fields as an
// order record keeps them.
MadeProduct makeCategory(FuzzedDataProvider &fuzz) {
    std::string first = fuzz.ConsumeRandomLengthString(longestText);
    std::string second = fuzz.ConsumeRandomLengthString(longestText);
    MadeProduct made;
    ProductFields fields;
    switch (fuzz.ConsumeIntegralInRange(0, 3)) {
        case 0: {
            auto clothing = std::make_unique<Clothing>();
            clothing->setSize(first);
            clothing->setType(second);
            require(clothing->getSize() == first && clothing->getType() == second &&
                    clothing->getCategory() == "clothing");
            fields = {{"size", first}, {"type", second}};
            made = {std::move(clothing), "CLOTHING\n", "\nSize: " + first + "\nType: " + second};
            break;
        }
        case 1: {
            auto weapon = std::make_unique<Weapon>();
            weapon->setPurpose(first);
            require(weapon->getPurpose() == first && weapon->getCategory() == "weapon");
            fields = {{"purpose", first}};
            made = {std::move(weapon), "WEAPON\n", "\nPurpose: " + first};
            break;
        }
        case 2: {
            auto gear = std::make_unique<SurvivalGear>();
            gear->setShelfLife(first);
            gear->setType(second);
            require(gear->getShelfLife() == first && gear->getType() == second &&
                    gear->getCategory() == "survival gear");
            fields = {{"type", second}, {"shelf_life", first}};
            made = {std::move(gear), "SURVIVAL GEAR\n",
                    "\nType: " + second + "\nShelf Life: " + first};
            break;
        }
        default:
            made.product = std::make_unique<Product>();
            require(made.product->getCategory().empty());
            break;
    }
    require(made.product->getOwnFields() == fields);
    return made;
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

    // The product's block as the product prints it, which must be the one
    // the model made for it.
    std::string blockOf(Product &product) {
        product.displayBlock();
        std::string block = takePrinted();
        require(block == modelledBlocks.at(&product));
        return block;
    }

    void make() {
        if (products.size() == mostProducts) {
            return;
        }
        MadeProduct made = makeCategory(fuzz);
        std::unique_ptr<Product> &product = made.product;
        std::string name = fuzz.ConsumeRandomLengthString(longestText);
        std::string model = fuzz.ConsumeRandomLengthString(longestText);
        auto cents = fuzz.ConsumeIntegral<std::int64_t>();
        requireDollarsRoundedAsLlroundl(cents);
        product->createProduct(name, model, Money::fromCents(cents));
        require(product->getName() == name && product->getModel() == model &&
                product->getPrice() == Money::fromCents(cents) &&
                product->getPrice().cents() == cents);
        modelledBlocks[product.get()] = made.heading + "Name: " + name + "\nModel: " + model +
                                        "\nPrice: $" + printedAmount(cents) + made.ownLines +
                                        "\n-------------------------\n";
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
                 << "\nTotal to Pay: " << printedAmount(total) << '\n';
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
    std::map<const Product *, std::string> modelledBlocks;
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
