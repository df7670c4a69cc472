/*
 * Builds the input text that each scenario feeds to the shop, together with the marker to count in
 * its output. The scenarios that log in start from loginLines, and they name products by number,
 * counted from 0.
 */
#include "Scenario.h"

namespace {

std::string loginLines() {
    return std::string(Scenario::username) + '\n' + Scenario::password +
           "\nBench Customer\n1 Benchmark Road, Testville\n";
}

}  // namespace

Scenario Scenario::load() {
    return {"load", "(a) load, exit", "exit\n", "Username > ", 1};
}

Scenario Scenario::browse() {
    return {"browse", "(b) browse", loginLines() + "b\ne\nexit\n", "Browse products\n", 1};
}

Scenario Scenario::addLast(int productCount) {
    std::string input = loginLines() + "a\n" + std::to_string(productCount - 1) + "\ns\ne\nexit\n";
    return {"add", "(c) add last, show", input, "Number of Products: 1\n", 1};
}

Scenario Scenario::bigOrder(int orderedProducts, int catalogueSize) {
    std::string input = loginLines();
    for (int i = 0; i < orderedProducts; ++i) {
        // The number wraps at the catalogue's size, which must not be zero: 5 products from a
        // catalogue of 3 are 0, 1, 2, 0, 1.
        input += "a\n" + std::to_string(i % catalogueSize) + '\n';
    }
    input += "s\nd\n" + std::to_string(orderedProducts - 1) + "\nc\nexit\n";
    return {"order", "(d) order, show, delete, checkout", input, "Product added.\n",
            static_cast<std::uint64_t>(orderedProducts)};
}
