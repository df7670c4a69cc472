#include "ShopOnLedger.h"

#include "LedgerSamples.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>
#include <utility>

#include "ShopProgram.h"
#include "ledger/LedgerFactory.h"

namespace shop_texts {
namespace {

// Cuts `dialogue`'s expected output into the pieces of JacketCheckout.
JacketCheckout cut(Dialogue dialogue) {
    JacketCheckout texts;
    const std::string &shown = dialogue.expectedOutput;
    const std::string invoice = "Invoice Number: 1000\n";
    const std::size_t added =
        shown.find("Product added.\n") + std::string("Product added.\n").size();
    const std::size_t invoiceAt = shown.find(invoice);
    const std::size_t thanksAt = invoiceAt + invoice.size();
    texts.login =
        dialogue.input.substr(0, dialogue.input.find('\n', dialogue.input.find('\n') + 1) + 1);
    texts.banner = shown.substr(0, shown.find("Username > ") + std::string("Username > ").size());
    texts.loggedIn = shown.substr(0, added);
    texts.checkoutOfJacket = shown.substr(added, invoiceAt - added);
    texts.menu = texts.checkoutOfJacket.substr(0, texts.checkoutOfJacket.find("Option > ") + 9);
    texts.thanks = shown.substr(thanksAt, shown.size() - thanksAt - texts.banner.size());
    EXPECT_EQ(texts.loggedIn + texts.checkoutOfJacket + invoice + texts.thanks + texts.banner,
              shown)
        << "the dialogue folder is not one checkout of the jacket";
    EXPECT_EQ(texts.menu.rfind("\nWhat would you like to do?\n", 0), 0U) << texts.menu;
    texts.dialogue = std::move(dialogue);
    return texts;
}

}  // namespace

const JacketCheckout &JacketCheckout::get() {
    static const JacketCheckout texts =
        cut(Dialogue::read("a-customer-adds-a-product-and-checks-out"));
    return texts;
}

void writeCatalogue(const ScratchDirectory &directory) {
    JacketCheckout::get().dialogue.layOut(directory);
}

std::string besidesSettledOutcomes(const std::string &standardError) {
    static const std::regex settled(
        "shop: [^\n]*: the outcome of the order with checkout key [0-9a-f]{32} was unknown after "
        "[^\n]*; sent again under its key: it is (recorded as invoice [0-9]+|not recorded)\n");
    return std::regex_replace(standardError, settled, "");
}

std::vector<int> printedInvoices(const std::string &output) {
    static const std::regex invoice("Invoice Number: (\\d+)\n");
    std::vector<int> numbers;
    for (std::sregex_iterator match(output.begin(), output.end(), invoice), end; match != end;
         ++match) {
        numbers.push_back(std::stoi((*match)[1]));
    }
    return numbers;
}

std::string besidesStartNotes(const std::string &standardError) {
    static const std::regex created("shop: created a new ledger at [^\n]*\n");
    return std::regex_replace(standardError, created, "");
}

}  // namespace shop_texts

namespace {

std::string customerName(int shop, int checkout) {
    return "shop " + std::to_string(shop) + " order " + std::to_string(checkout);
}

std::string checkoutsOfShop(int shop, int checkouts) {
    std::string input;
    for (int checkout = 0; checkout < checkouts; ++checkout) {
        input += shop_texts::JacketCheckout::get().login + customerName(shop, checkout) +
                 "\nAddress\na\n" + std::to_string(checkout % 3) + "\nc\n";
    }
    return input + "exit\n";
}

}  // namespace

ShopOnLedger::ShopOnLedger() {
    shop_texts::writeCatalogue(catalogue);
}

subprocess::Command ShopOnLedger::withLedger(const std::string &input,
                                             const std::string &directory) const {
    subprocess::Command shop =
        shop_program::command(directory.empty() ? catalogue.path() : directory, input,
                              {{"SHOP_ORDERS", place->location()}});
    shop.timeout = std::chrono::seconds(120);
    return shop;
}

subprocess::Outcome ShopOnLedger::runWithLedger(const std::string &input) const {
    return subprocess::run(withLedger(input));
}

subprocess::Outcome ShopOnLedger::runWithoutLedger(const std::string &input) const {
    return shop_program::run(catalogue.path(), input);
}

std::vector<LedgerOrder> ShopOnLedger::recordedOrders() const {
    return ledger_samples::recordedAt(place->location());
}

std::string ShopOnLedger::ordersReport(const std::vector<std::string> &options) const {
    subprocess::Command report = shop_program::command(catalogue.path(), "");
    report.arguments = {"orders", "--orders", place->location()};
    report.arguments.insert(report.arguments.end(), options.begin(), options.end());
    subprocess::Outcome outcome = subprocess::run(report);
    EXPECT_EQ(outcome.standardError, "");
    EXPECT_EQ(outcome.exitStatus, 0);
    static const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
    return std::regex_replace(outcome.standardOutput, time, "<time>");
}

void ShopOnLedger::expectEveryNumberOnceAndWithoutAGap(const Crowd &crowd) const {
    // The first checkout of every shop has to create the ledger's tables
    // together with the others.
    std::vector<std::unique_ptr<ScratchDirectory>> machines;
    std::vector<std::future<subprocess::Outcome>> shops;
    for (int group = 0; group < crowd.groups; ++group) {
        machines.push_back(std::make_unique<ScratchDirectory>());
        shop_texts::writeCatalogue(*machines.back());
        for (int member = 0; member < crowd.shopsPerGroup; ++member) {
            subprocess::Command shop =
                withLedger(checkoutsOfShop(static_cast<int>(shops.size()), crowd.checkoutsPerShop),
                           machines.back()->path());
            shops.push_back(
                std::async(std::launch::async, [shop] { return subprocess::run(shop); }));
        }
    }
    // Which customer each invoice number was printed to.
    std::vector<std::string> printedTo(shops.size() * crowd.checkoutsPerShop);
    for (int shop = 0; shop < static_cast<int>(shops.size()); ++shop) {
        subprocess::Outcome outcome = shops[shop].get();
        EXPECT_EQ(shop_texts::besidesStartNotes(outcome.standardError), "");
        EXPECT_EQ(outcome.exitStatus, 0);
        std::vector<int> invoices = shop_texts::printedInvoices(outcome.standardOutput);
        ASSERT_EQ(invoices.size(), static_cast<std::size_t>(crowd.checkoutsPerShop));
        for (int checkout = 0; checkout < crowd.checkoutsPerShop; ++checkout) {
            int slot = invoices[checkout] - 1000;
            ASSERT_TRUE(slot >= 0 && slot < static_cast<int>(printedTo.size()))
                << invoices[checkout];
            EXPECT_EQ(printedTo[slot], "") << "invoice " << invoices[checkout] << " printed twice";
            printedTo[slot] = customerName(shop, checkout);
        }
    }
    std::vector<LedgerOrder> orders = recordedOrders();
    ASSERT_EQ(orders.size(), printedTo.size());
    for (std::size_t slot = 0; slot < orders.size(); ++slot) {
        EXPECT_EQ(orders[slot].invoiceNumber, static_cast<int>(1000 + slot));
        EXPECT_EQ(orders[slot].customerName, printedTo[slot]);
        EXPECT_EQ(orders[slot].lines.size(), 1u);
    }
}
