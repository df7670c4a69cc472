// The fuzz input is a command line and a catalogue. The lines up to the
// first line "%%" are the words after `shop`, one a line; leading ones of the
// form SHOP_NAME=value set that environment variable for the run instead, as
// they would in a shell. The rest is the catalogue, laid out in the working
// directory as CatalogueLayout.h says. Each run takes the settings from the
// environment and the command line as the program does, and carries out
// `shop check` and `shop orders`; the dialogue is the other targets' work.
// The working directory also holds a ledger, orders.db, with a few orders
// whose names test the reports; a ledger named by a URI is never contacted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "CatalogueLayout.h"
#include "ConsoleRedirection.h"
#include "FuzzWorkspace.h"
#include "ledger/SqliteLedger.h"
#include "shop/CatalogueCheck.h"
#include "shop/CommandLine.h"
#include "shop/OrdersReport.h"
#include "shop/ShopSettings.h"

namespace {

constexpr std::string_view separator = "%%\n";
const char *const shopVariables[] = {"SHOP_USERNAME", "SHOP_PASSWORD", "SHOP_ORDERS",
                                     "SHOP_CATALOGUE"};

const FuzzWorkspace &workspace() {
    static const FuzzWorkspace theWorkspace;
    return theWorkspace;
}

// Returns the variable's name when `word` sets one of the shop's, else empty.
std::string variableSetBy(const std::string &word) {
    std::size_t equals = word.find('=');
    if (word.rfind("SHOP_", 0) != 0 || equals == std::string::npos ||
        word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_") < equals) {
        return std::string();
    }
    return word.substr(0, equals);
}

// Takes the command-line part off the front of `input`, setting the
// variables it names, and returns the words of the command line.
std::vector<std::string> takeCommandLine(std::string_view &input) {
    std::size_t end = input.find(separator);
    std::string_view lines = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + separator.size());
    std::vector<std::string> words{"shop"};
    while (!lines.empty()) {
        std::size_t lineEnd = lines.find('\n');
        std::string word(lines.substr(0, lineEnd));
        lines.remove_prefix(lineEnd == std::string_view::npos ? lines.size() : lineEnd + 1);
        std::string variable = words.size() == 1 ? variableSetBy(word) : std::string();
        if (variable.empty()) {
            words.push_back(word);
        } else {
            setenv(variable.c_str(), word.c_str() + variable.size() + 1, 1);
        }
    }
    return words;
}

void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

void clearShopVariables() {
    for (const char *variable : shopVariables) {
        unsetenv(variable);
    }
}

LedgerOrder orderFor(const std::string &name, std::int64_t cents) {
    LedgerOrder order;
    order.customerName = name;
    order.shippingAddress = "1 Road, \"The Hill\"\r\nNowhere";
    if (cents != 0) {
        LedgerLine line;
        line.category = "clothing";
        line.name = "Coat";
        line.model = "C-1";
        line.priceCents = cents;
        line.fields = {{"size", "L"}, {"type", "Outer, wear"}};
        order.lines.push_back(line);
        order.productCount = 1;
        order.totalCents = cents;
    }
    return order;
}

// A product of a category that this shop does not know, as a later one may
// record it. Its field is one that the CSV has a column for: a field of no
// column makes `shop orders --csv` refuse the ledger.
LedgerOrder orderOfAnUnknownCategory() {
    LedgerOrder order = orderFor("Bea", 2500);
    order.lines[0].category = "gift card";
    order.lines[0].fields = {{"type", "G-1"}};
    return order;
}

void recordSampleOrders() {
    SqliteLedger ledger(workspace().path() + "/orders.db");
    int invoice = 0;
    if (!ledger.open(LedgerAccess::createWhenMissing).ok() ||
        !ledger.record(orderFor("Ann", 4999), invoice).ok() ||
        !ledger.record(orderFor("Zoë \"Z\", Smith\x1b[2J\x7f", -5), invoice).ok() ||
        !ledger.record(orderFor("Nobody", 0), invoice).ok() ||
        !ledger.record(orderOfAnUnknownCategory(), invoice).ok()) {
        throw std::runtime_error("cannot record the sample orders");
    }
}

void printOrders(const ShopSettings &settings) {
    if (!settings.ordersLocation.empty() &&
        settings.ordersLocation.find("://") == std::string::npos) {
        OrdersReport::run(settings, std::cout);
    }
}

void runCommandLine(const std::vector<std::string> &words) {
    std::vector<const char *> argv;
    argv.reserve(words.size());
    for (const std::string &word : words) {
        argv.push_back(word.c_str());
    }
    ShopSettings settings = ShopSettings::fromEnvironment();
    CommandLine commandLine(settings);
    ShopCommand command = commandLine.parse(static_cast<int>(argv.size()), argv.data());
    if (command == ShopCommand::check) {
        CatalogueCheck(settings).run(std::cout);
    } else if (command == ShopCommand::orders) {
        printOrders(settings);
    } else if (command == ShopCommand::none) {
        int status = commandLine.exitStatus();
        require(status == 0 || status == CommandLine::usageErrorStatus);
    }
}

}  // namespace

// libFuzzer calls its two entry points by these fixed names.
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    workspace();
    recordSampleOrders();
    clearShopVariables();
    return 0;
}

// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> words = takeCommandLine(input);
    layOutCatalogue(workspace(), input);
    {
        ConsoleRedirection console("");
        runCommandLine(words);
    }
    clearShopVariables();
    return 0;
}
